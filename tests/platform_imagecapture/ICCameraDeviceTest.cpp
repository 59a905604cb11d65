/*
 * Tests ICCameraDevice against a simulated camera behind a simulated USB device, on a ManualQueue
 * so each test decides when queued work runs and how far the clock moves. DeviceRig wires the
 * camera, USB device, recording delegate and device together, and RecordingDelegate turns
 * callbacks into log lines and stored values the tests compare exactly. The tests cover opening
 * and closing a session, ordered completions, event delivery, captured objects and their names,
 * waiting out a busy camera, commands that go first, downloads into a folder and its ledger, and
 * removal during a transfer. The last test runs the device on a SerialQueue thread.
 */
#include "platform/imagecapture/ICCameraDevice.h"

#include "fixtures/common/FileSizeLimit.h"
#include "fixtures/common/TemporaryFolder.h"
#include "fixtures/simcamera/SimulatedUsbDevice.h"
#include "platform/dispatch/ManualQueue.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/storage/DownloadFolder.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>

namespace orbiscribe {
namespace {

using test::TemporaryFolder;

using test::SimulatedCamera;
using test::SimulatedObject;
using test::SimulatedUsbDevice;

// Wraps a queue the caller owns in a shared_ptr whose deleter does nothing, so the device can hold
// it without freeing it; the queue must outlive the device.
std::shared_ptr<DispatchQueue> borrow(DispatchQueue &queue)
{
    return std::shared_ptr<DispatchQueue>(&queue, [](DispatchQueue *) {});
}

// Encodes a command container for an operation code and its parameters, in the form
// requestSendPTPCommand takes.
std::vector<std::byte> commandContainer(std::uint16_t code,
                                        std::vector<std::uint32_t> parameters = {})
{
    return encodePTPContainer(PTPContainerType::command, code, 0, parameters);
}

// Records each delegate callback as a log line or a stored value; tests compare the log with exact
// sequences, so an extra or missing callback fails them.
class RecordingDelegate : public ICCameraDeviceDelegate
{
public:
    void didOpenSessionWithError(ICCameraDevice &, const std::optional<ICError> &error) override
    {
        log.push_back(error ? "open failed: " + error->localizedDescription : "open");
        openError = error;
    }
    void deviceDidBecomeReady(ICCameraDevice &) override { log.push_back("ready"); }
    void didCloseSessionWithError(ICCameraDevice &, const std::optional<ICError> &error) override
    {
        log.push_back(error ? "close failed" : "close");
    }
    void didEncounterError(ICCameraDevice &, const ICError &error) override
    {
        log.push_back("error: " + error.localizedDescription);
    }
    void didRemoveDevice(ICCameraDevice &) override { log.push_back("removed"); }
    void didReceivePTPEvent(ICCameraDevice &, std::span<const std::byte> event) override
    {
        // Keeps only the operation code from the event's container header.
        delegateEvents.push_back(readPTPContainerHeader(event)->code);
    }
    void didAddItem(ICCameraDevice &, std::shared_ptr<ICCameraItem> item) override
    {
        items.push_back(std::move(item));
    }
    void didChangeCapability(ICCameraDevice &) override {}
    // Each busy spell arrives twice in the tests below: once as waiting starts (over false) and
    // once as it ends.
    void didWaitForBusyDevice(ICCameraDevice &, const ICBusySpell &spell) override
    {
        spells.push_back(spell);
    }

