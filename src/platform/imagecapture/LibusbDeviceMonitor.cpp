// Watches the USB bus over libusb: hot-plug where the system supports it, else polling.
#include "platform/imagecapture/LibusbDeviceMonitor.h"

#include "platform/imagecapture/LibusbContext.h"
#include "platform/imagecapture/LibusbPipes.h"

#include <libusb.h>

#include <cassert>
#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <string_view>

namespace orbiscribe {

namespace {

// In polling mode run() enumerates the bus again at most once per this interval; once a hot-plug
// callback is registered, run() never polls after its first enumeration.
constexpr auto pollInterval = std::chrono::seconds(1);
// printable() looks at no more than this many leading bytes of a device string and drops
// unprintable ones after the cut, so a result is never longer than this.
constexpr std::size_t maxStringLength = 128;
// How long the monitor's thread waits for USB events before it looks at its queue again.
constexpr long eventWaitMicroseconds = 250'000;

// Frees a list from libusb_get_device_list and drops the reference the list held on each device. A
// LibusbDevice built from an entry has taken its own reference in its constructor, so it outlives
// the list.
struct DeviceListDeleter
{
    void operator()(libusb_device **list) const { libusb_free_device_list(list, /*unref=*/1); }
};

struct ConfigDescriptorDeleter
{
    void operator()(libusb_config_descriptor *config) const
    {
        libusb_free_config_descriptor(config);
    }
};

// Closes a handle that was opened only to read strings, on every path out of the scope.
struct HandleCloser
{
    void operator()(libusb_device_handle *handle) const { libusb_close(handle); }
};

} // namespace

// Bridges libusb's C callback to the monitor's private queueEvent; being a friend, it needs no
// public entry point. Returning 0 keeps the registration until stop deregisters it.
struct LibusbHotplugTrampoline
{
    static int LIBUSB_CALL call(libusb_context *, libusb_device *device, libusb_hotplug_event event,
                                void *userData)
    {
        auto *monitor = static_cast<LibusbDeviceMonitor *>(userData);
        monitor->queueEvent(device, event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED);
        return 0; // stay registered
    }
};

// Builds a path such as "3-1.4" for bus 3 behind ports 1 then 4: a hyphen before the first port,
// dots between the rest. When the port numbers cannot be read, the count is negative, the loop
// does not run, and the path is the bus number alone.
static std::string portPathOf(libusb_device *device)
{
    std::uint8_t ports[8];
    const int count = libusb_get_port_numbers(device, ports, sizeof ports);
    std::string path = std::to_string(libusb_get_bus_number(device));
    for (int i = 0; i < count; ++i)
        path += (i == 0 ? "-" : ".") + std::to_string(ports[i]);
    return path;
}

// Puts the bus number in the high byte and the device address in the low byte: bus 2, address 5
// gives 0x0205 (517). Both are single bytes, so two different pairs never share a key.
static std::uint16_t deviceKey(libusb_device *device)
{
    return static_cast<std::uint16_t>(libusb_get_bus_number(device) << 8 |
                                      libusb_get_device_address(device));
}

// Index 0 means the device has no such string, so nothing is requested. A failed or empty read
// also gives an empty string rather than an error.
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

// Gives one entry per alternate setting of each interface, so two interfaces with two settings
// each yield four entries. When no configuration is active, configuration 0 is described instead;
// any other failure gives an empty list.
static std::vector<UsbInterfaceDescription> interfacesOf(libusb_device *device)
{
    libusb_config_descriptor *raw = nullptr;
    int result = libusb_get_active_config_descriptor(device, &raw);
    if (result == LIBUSB_ERROR_NOT_FOUND)
        result = libusb_get_config_descriptor(device, 0, &raw);
    if (result != LIBUSB_SUCCESS || raw == nullptr)
        return {};
    const std::unique_ptr<libusb_config_descriptor, ConfigDescriptorDeleter> config(raw);

    std::vector<UsbInterfaceDescription> interfaces;
    for (int i = 0; i < config->bNumInterfaces; ++i) {
        const libusb_interface &interface = config->interface[i];
        for (int j = 0; j < interface.num_altsetting; ++j) {
            const libusb_interface_descriptor &setting = interface.altsetting[j];
            UsbInterfaceDescription described;
            described.interfaceClass = setting.bInterfaceClass;
            described.interfaceSubClass = setting.bInterfaceSubClass;
            described.interfaceProtocol = setting.bInterfaceProtocol;
            for (int k = 0; k < setting.bNumEndpoints; ++k) {
                const libusb_endpoint_descriptor &endpoint = setting.endpoint[k];
                // Only bulk endpoints and interrupt IN endpoints set a flag; isochronous and
                // interrupt OUT endpoints leave every flag false.
                const int type = endpoint.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK;
                const bool in =
                    (endpoint.bEndpointAddress & LIBUSB_ENDPOINT_DIR_MASK) == LIBUSB_ENDPOINT_IN;
                if (type == LIBUSB_TRANSFER_TYPE_BULK)
                    (in ? described.hasBulkIn : described.hasBulkOut) = true;
                else if (type == LIBUSB_TRANSFER_TYPE_INTERRUPT && in)
                    described.hasInterruptIn = true;
            }
            interfaces.push_back(described);
        }
    }
    return interfaces;
}

// Device strings are outside input: printable ASCII only, trimmed, of bounded length.
static std::string printable(std::string_view text)
{
    // The text is cut before it is filtered, so "  Cam\x01era  " keeps "  Camera  " and is then
    // trimmed to "Camera". Tabs and newlines are already gone, so only spaces need trimming.
    std::string kept;
    for (const char c : text.substr(0, maxStringLength)) {
        if (c >= 0x20 && c < 0x7f)
            kept += c;
    }
    const auto first = kept.find_first_not_of(' ');
    // Empty text, or text made only of spaces, gives an empty string.
    if (first == std::string::npos)
        return {};
    return kept.substr(first, kept.find_last_not_of(' ') - first + 1);
}

// The kernel publishes a device's strings in sysfs for everyone to read, so a camera keeps its
// name and identifier even before the user may open it.
static std::string sysfsAttribute(const std::string &location, const char *attribute)
{
    // The path is built from the port path that portPathOf produced. When the file is missing or
    // unreadable, getline reads nothing and the result is empty.
    std::ifstream file("/sys/bus/usb/devices/" + location + "/" + attribute);
    std::string line;
    std::getline(file, line);
    return line;
}

UsbDeviceDescription describeLibusbDevice(libusb_device *device)
{
    UsbDeviceDescription description;
    // Zeroed so that, when the descriptor cannot be read, every string index is 0 and
    // stringDescriptor asks nothing. Vendor and product then keep their default values.
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(device, &descriptor) == LIBUSB_SUCCESS) {
        description.vendorID = descriptor.idVendor;
        description.productID = descriptor.idProduct;
    }
    // Location and interfaces are filled in for every device, so non-camera devices are still
    // listed with their interface classes and endpoints.
    description.location = portPathOf(device);
    description.interfaces = interfacesOf(device);
    // Other devices are never opened: reading their strings would touch keyboards and disks
    // for nothing, and often fail for lack of permission.
    if (!findStillImageInterface(device))
        return description;

