// Names of the USB pipe statuses, for log lines and error texts.
#include "platform/imagecapture/UsbPipes.h"

namespace orbiscribe {

const char *usbStatusName(UsbStatus status)
{
    switch (status) {
    case UsbStatus::ok:
        return "ok";
    case UsbStatus::timeout:
        return "timeout";
    case UsbStatus::stall:
        return "stall";
    case UsbStatus::noDevice:
        return "no device";
    case UsbStatus::ioError:
        return "I/O error";
    }
    return "unknown status";
}

} // namespace orbiscribe
