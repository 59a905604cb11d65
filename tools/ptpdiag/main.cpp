// orbiscribe-ptpdiag: checks PTP over USB on a real camera, step by step, printing what it sees.
#include "platform/imagecapture/CameraFileName.h"
#include "platform/imagecapture/ICCameraDevice.h"
#include "platform/imagecapture/LibusbContext.h"
#include "platform/imagecapture/LibusbDeviceMonitor.h"
#include "platform/imagecapture/PTPContainer.h"
#include "platform/imagecapture/PTPUsbTransport.h"
#include "ptp/PTPDeviceInfo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace orbiscribe;

namespace {

// Command-line settings built by parseOptions. Capture is on by default, so a plain run goes
// through a whole exposure and download unless --no-capture is given.
struct Options
{
    bool listOnly = false;
    bool capture = true;
    std::size_t deviceIndex = 0;
    std::filesystem::path outputDirectory = ".";
};

// captureWait is the whole time waitForNewObject waits for the capture events, and eventPoll is
// the timeout of each single readEvent call within that wait.
constexpr auto captureWait = std::chrono::seconds(30);
constexpr auto eventPoll = std::chrono::milliseconds(200);

} // namespace

static void printUsage()
{
    std::puts("usage: orbiscribe-ptpdiag [--list] [--device N] [--no-capture] [--output DIR]\n"
              "  --list        only list the still-image USB devices\n"
              "  --device N    use the Nth device of the list (default 0)\n"
              "  --no-capture  stop after printing the device information\n"
              "  --output DIR  folder for the downloaded picture (default: the current folder)");
}

// Any unknown argument ends parsing with nullopt, and so does --device or --output as the last
// argument with no value after it; main then prints the usage.
static std::optional<Options> parseOptions(int argc, char **argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--list") {
            options.listOnly = true;
        } else if (argument == "--no-capture") {
            options.capture = false;
        } else if (argument == "--device" && i + 1 < argc) {
            // strtoul returns 0 when the text is not a number, so "--device abc" quietly selects
            // device 0.
            options.deviceIndex = std::strtoul(argv[++i], nullptr, 10);
        } else if (argument == "--output" && i + 1 < argc) {
            options.outputDirectory = argv[++i];
        } else {
            return std::nullopt;
        }
    }
    return options;
}

// Prints 16 bytes per row, each row led by its offset in six hex digits. A 40-byte dataset gives
// rows at 000000, 000010 and 000020, and the last row holds only 8 bytes.
static void printHex(std::span<const std::byte> bytes)
{
    for (std::size_t row = 0; row < bytes.size(); row += 16) {
        std::printf("  %06zx ", row);
        for (std::size_t i = row; i < row + 16 && i < bytes.size(); ++i)
            std::printf(" %02x", std::to_integer<unsigned>(bytes[i]));
        std::printf("\n");
    }
}

// Reads the 16-bit code at offset 6 of the response container. A response shorter than 8 bytes
// gives 0, which run treats as not OK.
static std::uint16_t responseCode(const PTPTransactionResult &result)
{
    return result.response.size() >= 8 ? readLittleEndian16(result.response, 6) : 0;
}

/// Runs one transaction, collecting the data phase, and prints a line about it.
static std::optional<PTPTransactionResult> run(PTPUsbTransport &transport, const char *what,
                                               std::uint16_t code,
                                               std::vector<std::uint32_t> parameters,
                                               std::vector<std::byte> *data = nullptr,
                                               const PTPDataSink &sink = {})
{
    // Appends each chunk to data when a vector was given, and always returns true so the transfer
    // goes on. It is unused when the caller passes its own sink, so data stays untouched in that
    // case.
    const PTPDataSink collect = [data](std::span<const std::byte> chunk) {
        if (data != nullptr)
            data->insert(data->end(), chunk.begin(), chunk.end());
        return true;
    };
    const auto start = std::chrono::steady_clock::now();
    auto result = transport.transact(code, parameters, std::nullopt, sink ? sink : collect);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Both a transport failure and a non-OK response code end in nullopt. Only the printed line
    // tells the two apart.
    if (!result) {
        std::printf("%s: failed (%s)\n", what, ptpTransportErrorName(result.error()));
        return std::nullopt;
    }
    std::printf("%s: response 0x%04x, %llu data bytes, %.3f s\n", what, responseCode(*result),
                static_cast<unsigned long long>(result->dataInLength), seconds);
    if (responseCode(*result) != ptpcode::ok)
        return std::nullopt;
    return std::move(*result);
}