    libusb_device_handle *raw = nullptr;
    if (libusb_open(device, &raw) == LIBUSB_SUCCESS) {
        // Opening does not claim the interface, so another program's claim does not stop this.
        const std::unique_ptr<libusb_device_handle, HandleCloser> handle(raw);
        // All three reads use the same brief handle, which closes at the end of this block.
        description.manufacturer = stringDescriptor(handle.get(), descriptor.iManufacturer);
        description.product = stringDescriptor(handle.get(), descriptor.iProduct);
        description.serialNumber = stringDescriptor(handle.get(), descriptor.iSerialNumber);
    } else {
        // Opening it for a session will say why it failed; the strings can still be had.
        description.manufacturer = sysfsAttribute(description.location, "manufacturer");
        description.product = sysfsAttribute(description.location, "product");
        description.serialNumber = sysfsAttribute(description.location, "serial");
    }
    // Strings from the device and strings from sysfs pass through the same filter, so both sources
    // are held to the same limits.
    description.manufacturer = printable(description.manufacturer);
    description.product = printable(description.product);
    description.serialNumber = printable(description.serialNumber);
    return description;
}

// The reference taken here keeps the libusb_device valid after the enumeration list is freed. The
// shared context outlives this object and every pipe it opens.
LibusbDevice::LibusbDevice(std::shared_ptr<LibusbContext> context, libusb_device *device,
                           UsbDeviceDescription description)
    : context_(std::move(context))
    , device_(libusb_ref_device(device))
    , description_(std::move(description))
{}