    std::vector<std::string> log;
    std::vector<ICBusySpell> spells;
    std::optional<ICError> openError;
    std::vector<std::uint16_t> delegateEvents;
    std::vector<std::shared_ptr<ICCameraItem>> items;
};

// Reads a whole file as bytes, for comparing a download with the object the camera held.
std::vector<std::byte> readFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> chars((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::byte> bytes(chars.size());
    std::memcpy(bytes.data(), chars.data(), chars.size());
    return bytes;
}

// queue is declared first, so it exists before borrow(queue) is called and is destroyed after the
// device that borrows it. packetSize is passed to the simulated USB device; the removal test uses
// 64 so a transfer spans many packets.
struct DeviceRig
{
    explicit DeviceRig(std::size_t packetSize = 512)
        : camera(std::make_shared<SimulatedCamera>())
        , usb(std::make_shared<SimulatedUsbDevice>(
              test::stillImageDescription(0x1234, 0x0001, "SimCam 1", "0000001"), camera,
              packetSize))
        , delegate(std::make_shared<RecordingDelegate>())
        , device(std::make_shared<ICCameraDevice>(usb, borrow(queue)))
    {
        device->setDelegate(delegate);
    }

    // Runs the queue until idle and requires exactly "open" then "ready"; an ASSERT failure here
    // returns from open() only, and the calling test goes on marked as failed.
    void open()
    {
        device->requestOpenSession();
        queue.runAll();
        ASSERT_EQ(delegate->log, (std::vector<std::string>{"open", "ready"}));
    }

    ManualQueue queue;
    std::shared_ptr<SimulatedCamera> camera;
    std::shared_ptr<SimulatedUsbDevice> usb;
    std::shared_ptr<RecordingDelegate> delegate;
    std::shared_ptr<ICCameraDevice> device;
};

TEST(ICCameraDevice, OpensASessionAndAnswersCommandsInOrder)
{
    DeviceRig rig;
    rig.open();
    EXPECT_TRUE(rig.camera->isSessionOpen());

    std::vector<std::string> completions;
    // Each completion reads the response code at byte 6 of the response container, after its
    // 4-byte length and 2-byte type, and notes the data size when data came back.
    auto record = [&completions](std::string name) {
        return [&completions, name](std::optional<std::vector<std::byte>> data,
                                    std::optional<std::vector<std::byte>> response,
                                    std::optional<ICError> error) {
            ASSERT_FALSE(error);
            ASSERT_TRUE(response);
            completions.push_back(name + " " + std::to_string(readLittleEndian16(*response, 6)) +
                                  (data ? " data " + std::to_string(data->size()) : ""));
        };
    };
    rig.device->requestSendPTPCommand(commandContainer(ptpcode::getDeviceInfo), std::nullopt,
                                      record("info"));
    rig.device->requestSendPTPCommand(commandContainer(ptpcode::getDevicePropDesc, {0x5007}),
                                      std::nullopt, record("fnumber"));
    rig.device->requestSendPTPCommand(commandContainer(ptpcode::getStorageIDs), std::nullopt,
                                      record("storage"));
    // Completions run only when the queue runs, so nothing is recorded before runAll even for
    // commands that could answer at once.
    EXPECT_TRUE(completions.empty()) << "completions are never synchronous";
    rig.queue.runAll();
    ASSERT_EQ(completions.size(), 3u);
    EXPECT_TRUE(completions[0].starts_with("info 8193 data"));
    EXPECT_TRUE(completions[1].starts_with("fnumber 8193 data"));
    // 8 bytes of data: a 32-bit count and one 32-bit storage ID.
    EXPECT_EQ(completions[2], "storage 8193 data 8");
    EXPECT_EQ(rig.camera->transactionIDErrors(), 0u);
}

// The shooting screen shows this level: it must be the camera's, and follow its changes.
TEST(ICCameraDevice, ReadsTheBatteryLevelWhenOpenedAndWhenItChanges)
{
    struct Case
    {
        const char *name;
        std::function<void(SimulatedCamera &)> configure;
        int atOpen;
    };
    // The simulated camera reports 75 by default; a missing property or a value of 200, outside 0
    // to 100, both leave the level at 0.
    const Case cases[] = {
        {"a percentage", [](SimulatedCamera &) {}, 75},
        {"no such property: unknown",
         [](SimulatedCamera &camera) { camera.removeProperty(ptpcode::batteryLevel); }, 0},
        {"not a percentage: unknown",
         [](SimulatedCamera &camera) {
             auto battery = *camera.property(ptpcode::batteryLevel);
             battery.current = std::int64_t{200};
             camera.setProperty(battery);
         },
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DeviceRig rig;
        c.configure(*rig.camera);
        rig.open();
        EXPECT_EQ(rig.device->batteryLevel(), c.atOpen);
        EXPECT_EQ(rig.camera->transactionIDErrors(), 0u);
    }

    DeviceRig rig;
    rig.open();
    rig.camera->changePropertyOnCamera(ptpcode::batteryLevel, std::int64_t{40});
    // The change reaches the device as an event; advancing the clock 100 ms lets the timed poll
    // that reads it run.
    rig.queue.advance(std::chrono::milliseconds(100));
    rig.queue.runAll();
    EXPECT_EQ(rig.device->batteryLevel(), 40);
}

TEST(ICCameraDevice, RefusesCommandsWithoutSessionAndMalformedContainers)
{
    DeviceRig rig;
    std::vector<ICErrorCode> errors;
    // Records each completion's error code; a completion without an error is recorded as timeout,
    // which neither expected code is, so it would fail the comparison.
    auto record = [&errors](auto, auto, std::optional<ICError> error) {
        errors.push_back(error ? error->code : ICErrorCode::timeout);
    };
    // Sent before any session is open, so it is refused with sessionNotOpen without reaching the
    // camera.
    rig.device->requestSendPTPCommand(commandContainer(ptpcode::getStorageIDs), std::nullopt,
                                      record);
    rig.queue.runAll();
    rig.open();
    std::vector<std::byte> notACommand = commandContainer(ptpcode::getStorageIDs);
    // Byte 4 begins the 16-bit container type; setting it to 3 makes the container no longer a
    // command, and the device refuses it as invalidCommand.
    notACommand[4] = std::byte{3};
    rig.device->requestSendPTPCommand(notACommand, std::nullopt, record);
    rig.queue.runAll();
    EXPECT_EQ(errors, (std::vector{ICErrorCode::sessionNotOpen, ICErrorCode::invalidCommand}));
}

TEST(ICCameraDevice, ExplainsWhyTheDeviceCouldNotBeOpened)
{
    DeviceRig rig;
    // The USB open is refused; the device hands the failure's code and message to the delegate,
    // and no "ready" follows.
    rig.usb->failOpening(UsbOpenFailure{UsbOpenError::accessDenied,
                                        "no permission to use the camera: install the udev rule"});
    rig.device->requestOpenSession();
    rig.queue.runAll();
    ASSERT_TRUE(rig.delegate->openError);
    EXPECT_EQ(rig.delegate->openError->code, ICErrorCode::accessDenied);
    EXPECT_EQ(rig.delegate->log,
              (std::vector<std::string>{
                  "open failed: no permission to use the camera: install the udev rule"}));
}

TEST(ICCameraDevice, DeliversEveryEventExactlyOnceThroughOnePath)
{
    DeviceRig rig;
    rig.open();
    std::vector<std::uint16_t> handled;
    // With no handler set, the event goes to the delegate's didReceivePTPEvent.
    rig.camera->queueEvent(ptpcode::devicePropChanged, {0x5007});
    rig.queue.advance(std::chrono::milliseconds(100));
    rig.queue.runAll();
    EXPECT_EQ(rig.delegate->delegateEvents, std::vector<std::uint16_t>{ptpcode::devicePropChanged});

    // Once a handler is set, events go to it instead of the delegate, which is why the delegate's
    // count stays at 1 below.
    rig.device->setPtpEventHandler([&handled](std::span<const std::byte> event) {
        handled.push_back(readPTPContainerHeader(event)->code);
    });
    rig.camera->queueEvent(ptpcode::devicePropChanged, {0x5005});
    rig.camera->queueEvent(ptpcode::captureComplete, {3});
    // Read after the next transaction, then polled again: still each event once.
    rig.device->requestSendPTPCommand(commandContainer(ptpcode::getStorageIDs), std::nullopt, {});
    rig.queue.runAll();
    rig.queue.advance(std::chrono::milliseconds(500));
    rig.queue.runAll();
    EXPECT_EQ(handled,
              (std::vector<std::uint16_t>{ptpcode::devicePropChanged, ptpcode::captureComplete}));
    EXPECT_EQ(rig.delegate->delegateEvents.size(), 1u);
}

TEST(ICCameraDevice, AnnouncesCapturedObjectsWithSafeNames)
{
    DeviceRig rig;
    rig.open();
    // The first name loses its folders and its "..", becoming DSC_0007.JPG; the second holds a
    // newline, is refused, and is named from its handle instead, which the expected "IMG_00000002"
    // shows to be 2.
    rig.camera->setCaptureFiles(
        {{"DCIM/100SIM/../DSC_0007.JPG", 0x3801, SimulatedCamera::sampleJpeg(), {}},
         {"bad\nname.NEF", 0x3000, {std::byte{1}}, {}}});
    // Starts engaged, so EXPECT_FALSE below shows the completion ran and cleared it.
    std::optional<ICError> captureError{ICError{}};
    rig.device->requestTakePicture([&](std::optional<ICError> error) { captureError = error; });
    rig.queue.runAll();
    EXPECT_FALSE(captureError);
    ASSERT_EQ(rig.delegate->items.size(), 2u);
    const auto *file = dynamic_cast<ICCameraFile *>(rig.delegate->items[0].get());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->name(), "DSC_0007.JPG");
    EXPECT_EQ(file->fileSize(), SimulatedCamera::sampleJpeg().size());
    EXPECT_EQ(rig.delegate->items[1]->name(), "IMG_00000002");
}

// ObjectInfo's capture date is handed on as the camera wrote it; a dataset that ends in it or
// before it still names a usable file, without a date.
TEST(ICCameraDevice, ReadsTheCaptureDateOfObjectInfoWhereTheCameraGaveOne)
{
    // Builds a simulated ObjectInfo dataset for one file whose capture date is the given string.
    const auto dataset = [](std::string date) {
        return SimulatedCamera::objectInfoDataset(
            {"DSC_0007.NEF", 0x3000, {std::byte{1}}, {}, std::move(date)});
    };
    const auto full = dataset("20261214T221503.7");
    // With every string after the name empty, each is a single zero length byte, so 3 bytes before
    // the end is where the name stops; in full, the date begins there.
    const auto nameEnds = dataset("").size() - 3; // the empty dates and keywords follow the name
    struct Case
    {
        const char *name;
        std::vector<std::byte> bytes;
        std::string expected;
    };
    // Cutting at nameEnds + 9 leaves the date's length byte and part of its characters; every case
    // must still name the file, and only a whole date is kept.
    const Case cases[] = {
        {"with a date", full, "20261214T221503.7"},
        {"with none", dataset(""), ""},
        {"cut in the middle of the date", {full.begin(), full.begin() + long(nameEnds) + 9}, ""},
        {"cut after the name", {full.begin(), full.begin() + long(nameEnds)}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto summary = readObjectInfoSummary(c.bytes);
        ASSERT_TRUE(summary);
        EXPECT_EQ(summary->filename, "DSC_0007.NEF");
        EXPECT_EQ(summary->captureDate, c.expected);
    }

    DeviceRig rig;
    rig.open();
    rig.camera->setCaptureFiles(
        {{"DSC_0008.JPG", 0x3801, SimulatedCamera::sampleJpeg(), {}, "20261214T221503"}});
    rig.device->requestTakePicture([](std::optional<ICError>) {});
    rig.queue.runAll();
    ASSERT_EQ(rig.delegate->items.size(), 1u);
    const auto *file = dynamic_cast<ICCameraFile *>(rig.delegate->items[0].get());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->captureDate(), "20261214T221503");
}

// The interrupt pipe and a vendor's poll each report every object once. A report that answers an
// earlier one from the other way is its twin; any other report is a new object, under whatever
// handle: cameras that keep the picture in memory reuse one handle for every capture.
TEST(ICCameraDevice, PairsTwinReportsAndTakesEveryOtherReportForANewObject)
{
    // One handle for every capture, as a camera that keeps the picture in memory gives.
    constexpr std::uint32_t memoryHandle = 0xFFFF0001;
    DeviceRig rig;
    rig.open();
    rig.camera->setCaptureHandle(memoryHandle);
    // Counts GetObjectInfo operations the camera received; each report taken as a new object costs
    // one read.
    const auto objectInfoReads = [&] {
        return std::ranges::count(rig.camera->receivedOperations(), ptpcode::getObjectInfo);
    };
    const auto takePicture = [&] {
        rig.device->requestTakePicture();
        rig.queue.runAll();
    };

    takePicture();
    takePicture();
    // Both captures come from the interrupt pipe under the same handle; reports from the same way
    // are never twins, so each is a new object.
    EXPECT_EQ(rig.delegate->items.size(), 2u) << "the second picture is new, not a twin";

    // The poll's twins of both pictures, however late: no look at the camera, no report.
    rig.device->requestAddedObject(memoryHandle);
    rig.device->requestAddedObject(memoryHandle);
    rig.queue.runAll();
    EXPECT_EQ(rig.delegate->items.size(), 2u);
    EXPECT_EQ(objectInfoReads(), 2);

    // The poll first, the interrupt pipe's twin after it.
    rig.camera->addObject({"DSC_0003.JPG", 0x3801, SimulatedCamera::sampleJpeg(), {}});
    // The poll reports first this time, so this report looks at the camera and adds the new
    // object.
    rig.device->requestAddedObject(memoryHandle);
    rig.queue.runAll();
    ASSERT_EQ(rig.delegate->items.size(), 3u);
    EXPECT_EQ(rig.delegate->items[2]->name(), "DSC_0003.JPG");
    // The interrupt pipe's report answers the poll's earlier one, so it is paired as a twin and
    // adds nothing; pollEvents reads it without waiting for the timer.
    rig.camera->queueEvent(ptpcode::objectAdded, {memoryHandle});
    rig.device->pollEvents();
    rig.queue.runAll();
    EXPECT_EQ(rig.delegate->items.size(), 3u);

    // A poll's report of an object long gone (its twin forgotten) is dropped without a word.
    rig.device->requestAddedObject(77);
    rig.queue.runAll();
    EXPECT_EQ(rig.delegate->items.size(), 3u);
    for (const auto &line : rig.delegate->log)
        EXPECT_FALSE(line.starts_with("error")) << line;
}

TEST(ICCameraDevice, ReportsARefusedCapture)
{
    DeviceRig rig;
    rig.open();
    // The camera answers the next InitiateCapture with generalError; the device reports
    // commandRejected and announces no item.
    rig.camera->answerNextWith(ptpcode::initiateCapture, ptpcode::generalError);
    std::optional<ICError> captureError;
    rig.device->requestTakePicture([&](std::optional<ICError> error) { captureError = error; });
    rig.queue.runAll();
    ASSERT_TRUE(captureError);
    EXPECT_EQ(captureError->code, ICErrorCode::commandRejected);
    EXPECT_TRUE(rig.delegate->items.empty());
}

// An operation that waits out a busy camera is sent again after pauses of 0.1, 0.2, 0.4, 0.8 and
// then 1 s, for as long as the limit allows; what is asked after it waits behind it, in order; a
// busy answer to an operation that does not wait is its completion's.
TEST(ICCameraDevice, WaitsOutABusyCameraInOrder)
{
    struct Case
    {
        const char *name;
        ICBusyWait mode;
        std::chrono::milliseconds busy, limit;
        std::size_t sends;
        std::uint16_t answer;
        bool gaveUp;
    };
    // Worked times for pauses of 0.1, 0.2, 0.4, 0.8, 1, 1 s: sends at 0, 0.1, 0.3, 0.7, 1.5, 2.5
    // and 3.5 s. Busy for 3 s, the seventh send at 3.5 s is answered, waited 3500 ms. With a 2.5 s
    // limit the sixth send at 2.5 s is the last, six sends, waited equals the limit. In answer
    // mode the one busy response goes to the completion.
    const Case cases[] = {
        {"busy for 3 s", ICBusyWait::waitOut, std::chrono::milliseconds(3000),
         std::chrono::milliseconds(60000), 7, ptpcode::ok, false},
        {"busy for longer than the limit", ICBusyWait::waitOut, std::chrono::milliseconds(60000),
         std::chrono::milliseconds(2500), 6, ptpcode::deviceBusy, true},
        {"an operation that does not wait", ICBusyWait::answer, std::chrono::milliseconds(3000),
         std::chrono::milliseconds(60000), 1, ptpcode::deviceBusy, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DeviceRig rig;
        rig.open();
        // The camera measures its busy spell on the queue's clock, so advancing the ManualQueue is
        // what ends it.
        rig.camera->setClock([&queue = rig.queue] { return queue.now(); });
        rig.device->setBusyWaitLimit(c.limit);
        rig.camera->setBusySpell({c.busy, ptpcode::getDevicePropValue, std::nullopt});
        std::vector<std::string> order;
        std::uint16_t answer = 0;
        rig.device->requestSendPTPCommand(
            commandContainer(ptpcode::getDevicePropValue, {ptpcode::batteryLevel}), std::nullopt,
            [&](auto, std::optional<std::vector<std::byte>> response, auto) {
                order.push_back("busy operation");
                answer = response ? readLittleEndian16(*response, 6) : 0;
            },
            c.mode);
        rig.device->requestSendPTPCommand(commandContainer(ptpcode::getStorageIDs), std::nullopt,
                                          [&](auto, auto, auto) { order.push_back("next"); });
        rig.queue.runAll();
        // 100 ticks of 100 ms run 10 s of simulated time, past every spell and limit above.
        for (int tick = 0; tick < 100; ++tick) {
            rig.queue.advance(std::chrono::milliseconds(100));
            rig.queue.runAll();
        }
        EXPECT_EQ(order, (std::vector<std::string>{"busy operation", "next"}));
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(std::ranges::count(rig.camera->receivedOperations(), ptpcode::getDevicePropValue) -
                      1, // the battery level read when the session opened
                  static_cast<std::ptrdiff_t>(c.sends));
        if (c.mode == ICBusyWait::answer) {
            EXPECT_TRUE(rig.delegate->spells.empty());
            continue;
        }
        // With waitOut the delegate hears two spells: the start (over false) and the end, with
        // whether it gave up and how long it waited.
        ASSERT_EQ(rig.delegate->spells.size(), 2u);
        EXPECT_FALSE(rig.delegate->spells[0].over);
        EXPECT_TRUE(rig.delegate->spells[1].over);
        EXPECT_EQ(rig.delegate->spells[1].gaveUp, c.gaveUp);
        EXPECT_EQ(rig.delegate->spells[1].waited,
                  c.gaveUp ? c.limit : std::chrono::milliseconds(3500));
    }
}

// A bulb's end must not wait: a command asked to go first overtakes the requests still waiting
// for their turn, and an operation the device waits out for a busy camera, from the next turn of
// the loop on. Among themselves the first commands keep their order, and the rest theirs.
TEST(ICCameraDevice, ACommandThatGoesFirstPassesQueuedWorkAndABusyWait)
{
    struct Case
    {
        const char *name;
        /// The operation the camera answers busy (for 30 s); none: not busy.
        std::optional<std::uint16_t> busy;
        /// What ran before the camera was ready again.
        std::vector<std::string> expected;
    };
    // Traces: not busy, the delete completes at the first runAll, then the two firsts pass the
    // seven queued reads. A busy delete is waiting for its pause, and the firsts pass it and the
    // reads, which stay behind it. If the first command itself is busy, it waits out the camera
    // and the second first and the reads wait behind it, so only the delete, done earlier, has
    // run.
    const Case cases[] = {
        {"seven reads queued before it",
         std::nullopt,
         {"delete", "first", "first again", "read 1", "read 2", "read 3", "read 4", "read 5",
          "read 6", "read 7"}},
        {"a delete waited out for a busy camera", ptpcode::deleteObject, {"first", "first again"}},
        {"itself waited out for a busy camera: the rest waits behind it",
         ptpcode::getStorageIDs,
         {"delete"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DeviceRig rig;
        rig.open();
        rig.camera->setClock([&queue = rig.queue] { return queue.now(); });
        std::vector<std::string> order;
        const auto record = [&order](std::string name) {
            return [&order, name](auto, auto, auto) { order.push_back(name); };
        };
        if (c.busy)
            rig.camera->setBusySpell({std::chrono::seconds(30), c.busy, std::nullopt});
        rig.device->requestSendPTPCommand(commandContainer(ptpcode::deleteObject, {7}),
                                          std::nullopt, record("delete"), ICBusyWait::waitOut);
        rig.queue.runAll(); // a busy delete now waits for its pause
        for (int read = 1; read <= 7; ++read)
            rig.device->requestSendPTPCommand(
                commandContainer(ptpcode::getDevicePropDesc, {0x5007}), std::nullopt,
                record("read " + std::to_string(read)));
        rig.device->requestSendPTPCommand(commandContainer(ptpcode::getStorageIDs), std::nullopt,
                                          record("first"), ICBusyWait::waitOut,
                                          ICCommandTurn::first);
        rig.device->requestSendPTPCommand(commandContainer(ptpcode::getDeviceInfo), std::nullopt,
                                          record("first again"), ICBusyWait::answer,
                                          ICCommandTurn::first);
        rig.queue.runAll();
        EXPECT_EQ(order, c.expected) << "before the camera is ready again";

        // Once the camera is ready everything has run, each once, in its turn's order.
        for (int tick = 0; tick < 400; ++tick) {
            rig.queue.advance(std::chrono::milliseconds(100));
            rig.queue.runAll();
        }
        std::vector<std::string> firsts, rest;
        // The two groups interleave differently from case to case; only the order within each
        // group is fixed.
        for (const std::string &name : order)
            (name.starts_with("first") ? firsts : rest).push_back(name);
        EXPECT_EQ(firsts, (std::vector<std::string>{"first", "first again"}));
        EXPECT_EQ(rest, (std::vector<std::string>{"delete", "read 1", "read 2", "read 3", "read 4",
                                                  "read 5", "read 6", "read 7"}));
        EXPECT_EQ(rig.camera->transactionIDErrors(), 0u);
    }
}

// A command that depends on an answer (a delete on what a check found) follows it as closely
// as the loop allows: sent conditionally and first, it passes the requests waiting in line, and
// its condition is asked when that turn comes, not when it was requested.
TEST(ICCameraDevice, AConditionalCommandThatGoesFirstIsDecidedAtItsTurn)
{
    // The condition is asked during runAll when the command's turn comes; going first, that turn
    // is before the three queued reads.
    for (const bool wanted : {true, false}) {
        SCOPED_TRACE(wanted ? "still wanted at its turn" : "withdrawn at its turn");
        DeviceRig rig;
        rig.open();
        std::vector<std::string> order;
        const auto record = [&order](std::string name) {
            return [&order, name](auto, auto, std::optional<ICError> error) {
                order.push_back(error ? name + " withdrawn" : name);
            };
        };
        for (int read = 1; read <= 3; ++read)
            rig.device->requestSendPTPCommand(
                commandContainer(ptpcode::getDevicePropDesc, {0x5007}), std::nullopt,
                record("read " + std::to_string(read)));
        // Withdrawn, the command's completion still runs, with an error, and no DeleteObject
        // reaches the camera.
        rig.device->requestSendPTPCommandIf(
            [&] {
                order.push_back("asked");
                return wanted;
            },
            commandContainer(ptpcode::deleteObject, {7}), std::nullopt, record("delete"),
            ICBusyWait::answer, ICCommandTurn::first);
        EXPECT_TRUE(order.empty()) << "nothing is decided before its turn";
        rig.queue.runAll();
        const std::vector<std::string> expected{"asked", wanted ? "delete" : "delete withdrawn",
                                                "read 1", "read 2", "read 3"};
        EXPECT_EQ(order, expected);
        EXPECT_EQ(std::ranges::count(rig.camera->receivedOperations(), ptpcode::deleteObject),
                  wanted ? 1 : 0);
    }
}

// A camera just switched on answers OpenSession busy: it is asked again after the same growing
// pauses as a capture, within the connect's limit, and whatever was requested meanwhile waits
// behind the open. Past the limit the open fails as busy, and a later request opens it.
TEST(ICCameraDevice, OpensTheSessionOfACameraBusyWhileConnecting)
{
    struct Case
    {
        const char *name;
        std::chrono::milliseconds busy;
        std::vector<std::string> log;
        std::chrono::milliseconds waited;
        bool gaveUp;
    };
    // Busy for 3 s, OpenSession is sent at 0, 0.1, 0.3, 0.7, 1.5, 2.5 and 3.5 s, seven sends,
    // waited 3500 ms. Busy for 45 s, the connect's limit of 30 s is reached first, the open fails
    // as deviceBusy and the command queued behind it fails too.
    const Case cases[] = {
        {"busy for 3 s", std::chrono::milliseconds(3000), {"open", "ready", "next"},
         std::chrono::milliseconds(3500), false},
        {"busy for longer than the limit", std::chrono::milliseconds(45000),
         {"open failed: the camera stayed busy for 30 s and opened no session; it may still be "
          "starting up or writing to its card",
          "next failed"},
         std::chrono::milliseconds(30000), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DeviceRig rig;
        rig.camera->setClock([&queue = rig.queue] { return queue.now(); });
        rig.camera->setBusySpell({c.busy, ptpcode::openSession, std::nullopt});
        rig.device->requestOpenSession();
        rig.device->requestSendPTPCommand(
            commandContainer(ptpcode::getStorageIDs), std::nullopt,
            [&](auto, auto, std::optional<ICError> error) {
                rig.delegate->log.push_back(error ? "next failed" : "next");
            });
        rig.queue.runAll();
        // 350 ticks of 100 ms run 35 s, past the connect's 30 s limit.
        for (int tick = 0; tick < 350; ++tick) {
            rig.queue.advance(std::chrono::milliseconds(100));
            rig.queue.runAll();
        }
        EXPECT_EQ(rig.delegate->log, c.log);
        EXPECT_EQ(rig.camera->isSessionOpen(), !c.gaveUp);
        if (!c.gaveUp) {
            EXPECT_EQ(std::ranges::count(rig.camera->receivedOperations(), ptpcode::openSession), 7);
        } else {
            EXPECT_EQ(rig.delegate->openError->code, ICErrorCode::deviceBusy);
        }
        ASSERT_EQ(rig.delegate->spells.size(), 2u);
        EXPECT_EQ(rig.delegate->spells[0].operation, ptpcode::openSession);
        EXPECT_FALSE(rig.delegate->spells[0].over);
        EXPECT_TRUE(rig.delegate->spells[1].over);
        EXPECT_EQ(rig.delegate->spells[1].gaveUp, c.gaveUp);
        EXPECT_EQ(rig.delegate->spells[1].waited, c.waited);
        if (!c.gaveUp)
            continue;

        // The camera is ready at 45 s: a new request opens the session.
        for (int tick = 0; tick < 150; ++tick)
            rig.queue.advance(std::chrono::milliseconds(100));
        rig.delegate->log.clear();
        rig.device->requestOpenSession();
        rig.queue.runAll();
        EXPECT_EQ(rig.delegate->log, (std::vector<std::string>{"open", "ready"}));
        EXPECT_TRUE(rig.camera->isSessionOpen());
    }
}

// called shows whether the completion ran at all, which error alone cannot tell.
struct DownloadOutcome
{
    std::optional<ICError> error;
    ICDownloadOptions options;
    bool called = false;
};

// Runs the queue until idle before returning, so the completion, which writes outcome by
// reference, has run while outcome is alive.
DownloadOutcome download(DeviceRig &rig, std::shared_ptr<ICCameraFile> file,
                         ICDownloadOptions options)
{
    DownloadOutcome outcome;
    rig.device->requestDownloadFile(
        std::move(file), std::move(options),
        [&outcome](auto, std::optional<ICError> error, ICDownloadOptions delivered) {
            outcome = {error, delivered, true};
        });
    rig.queue.runAll();
    return outcome;
}

TEST(ICCameraDevice, DownloadsAFileAndDeletesItWhenAsked)
{
    DeviceRig rig;
    rig.open();
    TemporaryFolder folder;
    const auto jpeg = SimulatedCamera::sampleJpeg();
    const std::uint32_t handle = rig.camera->addObject({"DSC_0001.JPG", 0x3801, jpeg, {}});
    auto file = std::make_shared<ICCameraFile>("DSC_0001.JPG", handle, 0x3801, jpeg.size());

    // In these tests the first flag asks to delete the camera's file after the download, and the
    // second lets an existing file of the same name be replaced.
    auto kept = download(rig, file, {false, true, folder.path(), std::nullopt});
    ASSERT_TRUE(kept.called);
    ASSERT_FALSE(kept.error) << kept.error->localizedDescription;
    EXPECT_EQ(kept.options.savedFilename, "DSC_0001.JPG");
    EXPECT_EQ(readFile(folder.path() / "DSC_0001.JPG"), jpeg);
    EXPECT_TRUE(rig.camera->hasObject(handle));

    auto deleted = download(rig, file, {true, true, folder.path(), std::nullopt});
    ASSERT_FALSE(deleted.error);
    EXPECT_FALSE(rig.camera->hasObject(handle));
    struct stat status
    {
    };
    ASSERT_EQ(::stat((folder.path() / "DSC_0001.JPG").c_str(), &status), 0);
    // The saved file may be read and written by its owner alone.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST(ICCameraDevice, NeverWritesThroughALink)
{
    DeviceRig rig;
    rig.open();
    TemporaryFolder folder;
    TemporaryFolder elsewhere;
    const auto victim = elsewhere.path() / "victim";
    std::ofstream(victim) << "keep me";
    // The download's target name is a link to a file outside the folder.
    std::filesystem::create_symlink(victim, folder.path() / "DSC_0001.JPG");
    const std::uint32_t handle =
        rig.camera->addObject({"DSC_0001.JPG", 0x3801, SimulatedCamera::sampleJpeg(), {}});
    auto file = std::make_shared<ICCameraFile>("DSC_0001.JPG", handle, 0x3801, std::nullopt);

    // Without replacing, the name held by the link counts as taken, so the file is saved as
    // DSC_0001-1.JPG.
    auto renamed = download(rig, file, {false, false, folder.path(), std::nullopt});
    ASSERT_FALSE(renamed.error);
    EXPECT_EQ(renamed.options.savedFilename, "DSC_0001-1.JPG");
    // Replacing swaps the link itself for a regular file; the file it pointed to keeps its
    // content.
    auto replaced = download(rig, file, {false, true, folder.path(), std::nullopt});
    ASSERT_FALSE(replaced.error);
    EXPECT_EQ(replaced.options.savedFilename, "DSC_0001.JPG");
    EXPECT_FALSE(std::filesystem::is_symlink(folder.path() / "DSC_0001.JPG"));
    std::ifstream in(victim);
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, "keep me");

    // A download folder that is itself a link is refused.
    std::filesystem::create_directory_symlink(elsewhere.path(), folder.path() / "linked");
    auto throughLink = download(rig, file, {false, true, folder.path() / "linked", std::nullopt});
    ASSERT_TRUE(throughLink.error);
    EXPECT_EQ(throughLink.error->code, ICErrorCode::fileSystemError);
    EXPECT_TRUE(throughLink.error->cause) << "the system's error goes with it, for the words";
}

// A download folder's ledger notes each download before its file is made, so that a start
// after a kill knows it. Where the disk refuses that note, or takes only its first bytes, the
// download is refused as a full temporary folder refuses it, with the disk's cause; the camera
// keeps its file, and the ledger is as it was, so the next download is noted and read whole.
// The limit on file sizes refuses the note alone: the picture is shorter than the ledger already
// is, so a download begun without its note would be written whole and kept.
TEST(ICCameraDevice, ADownloadItsFolderCannotNoteIsRefusedAsAFullTemporaryFolderRefusesIt)
{
    DeviceRig rig;
    rig.open();
    TemporaryFolder temporary;
    const auto folder = makeDownloadFolder(temporary.path());
    ASSERT_TRUE(folder);
    const auto ledgerPath = *folder / downloadLedgerName;
    const auto ledgerBefore = readFile(ledgerPath);
    auto jpeg = SimulatedCamera::sampleJpeg();
    // Cut to 16 bytes, so the picture fits under the size limit set below and only the ledger's
    // growth goes past it.
    jpeg.resize(16);
    ASSERT_LT(jpeg.size(), ledgerBefore.size()) << "the limit leaves room for the picture";
    const std::uint32_t handle = rig.camera->addObject({"DSC_0001.JPG", 0x3801, jpeg, {}});
    auto file = std::make_shared<ICCameraFile>("DSC_0001.JPG", handle, 0x3801, jpeg.size());
    const DownloadPlace place{temporary.path() / "Documents" / "Night", "m42", 3, true};
    const auto inFolder = [&] {
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(*folder))
            names.push_back(entry.path().filename().string());
        return names;
    };

    for (const auto &[name, room] :
         {std::pair{"no room for the note", std::size_t{0}},
          std::pair{"room for its first bytes", std::size_t{24}}}) {
        SCOPED_TRACE(name);
        DownloadOutcome refused;
        {
            // The limit is ledger size plus room, so the ledger can grow by room bytes at most; it
            // is scoped to this block, so the download after the loop runs without it.
            const test::FileSizeLimit full(ledgerBefore.size() + room);
            ASSERT_TRUE(full.set());
            refused = download(rig, file, {true, true, *folder, std::nullopt, place});
        }
        ASSERT_TRUE(refused.called);
        ASSERT_TRUE(refused.error);
        EXPECT_EQ(refused.error->code, ICErrorCode::fileSystemError);
        EXPECT_EQ(refused.error->cause, std::errc::file_too_large)
            << refused.error->localizedDescription;
        EXPECT_FALSE(refused.options.savedFilename);
        EXPECT_TRUE(rig.camera->hasObject(handle)) << "the camera keeps what was not downloaded";
        EXPECT_EQ(readFile(ledgerPath), ledgerBefore) << "nothing of the note is left";
        // Only the ledger remains: no picture, no partial file.
        EXPECT_EQ(inFolder(), std::vector<std::string>{std::string(downloadLedgerName)});
    }

    // Room again: noted, downloaded, and read back as one whole download.
    const auto kept = download(rig, file, {true, true, *folder, std::nullopt, place});
    ASSERT_FALSE(kept.error) << kept.error->localizedDescription;
    EXPECT_FALSE(rig.camera->hasObject(handle));
    // readDownloadLedger reads through a directory descriptor; O_DIRECTORY makes the open fail if
    // the path is not a directory.
    const int open = ::open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const auto ledger = readDownloadLedger(open);
    ::close(open);
    ASSERT_TRUE(ledger);
    ASSERT_EQ(ledger->downloads.size(), 1u);
    EXPECT_EQ(ledger->downloads[0].name, "DSC_0001.JPG");
    EXPECT_EQ(ledger->downloads[0].declaredSize, jpeg.size());
    EXPECT_EQ(ledger->downloads[0].place, place);
    EXPECT_EQ(ledger->downloads[0].whole, "DSC_0001.JPG");
    struct stat status{};
    ASSERT_EQ(::stat((*folder / "DSC_0001.JPG").c_str(), &status), 0);
    // The ledger's file number is the saved file's inode number.
    EXPECT_EQ(ledger->downloads[0].fileNumber, static_cast<std::uint64_t>(status.st_ino))
        << "the note numbers the very file";
}

TEST(ICCameraDevice, FailsDownloadsThatDoNotArriveWhole)
{
    struct Case
    {
        const char *name;
        std::function<void(DeviceRig &)> inject;
        std::optional<std::uint64_t> declaredSize;
        ICErrorCode expected;
    };
    const auto jpeg = SimulatedCamera::sampleJpeg();
    // Each case fails a different step, the response, the data length or the answer's arrival,
    // while the download asks to delete the camera's file.
    const Case cases[] = {
        {"camera refuses the object",
         [](DeviceRig &rig) {
             rig.camera->answerNextWith(ptpcode::getObject, ptpcode::generalError);
         },
         jpeg.size(), ICErrorCode::downloadFailed},
        {"object shorter than declared",
         [](DeviceRig &rig) { rig.camera->truncateNextData(ptpcode::getObject, 100); }, jpeg.size(),
         ICErrorCode::downloadFailed},
        {"response lost",
         [](DeviceRig &rig) { rig.usb->pipes()->dropResponseTo(ptpcode::getObject); }, jpeg.size(),
         ICErrorCode::timeout},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DeviceRig rig;
        rig.open();
        TemporaryFolder folder;
        const std::uint32_t handle = rig.camera->addObject({"DSC_0001.JPG", 0x3801, jpeg, {}});
        c.inject(rig);
        auto outcome = download(
            rig, std::make_shared<ICCameraFile>("DSC_0001.JPG", handle, 0x3801, c.declaredSize),
            {true, true, folder.path(), std::nullopt});
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->code, c.expected);
        EXPECT_FALSE(outcome.options.savedFilename);
        EXPECT_TRUE(std::filesystem::is_empty(folder.path()))
            << "no partial file is left, under the camera's name or the one that says so";
        EXPECT_TRUE(rig.camera->hasObject(handle))
            << "a failed download is not deleted on the camera";
    }
}

TEST(ICCameraDevice, RemovalMidTransferFailsEverythingPending)
{
    DeviceRig rig(64);
    rig.open();
    TemporaryFolder folder;
    // 20000 bytes against an unplug after 4096 bulk-in bytes and 64-byte packets: the object is
    // cut well inside its transfer.
    std::vector<std::byte> big(20000, std::byte{0x5a});
    const std::uint32_t handle = rig.camera->addObject({"BIG.NEF", 0x3000, big, {}});
    rig.usb->pipes()->unplugAfterBulkInBytes(4096);

    DownloadOutcome outcome;
    rig.device->requestDownloadFile(
        std::make_shared<ICCameraFile>("BIG.NEF", handle, 0x3000, big.size()),
        {false, true, folder.path(), std::nullopt},
        [&](auto, std::optional<ICError> error, ICDownloadOptions options) {
            outcome = {error, options, true};
        });
    std::vector<ICErrorCode> later;
    // Two commands waiting behind the download; each must fail with deviceRemoved and no response.
    for (int i = 0; i < 2; ++i)
        rig.device->requestSendPTPCommand(
            commandContainer(ptpcode::getStorageIDs), std::nullopt,
            [&later](auto, auto response, std::optional<ICError> error) {
                EXPECT_FALSE(response);
                later.push_back(error ? error->code : ICErrorCode::timeout);
            });
    rig.queue.runAll();

    ASSERT_TRUE(outcome.called);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code, ICErrorCode::deviceRemoved);
    EXPECT_EQ(later, (std::vector{ICErrorCode::deviceRemoved, ICErrorCode::deviceRemoved}));
    EXPECT_EQ(std::ranges::count(rig.delegate->log, "removed"), 1);
    EXPECT_EQ(rig.delegate->log.back(), "removed") << "the delegate hears of the removal last";
    EXPECT_TRUE(rig.device->isRemoved());
    EXPECT_TRUE(std::filesystem::is_empty(folder.path())) << "no first bytes are left";

    // A second removal must not announce itself again: the count of "removed" stays 1.
    rig.device->handleRemoval();
    rig.queue.runAll();
    EXPECT_EQ(std::ranges::count(rig.delegate->log, "removed"), 1);
}

TEST(ICCameraDevice, ClosesTheSessionAndReleasesTheDevice)
{
    DeviceRig rig;
    rig.open();
    // The delegate hears "close", the camera's session is closed, and the device can open a new
    // one.
    rig.device->requestCloseSession();
    rig.queue.runAll();
    EXPECT_EQ(rig.delegate->log.back(), "close");
    EXPECT_FALSE(rig.camera->isSessionOpen());
    // It can be opened again.
    rig.delegate->log.clear();
    rig.open();
}

// The device loop on a real thread: a late answer holds back the next command and its
// completion, so completions still come in the order the commands were sent.
TEST(ICCameraDevice, CompletesInOrderWhenAnAnswerIsLate)
{
    // A real serial thread instead of the ManualQueue; sync with an empty block returns once work
    // queued before it has run.
    SerialQueue loop("camera loop");
    auto camera = std::make_shared<SimulatedCamera>();
    auto usb = std::make_shared<SimulatedUsbDevice>(
        test::stillImageDescription(0x1234, 0x0002, "SimCam", "2"), camera);
    auto delegate = std::make_shared<RecordingDelegate>();
    auto device = std::make_shared<ICCameraDevice>(usb, borrow(loop));
    device->setDelegate(delegate);
    device->requestOpenSession();
    loop.sync([] {});
    ASSERT_EQ(delegate->log, (std::vector<std::string>{"open", "ready"}));

    // The camera's answer to GetDevicePropDesc is held back until releaseHeldAnswer, so the first
    // command stays unanswered.
    usb->pipes()->holdAnswerTo(ptpcode::getDevicePropDesc);
    std::vector<std::uint16_t> order; // touched only on the loop
    std::promise<void> done;
    device->requestSendPTPCommand(commandContainer(ptpcode::getDevicePropDesc, {0x5007}),
                                  std::nullopt, [&order](auto data, auto, auto error) {
                                      EXPECT_FALSE(error);
                                      EXPECT_TRUE(data);
                                      order.push_back(ptpcode::getDevicePropDesc);
                                  });
    device->requestSendPTPCommand(commandContainer(ptpcode::getStorageIDs), std::nullopt,
                                  [&order, &done](auto, auto, auto error) {
                                      EXPECT_FALSE(error);
                                      order.push_back(ptpcode::getStorageIDs);
                                      done.set_value();
                                  });
    // Blocks the test thread until the answer is held; the camera's last received operation must
    // then be that command, showing the second was not sent.
    usb->pipes()->waitUntilHolding();
    const auto sent = camera->receivedOperations();
    EXPECT_EQ(sent.back(), ptpcode::getDevicePropDesc)
        << "the second command waits for the first answer";
    usb->pipes()->releaseHeldAnswer();
    // done is set in the second completion; the check then runs on the loop, the only thread that
    // touches order.
    done.get_future().wait();
    loop.sync([&] {
        EXPECT_EQ(order,
                  (std::vector<std::uint16_t>{ptpcode::getDevicePropDesc, ptpcode::getStorageIDs}));
    });
}

} // namespace
} // namespace orbiscribe