// Keeps only still-image devices, prints them in order and opens each one briefly to report
// whether it can be claimed. The printed index is the one --device refers to.
static std::vector<std::shared_ptr<LibusbDevice>>
listStillImageDevices(const std::shared_ptr<LibusbContext> &context)
{
    std::vector<std::shared_ptr<LibusbDevice>> cameras;
    for (auto &device : enumerateLibusbDevices(context)) {
        if (isStillImageDevice(device->description()))
            cameras.push_back(std::move(device));
    }
    std::printf("still-image USB devices: %zu\n", cameras.size());
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        const UsbDeviceDescription &d = cameras[i]->description();
        std::printf("  [%zu] %04x:%04x at %s  \"%s\" \"%s\" serial \"%s\"\n", i, d.vendorID,
                    d.productID, d.location.c_str(), d.manufacturer.c_str(), d.product.c_str(),
                    d.serialNumber.c_str());
        // Claims the interface for a moment, the way a session would.
        const auto opened = cameras[i]->open();
        std::printf("      %s\n", opened ? "can be opened" : opened.error().message.c_str());
    }
    return cameras;
}

// Polls the event pipe in eventPoll steps until the captureWait deadline. It keeps the first
// parameter of the first ObjectAdded event and returns as soon as a CaptureComplete arrives after
// it. On a pipe error or at the deadline it returns whatever was recorded, which can be a handle
// without any CaptureComplete.
static std::optional<std::uint32_t> waitForNewObject(PTPUsbTransport &transport)
{
    const auto deadline = std::chrono::steady_clock::now() + captureWait;
    std::optional<std::uint32_t> added;
    while (std::chrono::steady_clock::now() < deadline) {
        auto event = transport.readEvent(eventPoll);
        if (!event) {
            std::printf("event pipe: failed (%s)\n", ptpTransportErrorName(event.error()));
            return added;
        }
        // An empty event means this poll timed out with nothing to read, so the loop waits again.
        if (!*event)
            continue;
        const auto header = readPTPContainerHeader(**event);
        const auto parameters = readPTPContainerParameters(**event);
        std::printf("event 0x%04x", header->code);
        for (const std::uint32_t parameter : parameters)
            std::printf(" 0x%08x", parameter);
        std::printf("\n");
        // Later ObjectAdded events are printed but ignored, so only the first new object is
        // downloaded.
        if (header->code == ptpcode::objectAdded && !parameters.empty() && !added)
            added = parameters[0];
        if (header->code == ptpcode::captureComplete && added)
            return added;
    }
    if (!added)
        std::printf("no ObjectAdded event within %lld s\n",
                    static_cast<long long>(captureWait.count()));
    return added;
}