LibusbDevice::~LibusbDevice()
{
    libusb_unref_device(device_);
}

std::expected<std::unique_ptr<UsbPipes>, UsbOpenFailure> LibusbDevice::open()
{
    // After the monitor has seen the device leave, opening is refused without touching libusb,
    // with the same failure that an unplugged device gives.
    if (removed_.load())
        return std::unexpected(openFailureFor(LIBUSB_ERROR_NO_DEVICE));
    auto pipes = LibusbPipes::open(context_, device_);
    if (!pipes)
        return std::unexpected(pipes.error());
    return std::unique_ptr<UsbPipes>(std::move(*pipes));
}

std::expected<std::unique_ptr<UsbDeviceMonitor>, std::string> makeLibusbDeviceMonitor()
{
    auto context = LibusbContext::create();
    if (!context)
        return std::unexpected(context.error());
    // The monitor becomes the context's first holder; each LibusbDevice it creates shares the
    // context.
    return std::make_unique<LibusbDeviceMonitor>(std::move(*context));
}

std::vector<std::shared_ptr<LibusbDevice>>
enumerateLibusbDevices(std::shared_ptr<LibusbContext> context)
{
    libusb_device **raw = nullptr;
    const ssize_t count = libusb_get_device_list(context->get(), &raw);
    // A libusb error while listing yields no devices rather than a failure.
    if (count < 0)
        return {};
    const std::unique_ptr<libusb_device *, DeviceListDeleter> list(raw);
    std::vector<std::shared_ptr<LibusbDevice>> devices;
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device *device = list.get()[i];
        // Unlike the monitor, nothing here removes duplicates or marks removal, so two calls give
        // two distinct objects for one attached device.
        devices.push_back(
            std::make_shared<LibusbDevice>(context, device, describeLibusbDevice(device)));
    }
    return devices;
}

LibusbDeviceMonitor::LibusbDeviceMonitor(std::shared_ptr<LibusbContext> context)
    : context_(std::move(context))
{}

LibusbDeviceMonitor::~LibusbDeviceMonitor()
{
    stop();
}

void LibusbDeviceMonitor::start(Listener listener)
{
    // The exchange makes a second start a no-op, even when two threads race to start.
    if (running_.exchange(true))
        return;
    listener_ = std::move(listener);
    if (libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) {
        // Registered before the first enumeration, so nothing plugged in between is missed;
        // a device reported twice is recognised by its bus address.
        libusb_hotplug_callback_handle handle = 0;
        // Matches any vendor, product and class. No enumerate flag is passed, so devices already
        // attached are found by the first reconcile in run() rather than by this callback.
        const int result = libusb_hotplug_register_callback(
            context_->get(), LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT,
            LIBUSB_HOTPLUG_NO_FLAGS, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
            LIBUSB_HOTPLUG_MATCH_ANY, &LibusbHotplugTrampoline::call, this, &handle);
        // On failure hotplugHandle_ stays empty, and run() falls back to polling.
        if (result == LIBUSB_SUCCESS)
            hotplugHandle_ = handle;
    }
    thread_ = std::thread([this] { run(); });
}

void LibusbDeviceMonitor::stop()
{
    assert(std::this_thread::get_id() != thread_.get_id() &&
           "stop from a listener call would wait for itself");
    if (!running_.exchange(false))
        return;
    // Wakes the thread out of its 250 ms event wait, so it sees running_ false at once instead of
    // after the wait.
    libusb_interrupt_event_handler(context_->get());
    thread_.join();
    // The callback is removed only after the join. Events still queued at that point are released
    // below, each dropping the device reference it held.
    if (hotplugHandle_) {
        libusb_hotplug_deregister_callback(context_->get(), *hotplugHandle_);
        hotplugHandle_.reset();
    }
    const std::lock_guard lock(pendingMutex_);
    for (const PendingEvent &event : pending_)
        libusb_unref_device(event.device);
    pending_.clear();
}

