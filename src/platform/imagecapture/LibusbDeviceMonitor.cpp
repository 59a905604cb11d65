// Finds still-image USB devices as they come and go, over libusb hot-plug or periodic enumeration.
#include "platform/imagecapture/LibusbDeviceBrowser.h"

#include "platform/imagecapture/LibusbContext.h"

#include <libusb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>

namespace orbiscribe {

namespace {

constexpr std::size_t maxSerialLength = 64;
constexpr std::size_t maxNameLength = 64;
constexpr auto pollInterval = std::chrono::seconds(1);
// How long the browser's thread waits for USB events before it looks at its queue again.
constexpr long eventWaitMicroseconds = 250'000;

struct DeviceListDeleter
{
    void operator()(libusb_device **list) const { libusb_free_device_list(list, /*unref=*/1); }
};

struct HandleCloser
{
    void operator()(libusb_device_handle *handle) const { libusb_close(handle); }
};

} // namespace

struct LibusbHotplugTrampoline
{
    static int LIBUSB_CALL call(libusb_context *, libusb_device *device, libusb_hotplug_event event,
                                void *userData)
    {
        auto *browser = static_cast<LibusbDeviceBrowser *>(userData);
        browser->queueEvent(device, event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED);
        return 0; // stay registered
    }
};

static std::string hex4(std::uint16_t value)
{
    char text[5];
    std::snprintf(text, sizeof text, "%04x", static_cast<unsigned>(value));
    return text;
}

static bool isSafeIdentifierCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
}

static std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

std::string stillImageDeviceIdentifier(std::uint16_t vendorID, std::uint16_t productID,
                                       std::string_view serialNumber, std::string_view portPath)
{
    std::string identifier = "usb-" + hex4(vendorID) + "-" + hex4(productID) + "-";
    const std::string_view serial = trimmed(serialNumber);
    if (serial.empty()) {
        identifier += "port-";
        for (const char c : portPath)
            identifier += isSafeIdentifierCharacter(c) ? c : '_';
        return identifier;
    }
    for (const char c : serial.substr(0, maxSerialLength))
        identifier += isSafeIdentifierCharacter(c) ? c : '_';
    return identifier;
}

std::string stillImageDeviceName(std::string_view productString, std::uint16_t vendorID,
                                 std::uint16_t productID)
{
    std::string printable;
    for (const char c : productString) {
        const auto code = static_cast<unsigned char>(c);
        if (code >= 0x20 && code != 0x7f)
            printable += c;
    }
    std::string name(trimmed(printable).substr(0, maxNameLength));
    if (name.empty())
        return "USB camera " + hex4(vendorID) + ":" + hex4(productID);
    return name;
}

static std::string portPathOf(libusb_device *device)
{
    std::uint8_t ports[8];
    const int count = libusb_get_port_numbers(device, ports, sizeof ports);
    std::string path = std::to_string(libusb_get_bus_number(device));
    for (int i = 0; i < count; ++i)
        path += (i == 0 ? "-" : ".") + std::to_string(ports[i]);
    return path;
}

static std::uint16_t deviceKey(libusb_device *device)
{
    return static_cast<std::uint16_t>(libusb_get_bus_number(device) << 8 |
                                      libusb_get_device_address(device));
}

static std::string stringDescriptor(libusb_device_handle *handle, std::uint8_t index)
{
    if (index == 0)
        return {};
    unsigned char text[256];
    const int length = libusb_get_string_descriptor_ascii(handle, index, text, sizeof text);
    if (length <= 0)
        return {};
    return std::string(reinterpret_cast<const char *>(text), static_cast<std::size_t>(length));
}

LibusbDevice::LibusbDevice(std::shared_ptr<LibusbContext> context, libusb_device *device,
                           LibusbDeviceRecord record)
    : context_(std::move(context))
    , device_(libusb_ref_device(device))
    , record_(std::move(record))
{}

LibusbDevice::~LibusbDevice()
{
    libusb_unref_device(device_);
}

std::expected<std::unique_ptr<LibusbPipes>, LibusbOpenFailure> LibusbDevice::open()
{
    if (isRemoved())
        return std::unexpected(openFailureFor(LIBUSB_ERROR_NO_DEVICE));
    return LibusbPipes::open(context_, device_);
}

LibusbDeviceBrowser::LibusbDeviceBrowser(std::shared_ptr<LibusbContext> context, Listener &listener)
    : context_(std::move(context))
    , listener_(listener)
{}

LibusbDeviceBrowser::~LibusbDeviceBrowser()
{
    stop();
}

void LibusbDeviceBrowser::start()
{
    if (running_.exchange(true))
        return;
    if (libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) {
        // Registered before the first enumeration, so nothing plugged in between is missed;
        // a device reported twice is recognised by its bus address.
        libusb_hotplug_callback_handle handle = 0;
        const int result = libusb_hotplug_register_callback(
            context_->get(), LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT,
            LIBUSB_HOTPLUG_NO_FLAGS, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
            LIBUSB_HOTPLUG_MATCH_ANY, &LibusbHotplugTrampoline::call, this, &handle);
        if (result == LIBUSB_SUCCESS)
            hotplugHandle_ = handle;
    }
    thread_ = std::thread([this] { run(); });
}