/// Creates the file without following or replacing anything that is already there.
static int createFile(const std::filesystem::path &path)
{
    // O_EXCL makes the call fail if the name exists, and O_NOFOLLOW makes it fail if the name is a
    // symbolic link. A second download with the same name therefore fails instead of overwriting
    // the first.
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

// GetObjectInfo comes first only to choose a file name. The handle-based fallback name is used
// when the dataset cannot be read or the camera's name is rejected by the sanitizer. GetObject
// then streams straight into the file through the sink.
static bool download(PTPUsbTransport &transport, std::uint32_t handle,
                     const std::filesystem::path &folder)
{
    std::vector<std::byte> info;
    if (!run(transport, "GetObjectInfo", ptpcode::getObjectInfo, {handle}, &info))
        return false;
    const auto summary = readObjectInfoSummary(info);
    std::string name = fallbackCameraFileName(handle);
    if (summary) {
        std::printf("object 0x%08x: format 0x%04x, %u bytes, name \"%s\"\n", handle,
                    summary->objectFormat, summary->compressedSize, summary->filename.c_str());
        if (auto safe = sanitizedCameraFileName(summary->filename))
            name = *safe;
    }
    const std::filesystem::path path = folder / name;
    const int fd = createFile(path);
    if (fd < 0) {
        std::printf("cannot create %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    bool written = true;
    // Loops over partial writes and retries on EINTR. Returning false stops the transfer, and
    // written records that the file side failed rather than the camera side.
    const PTPDataSink toFile = [fd, &written](std::span<const std::byte> chunk) {
        for (std::size_t done = 0; done < chunk.size();) {
            const ssize_t n = ::write(fd, chunk.data() + done, chunk.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                written = false;
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        return true;
    };
    const auto start = std::chrono::steady_clock::now();
    const auto result = run(transport, "GetObject", ptpcode::getObject, {handle}, nullptr, toFile);
    // The descriptor is closed before the result is checked, so it is released on every path, and
    // a failed close counts as a failed download.
    const bool closed = ::close(fd) == 0;
    if (!result || !written || !closed) {
        // The partial file is left on disk; only this message marks it as incomplete.
        std::printf("download failed; %s is incomplete\n", path.c_str());
        return false;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // For example, 24,000,000 bytes in 2 s prints 12.0 MB/s. A zero duration prints 0 instead of
    // dividing by zero.
    std::printf("saved %s (%.1f MB/s)\n", path.c_str(),
                seconds > 0 ? static_cast<double>(result->dataInLength) / 1e6 / seconds : 0.0);
    return true;
}

// Returns 2 if the interface cannot be claimed, 3 if GetDeviceInfo or OpenSession fails, 4 if the
// capture or the download fails, and 0 otherwise. GetDeviceInfo runs before any session is open.
static int diagnose(LibusbDevice &device, const Options &options)
{
    auto pipes = device.open();
    if (!pipes) {
        std::printf("cannot open the device: %s\n", pipes.error().message.c_str());
        return 2;
    }
    std::printf("claimed the still-image interface; bulk packets of %zu bytes\n",
                (*pipes)->maxPacketSize());
    PTPUsbTransport transport(**pipes);

    std::vector<std::byte> dataset;
    if (!run(transport, "GetDeviceInfo", ptpcode::getDeviceInfo, {}, &dataset))
        return 3;
    if (const auto info = PTPDeviceInfo::fromData(dataset))
        std::printf("%s\n", info->debugDescription().c_str());
    else
        std::printf("the DeviceInfo dataset could not be read\n");
    std::printf("DeviceInfo dataset (%zu bytes):\n", dataset.size());
    printHex(dataset);

    // Opens session 1. Every later operation runs inside this session.
    if (!run(transport, "OpenSession", ptpcode::openSession, {1}))
        return 3;
    int status = 0;
    if (options.capture) {
        if (run(transport, "InitiateCapture", ptpcode::initiateCapture, {0, 0})) {
            const auto handle = waitForNewObject(transport);
            if (!handle || !download(transport, *handle, options.outputDirectory))
                status = 4;
        } else {
            status = 4;
        }
    }
    (void)run(transport, "CloseSession", ptpcode::closeSession, {});
    // CloseSession has already run whatever the outcome of the capture, so a failed capture still
    // leaves the session closed.
    return status;
}

// Exits with 1 for bad arguments and with 2 when libusb cannot start or the device index is out of
// range. Otherwise it returns the exit code from diagnose.
int main(int argc, char **argv)
{
    const auto options = parseOptions(argc, argv);
    if (!options) {
        printUsage();
        return 1;
    }
    auto context = LibusbContext::create();
    if (!context) {
        std::printf("%s\n", context.error().c_str());
        return 2;
    }
    // The list is printed on every run, not only with --list, so the chosen index can be checked
    // against it.
    const auto cameras = listStillImageDevices(*context);
    if (options->listOnly)
        return 0;
    if (options->deviceIndex >= cameras.size()) {
        std::printf("no still-image device [%zu]\n", options->deviceIndex);
        return 2;
    }
    return diagnose(*cameras[options->deviceIndex], *options);
}
