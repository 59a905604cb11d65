// Whole reads and writes on an open descriptor.
#include "platform/io/DescriptorIO.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace orbiscribe {

// A single write may take fewer bytes than asked, as on a full pipe, so the rest is written again
// until none is left. A write cut short by a signal (EINTR) is retried.
std::error_code writeAll(int descriptor, std::span<const std::byte> bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return {errno, std::generic_category()};
        // A write that takes nothing and reports no error would repeat for ever, so it ends the
        // loop as io_error.
        if (written == 0)
            return std::make_error_code(std::errc::io_error);
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

std::error_code writeAll(int descriptor, std::string_view text)
{
    return writeAll(descriptor, std::as_bytes(std::span(text)));
}

template <class Bytes>
std::expected<Bytes, std::error_code> readToEnd(int descriptor, std::size_t limit)
{
    // Grown as it fills, so that a file of unknown length costs a few copies at most; a known
    // length up to the first step costs none.
    constexpr std::size_t firstStep = std::size_t{1} << 20;
    Bytes bytes;
    std::size_t used = 0;
    // Reading stops at `limit` even when more data remains. A caller that passes one byte over its
    // maximum sees an oversized file as a result of exactly that length.
    while (used < limit) {
        if (used == bytes.size())
            bytes.resize(std::min(limit, used + std::max(firstStep, used)));
        const ssize_t count = ::read(descriptor, bytes.data() + used, bytes.size() - used);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return std::unexpected(std::error_code(errno, std::generic_category()));
        if (count == 0)
            break;
        used += static_cast<std::size_t>(count);
    }
    // Trims the unfilled tail, so the result holds only the bytes read.
    bytes.resize(used);
    return bytes;
}

// These three are the only Bytes types built here, matching the extern declarations; any other
// type fails to link.
template std::expected<std::string, std::error_code> readToEnd(int, std::size_t);
template std::expected<std::vector<std::byte>, std::error_code> readToEnd(int, std::size_t);
template std::expected<std::vector<std::uint8_t>, std::error_code> readToEnd(int, std::size_t);

// The same buffer is filled for every piece, so `take` must not keep the span past its call.
std::error_code readInPieces(int descriptor, std::span<std::byte> buffer,
                             const std::function<std::error_code(std::span<const std::byte>)> &take)
{
    for (;;) {
        const ssize_t count = ::read(descriptor, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return {errno, std::generic_category()};
        if (count == 0)
            return {};
        // A non-zero error from `take` stops the reading and is returned as it is.
        if (auto error = take(buffer.first(static_cast<std::size_t>(count))))
            return error;
    }
}

} // namespace orbiscribe
