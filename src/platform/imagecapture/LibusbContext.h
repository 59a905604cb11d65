// One libusb context shared by the device browser and every device it opens.
#pragma once

#include <expected>
#include <memory>
#include <string>

struct libusb_context;

namespace orbiscribe {

/// Owns a libusb context. Devices and the browser hold it by shared_ptr, so the context
/// outlives every handle opened in it. Thread-safe, as libusb is.
class LibusbContext
{
public:
    /// Creates a context; the error names libusb's reason.
    [[nodiscard]] static std::expected<std::shared_ptr<LibusbContext>, std::string> create();

    ~LibusbContext();
    LibusbContext(const LibusbContext &) = delete;
    LibusbContext &operator=(const LibusbContext &) = delete;

    libusb_context *get() const { return context_; }

private:
    explicit LibusbContext(libusb_context *context);

    libusb_context *context_;
};

/// libusb's name for a return code ("LIBUSB_ERROR_PIPE").
std::string libusbErrorName(int code);

} // namespace orbiscribe