std::vector<std::shared_ptr<UsbDevice>> LibusbDeviceMonitor::attachedDevices()
{
    // The copy is made under the lock, so callers get a consistent snapshot while the monitor's
    // thread changes the map.
    const std::lock_guard lock(devicesMutex_);
    std::vector<std::shared_ptr<UsbDevice>> list;
    for (const auto &[key, device] : devices_)
        list.push_back(device);
    return list;
}

void LibusbDeviceMonitor::queueEvent(libusb_device *device, bool arrived)
{
    // Any thread that handles libusb events may land here; the work happens on ours.
    const std::lock_guard lock(pendingMutex_);
    // The reference keeps the libusb_device valid until drainPending or stop releases it, even for
    // a device that has already left.
    pending_.push_back({libusb_ref_device(device), arrived});
}

void LibusbDeviceMonitor::run()
{
    // The first reconcile reports new devices and records them here. The loop below then reports
    // only devices kept from an earlier start, which reconcile skipped because their keys were
    // already in the map. Each device is therefore reported once.
    reportedSinceStart_.clear();
    reconcile();
    // Devices known from an earlier start are reported again, as the same objects.
    std::vector<std::shared_ptr<LibusbDevice>> known;
    {
        const std::lock_guard lock(devicesMutex_);
        for (const auto &[key, device] : devices_)
            known.push_back(device);
    }
    for (const auto &device : known) {
        if (listener_.deviceArrived && !reportedSinceStart_.contains(device.get()))
            listener_.deviceArrived(device);
    }
    reportedSinceStart_.clear();
    auto lastPoll = std::chrono::steady_clock::now();
    while (running_.load()) {
        timeval wait{0, eventWaitMicroseconds};
        // Hot-plug callbacks on this context can run inside this call, and their events are
        // handled right after it by drainPending.
        libusb_handle_events_timeout_completed(context_->get(), &wait, nullptr);
        drainPending();
        // With hot-plug the loop only drains the queue. Without it, the loop also reconciles about
        // once a second, for example at 1.0 s and 2.0 s after the first poll.
        if (hotplugHandle_ || std::chrono::steady_clock::now() - lastPoll < pollInterval)
            continue;
        reconcile();
        lastPoll = std::chrono::steady_clock::now();
    }
}

void LibusbDeviceMonitor::drainPending()
{
    std::vector<PendingEvent> events;
    {
        const std::lock_guard lock(pendingMutex_);
        events.swap(pending_);
    }
    // Events are handled in arrival order. A departure is found by its key, so a device the map
    // never held is ignored; an arrival whose key is already in the map is ignored by
    // deviceArrived.
    for (const PendingEvent &event : events) {
        if (event.arrived)
            deviceArrived(event.device);
        else
            deviceLeft(deviceKey(event.device));
        // Drops the queue's reference. A LibusbDevice created for an arrival took its own
        // reference.
        libusb_unref_device(event.device);
    }
}

void LibusbDeviceMonitor::reconcile()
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
    // deviceArrived skips keys already in the map, so only newly seen devices are described and
    // reported.
    for (ssize_t i = 0; i < count; ++i)
        deviceArrived(list.get()[i]);
}

void LibusbDeviceMonitor::deviceArrived(libusb_device *device)
{
    // Only the monitor's thread adds to the map, so nothing can insert this key between the check
    // and the emplace. Describing the device, which may open it, runs outside the lock, so
    // attachedDevices never waits on USB I/O.
    const std::uint16_t key = deviceKey(device);
    {
        const std::lock_guard lock(devicesMutex_);
        if (devices_.contains(key))
            return;
    }
    auto found = std::make_shared<LibusbDevice>(context_, device, describeLibusbDevice(device));
    {
        const std::lock_guard lock(devicesMutex_);
        devices_.emplace(key, found);
    }
    reportedSinceStart_.insert(found.get());
    if (listener_.deviceArrived)
        listener_.deviceArrived(found);
}

void LibusbDeviceMonitor::deviceLeft(std::uint16_t key)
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
    // The device is marked before the listener hears of it, so an open called from the listener
    // fails with noDevice.
    device->markRemoved();
    if (listener_.deviceLeft)
        listener_.deviceLeft(device);
}

} // namespace orbiscribe
