// Where OpenCV is called: its exceptions, and failed allocations, become image errors.
#pragma once

#include "platform/imaging/ImageError.h"

#include <opencv2/core.hpp>

#include <expected>
#include <new>
#include <type_traits>
#include <utility>

namespace orbiscribe {

/// Runs `work`, which returns `std::expected<T, ImageError>`, and returns its result; a
/// `cv::Exception` becomes `openCVError` and a failed allocation (OpenCV's or the heap's)
/// `ImageError::outOfMemory`.
template <typename Work>
[[nodiscard]] std::invoke_result_t<Work>
catchImageExceptions(Work &&work, ImageError openCVError = ImageError::unreadable)
{
    using Result = std::invoke_result_t<Work>;
    static_assert(std::is_same_v<Result, std::expected<typename Result::value_type, ImageError>>,
                  "the work must return std::expected<T, ImageError>");
    try {
        return std::forward<Work>(work)();
    } catch (const cv::Exception &exception) {
        // OpenCV reports a buffer it could not allocate as its own error, not as bad_alloc.
        if (exception.code == cv::Error::StsNoMem)
            return std::unexpected(ImageError::outOfMemory);
        return std::unexpected(openCVError);
    } catch (const std::bad_alloc &) {
        return std::unexpected(ImageError::outOfMemory);
    }
}

} // namespace orbiscribe
