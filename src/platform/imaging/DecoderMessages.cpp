// OpenCV's messages on std::cerr dropped per thread: std::cerr writes through a buffer of ours
// that passes everything on to the standard error's own, except on a thread inside an
// OpenCVMessagesQuiet scope. The buffer holds nothing itself, so each write goes straight
// through, and writes from several threads stay as safe as they were.
#include "platform/imaging/detail/DecoderMessages.h"

#include <iostream>
#include <mutex>
#include <streambuf>

namespace orbiscribe::detail {

namespace {

thread_local int quietScopes = 0;

class QuietWhereAsked final : public std::streambuf
{
public:
    explicit QuietWhereAsked(std::streambuf *through)
        : through_(through)
    {}

protected:
    int_type overflow(int_type c) override
    {
        if (quietScopes > 0 || traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        return through_->sputc(traits_type::to_char_type(c));
    }

    std::streamsize xsputn(const char_type *text, std::streamsize count) override
    {
        return quietScopes > 0 ? count : through_->sputn(text, count);
    }

    int sync() override { return quietScopes > 0 ? 0 : through_->pubsync(); }

private:
    std::streambuf *through_;
};

// Put in place before main, while no other thread writes to std::cerr. Never destroyed: the
// standard streams are flushed at exit after every static object of ours has gone, and
// std::cerr still writes through this buffer then.
const bool installed = [] {
    static auto *const buffer = new QuietWhereAsked(std::cerr.rdbuf());
    std::cerr.rdbuf(buffer);
    return true;
}();

} // namespace

OpenCVMessagesQuiet::OpenCVMessagesQuiet()
{
    (void)installed;
    ++quietScopes;
}

OpenCVMessagesQuiet::~OpenCVMessagesQuiet()
{
    --quietScopes;
}

} // namespace orbiscribe::detail
