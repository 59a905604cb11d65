// libpng's own messages. OpenCV makes libpng's readers and writers without handlers, and libpng
// then prints each warning and error to the process's standard error ("libpng error: Read
// Error" for every cut-short PNG a thumbnail meets). The failure itself still reaches us (an
// empty decode, a failed encode) and becomes an ImageError with its cause; the text is not
// wanted on the terminal. So the process's creators of libpng structures give one without
// handlers a quiet pair: a warning is dropped, an error returns to the caller's setjmp as
// libpng's own handler does. Callers that bring handlers of their own keep them.
#include "platform/imaging/detail/PngMessages.h"

#include <png.h>

namespace {

[[noreturn]] void quietError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void quietWarning(png_structp, png_const_charp) {}

} // namespace

extern "C" {

png_structp png_create_read_struct(png_const_charp version, png_voidp errorPointer,
                                   png_error_ptr errorFunction, png_error_ptr warningFunction)
{
    return png_create_read_struct_2(version, errorPointer,
                                    errorFunction ? errorFunction : quietError,
                                    warningFunction ? warningFunction : quietWarning, nullptr,
                                    nullptr, nullptr);
}

png_structp png_create_write_struct(png_const_charp version, png_voidp errorPointer,
                                    png_error_ptr errorFunction, png_error_ptr warningFunction)
{
    return png_create_write_struct_2(version, errorPointer,
                                     errorFunction ? errorFunction : quietError,
                                     warningFunction ? warningFunction : quietWarning, nullptr,
                                     nullptr, nullptr);
}

} // extern "C"

namespace orbiscribe::detail {

void keepPngMessagesQuiet() {}

} // namespace orbiscribe::detail
