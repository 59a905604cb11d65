// Counting libtiff's errors per thread, beside whatever handlers OpenCV or others set.
#include "platform/imaging/detail/TiffErrors.h"

#include <tiffio.h>

#include <cstdarg>
#include <mutex>

namespace orbiscribe::detail {

namespace {

thread_local std::uint64_t errorsOnThisThread = 0;
TIFFErrorHandlerExt previousHandler = nullptr;

// libtiff calls the extended handler beside the plain one, which OpenCV sets to keep its
// messages quiet; one set before ours is still called.
void countError(thandle_t handle, const char *module, const char *format, va_list arguments)
{
    ++errorsOnThisThread;
    if (previousHandler)
        previousHandler(handle, module, format, arguments);
}

void installHandler()
{
    static std::once_flag installed;
    std::call_once(installed, [] { previousHandler = TIFFSetErrorHandlerExt(countError); });
}

} // namespace

TiffErrorWatch::TiffErrorWatch()
{
    installHandler();
    errorsBefore_ = errorsOnThisThread;
}

bool TiffErrorWatch::errorReported() const
{
    return errorsOnThisThread != errorsBefore_;
}

} // namespace orbiscribe::detail
