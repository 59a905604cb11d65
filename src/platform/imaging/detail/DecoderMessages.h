// OpenCV's own words on a file its decoders refuse, kept off the standard error (see
// DecoderMessages.cpp). Private to the imaging layer.
#pragma once

namespace orbiscribe::detail {

/// While it lives, what this thread writes to std::cerr is dropped: OpenCV's imread and
/// imdecode catch their decoders' exceptions and print them there, several lines of them
/// ("imread_('…'): can't read header: OpenCV(4.6.0) … Unsupported number of channels …"),
/// then give an empty picture. That failure still reaches the caller, which names it as an
/// ImageError in the program's own words. Other threads' writes, and this thread's outside
/// such a scope, reach the standard error as before. Made around each call into OpenCV's
/// decoders.
class OpenCVMessagesQuiet
{
public:
    OpenCVMessagesQuiet();
    ~OpenCVMessagesQuiet();
    OpenCVMessagesQuiet(const OpenCVMessagesQuiet &) = delete;
    OpenCVMessagesQuiet &operator=(const OpenCVMessagesQuiet &) = delete;
};

} // namespace orbiscribe::detail
