// One libusb context shared by the device browser and every device it opens.
#include "platform/imagecapture/LibusbContext.h"

#include <libusb.h>

namespace orbiscribe {

std::expected<std::shared_ptr<LibusbContext>, std::string> LibusbContext::create()
{
    libusb_context *context = nullptr;
    const int result = libusb_init(&context);
    if (result != LIBUSB_SUCCESS)
        return std::unexpected("USB could not be initialised: " + libusbErrorName(result));
    return std::shared_ptr<LibusbContext>(new LibusbContext(context));
}

LibusbContext::LibusbContext(libusb_context *context)
    : context_(context)
{}

LibusbContext::~LibusbContext()
{
    libusb_exit(context_);
}

std::string libusbErrorName(int code)
{
    return libusb_error_name(code);
}

} // namespace orbiscribe
