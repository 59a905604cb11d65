// Times the download of a 50 MB object through the PTP USB framing, from a device in memory that
// sends packets of 512 bytes or of 16 KB, and prints MB/s and CPU time. USB 2.0 moves about
// 35-40 MB/s, so anything far above that means the framing is not the limit.
#include "fixtures/usbpacket/UsbPacketPipes.h"
#include "platform/imagecapture/PTPContainer.h"
#include "platform/imagecapture/PTPUsbTransport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

using namespace orbiscribe;

namespace {

// Payload size in bytes; timeDownload marks a run as failed unless exactly this many bytes reach
// its chunk callback, and run divides it by 1e6 to get the 50 MB behind the MB/s figure.
constexpr std::size_t objectSize = 50'000'000;

// One download's result; run picks the run with the least wallSeconds and reports that run's CPU
// time and failure flag.
struct Timing
{
    double wallSeconds = 0;
    double cpuSeconds = 0;
    bool failed = false;
};

// CLOCK_PROCESS_CPUTIME_ID counts CPU time of every thread in the process, not only the caller's.
double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

/// A camera that answers GetObject with one prepared data container and everything with OK.
class Device
{
public:
    // The object is encoded once per packet size. Byte i is i*31 truncated to 8 bits, so i = 9
    // gives 279, stored as 23.
    explicit Device(std::size_t packetSize)
        : pipes(packetSize)
        , object_(std::make_shared<std::vector<std::byte>>())
    {
        std::vector<std::byte> payload(objectSize);
        for (std::size_t i = 0; i < payload.size(); ++i)
            payload[i] = static_cast<std::byte>(i * 31);
        *object_ = encodePTPContainer(PTPContainerType::data, ptpcode::getObject, 0, {}, payload);
        // Every command the transport sends through the pipes goes to answer.
        pipes.setResponder([this](std::vector<std::byte> command) { answer(command); });
    }

    test::UsbPacketPipes pipes;

private:
    // GetObject gets the data container and then OK. Any other command, such as OpenSession, gets
    // only OK with its own transaction ID.
    void answer(const std::vector<std::byte> &command)
    {
        const auto header = readPTPContainerHeader(command);
        if (header->code == ptpcode::getObject) {
            // The container is shared with the pipes, which have sent the previous copy by now.
            writePTPContainerHeader(*object_, {static_cast<std::uint32_t>(object_->size()), 2,
                                               header->code, header->transactionID});
            pipes.sendContainer(object_);
        }
        pipes.sendContainer(
            encodePTPContainer(PTPContainerType::response, ptpcode::ok, header->transactionID, {}));
    }

    // One encoded 50 MB buffer serves every GetObject; only its header is rewritten for each
    // request's transaction ID.
    std::shared_ptr<std::vector<std::byte>> object_;
};

// Times one GetObject of object 1. The callback only counts bytes and returns true to keep
// receiving.
Timing timeDownload(PTPUsbTransport &transport)
{
    std::uint64_t received = 0;
    const std::uint32_t parameters[] = {1};
    const auto wallStart = std::chrono::steady_clock::now();
    const double cpuStart = processCpuSeconds();
    const auto result = transport.transact(ptpcode::getObject, parameters, std::nullopt,
                                           [&received](std::span<const std::byte> chunk) {
                                               received += chunk.size();
                                               return true;
                                           });
    Timing timing;
    timing.cpuSeconds = processCpuSeconds() - cpuStart;
    timing.wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    // A run fails on a transaction error or a short or long count, e.g. 512 bytes short leaves
    // 49,999,488.
    timing.failed = !result || received != objectSize;
    return timing;
}

bool run(std::size_t packetSize, int repetitions)
{
    Device device(packetSize);
    PTPUsbTransport transport(device.pipes);
    const std::uint32_t session[] = {1};
    // The device answers OK to everything but GetObject, so this fails only when the transport
    // itself fails.
    if (!transport.transact(ptpcode::openSession, session, std::nullopt, {})) {
        std::printf("packet %6zu  could not open the session\n", packetSize);
        return false;
    }
    std::vector<Timing> runs;
    for (int i = 0; i < repetitions; ++i)
        runs.push_back(timeDownload(transport));
    // A failure in a slower run does not show, since only the fastest run's flag is reported.
    const auto best = std::ranges::min_element(runs, {}, &Timing::wallSeconds);
    const double megabytes = static_cast<double>(objectSize) / 1e6;
    std::printf("packet %6zu  50 MB object  wall %7.4f s  cpu %7.4f s  %8.0f MB/s  "
                "%zu bulk-in transfers%s  (best of %zu)\n",
                packetSize, best->wallSeconds, best->cpuSeconds, megabytes / best->wallSeconds,
                device.pipes.record().bulkInCalls / runs.size(), best->failed ? "  FAILED" : "",
                runs.size());
    return !best->failed;
}

} // namespace

int main(int argc, char **argv)
{
    // No argument gives 5 runs. A non-numeric, zero or negative argument makes atoi's result at
    // most 0, so it becomes 1.
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    bool ok = true;
    for (const std::size_t packetSize : {std::size_t{512}, std::size_t{16384}})
        ok = run(packetSize, repetitions) && ok;
    return ok ? 0 : 1;
}
