// Whole reads and writes on an open descriptor, carried on where a signal cuts a call short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace orbiscribe {

/// Writes every byte to the open file, pipe or memory file `descriptor`; the error that stopped
/// it, io_error for a write that took nothing.
[[nodiscard]] std::error_code writeAll(int descriptor, std::span<const std::byte> bytes);
[[nodiscard]] std::error_code writeAll(int descriptor, std::string_view text);

/// Reads `descriptor` from where it stands to its end, or to `limit` bytes where it holds more:
/// a caller that knows how long the file is passes that, one that refuses more than a size
/// passes one byte over it. The error that stopped the read, none of what came before.
/// `Bytes` is std::string, std::vector<std::byte> or std::vector<std::uint8_t>.
template <class Bytes>
[[nodiscard]] std::expected<Bytes, std::error_code>
readToEnd(int descriptor, std::size_t limit = std::numeric_limits<std::size_t>::max());

extern template std::expected<std::string, std::error_code> readToEnd(int, std::size_t);
extern template std::expected<std::vector<std::byte>, std::error_code> readToEnd(int, std::size_t);
extern template std::expected<std::vector<std::uint8_t>, std::error_code> readToEnd(int,
                                                                                    std::size_t);

/// Reads `descriptor` from where it stands to its end through `buffer`, handing each piece read
/// to `take`, for a file too large to hold at once; the first error, of the read or of `take`,
/// which ends it.
[[nodiscard]] std::error_code
readInPieces(int descriptor, std::span<std::byte> buffer,
             const std::function<std::error_code(std::span<const std::byte>)> &take);

} // namespace orbiscribe