void LibusbDeviceBrowser::stop()
{
    if (!running_.exchange(false))
        return;
    libusb_interrupt_event_handler(context_->get());
    thread_.join();
    if (hotplugHandle_) {
        libusb_hotplug_deregister_callback(context_->get(), *hotplugHandle_);
        hotplugHandle_.reset();
    }
    const std::lock_guard lock(pendingMutex_);
    for (const PendingEvent &event : pending_)
        libusb_unref_device(event.device);
    pending_.clear();
}

std::vector<std::shared_ptr<LibusbDevice>> LibusbDeviceBrowser::devices() const
{
    const std::lock_guard lock(devicesMutex_);
    std::vector<std::shared_ptr<LibusbDevice>> list;
    for (const auto &[key, device] : devices_)
        list.push_back(device);
    return list;
}

void LibusbDeviceBrowser::queueEvent(libusb_device *device, bool arrived)
{
    // Any thread that handles libusb events may land here; the work happens on ours.
    const std::lock_guard lock(pendingMutex_);
    pending_.push_back({libusb_ref_device(device), arrived});
}

void LibusbDeviceBrowser::run()
{
    reconcile();
    auto lastPoll = std::chrono::steady_clock::now();
    while (running_.load()) {
        timeval wait{0, eventWaitMicroseconds};
        libusb_handle_events_timeout_completed(context_->get(), &wait, nullptr);
        drainPending();
        if (hotplugHandle_ || std::chrono::steady_clock::now() - lastPoll < pollInterval)
            continue;
        reconcile();
        lastPoll = std::chrono::steady_clock::now();
    }
}

void LibusbDeviceBrowser::drainPending()
{
    std::vector<PendingEvent> events;
    {
        const std::lock_guard lock(pendingMutex_);
        events.swap(pending_);
    }
    for (const PendingEvent &event : events) {
        if (event.arrived)
            deviceArrived(event.device);
        else
            deviceLeft(deviceKey(event.device));
        libusb_unref_device(event.device);
    }
}

void LibusbDeviceBrowser::reconcile()
{
    libusb_device **raw = nullptr;
    const ssize_t count = libusb_get_device_list(context_->get(), &raw);
    if (count < 0)
        return;
    const std::unique_ptr<libusb_device *, DeviceListDeleter> list(raw);

    std::set<std::uint16_t> present;
    for (ssize_t i = 0; i < count; ++i)
        present.insert(deviceKey(list.get()[i]));
    std::vector<std::uint16_t> gone;
    {
        const std::lock_guard lock(devicesMutex_);
        for (const auto &[key, device] : devices_) {
            if (!present.contains(key))
                gone.push_back(key);
        }
    }
    for (const std::uint16_t key : gone)
        deviceLeft(key);
    for (ssize_t i = 0; i < count; ++i)
        deviceArrived(list.get()[i]);
}

void LibusbDeviceBrowser::deviceArrived(libusb_device *device)
{
    const std::uint16_t key = deviceKey(device);
    {
        const std::lock_guard lock(devicesMutex_);
        if (devices_.contains(key))
            return;
    }
    if (!findStillImageInterface(device))
        return;
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(device, &descriptor) != LIBUSB_SUCCESS)
        return;

    LibusbDeviceRecord record;
    record.vendorID = descriptor.idVendor;
    record.productID = descriptor.idProduct;
    std::string product;
    libusb_device_handle *raw = nullptr;
    const int result = libusb_open(device, &raw);
    if (result == LIBUSB_ERROR_NO_DEVICE)
        return;
    if (result == LIBUSB_SUCCESS) {
        // Opening does not claim the interface, so another program's claim does not stop this.
        const std::unique_ptr<libusb_device_handle, HandleCloser> handle(raw);
        product = stringDescriptor(handle.get(), descriptor.iProduct);
        record.serialNumber = stringDescriptor(handle.get(), descriptor.iSerialNumber);
    } else {
        // Still offered, so that the user sees the camera and why it cannot be used.
        record.openProblem = openFailureFor(result);
    }
    record.name = stillImageDeviceName(product, record.vendorID, record.productID);
    record.identifier = stillImageDeviceIdentifier(record.vendorID, record.productID,
                                                   record.serialNumber, portPathOf(device));

    auto found = std::make_shared<LibusbDevice>(context_, device, std::move(record));
    {
        const std::lock_guard lock(devicesMutex_);
        devices_.emplace(key, found);
    }
    listener_.deviceAdded(found);
}

void LibusbDeviceBrowser::deviceLeft(std::uint16_t key)
{
    std::shared_ptr<LibusbDevice> device;
    {
        const std::lock_guard lock(devicesMutex_);
        const auto found = devices_.find(key);
        if (found == devices_.end())
            return;
        device = found->second;
        devices_.erase(found);
    }
    device->markRemoved();
    listener_.deviceRemoved(device);
}

} // namespace orbiscribe
