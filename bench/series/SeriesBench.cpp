// Runs a long exposure series through the whole road a frame takes (the simulated USB camera,
// the PTP layer, the PTP-backed camera, the series loop and the file writer) under these kinds of
// fault, one run each:
//   transport:   1 % of the downloads fail (stalls, dropped responses, short reads);
//   local-write: once, a download cannot be written to the local temporary folder (the file
//                size limit of the process, as a full or failing disk would);
//   full-disk:   the Documents folder is full after a tenth of the frames (its writes fail as
//                the writer makes them, beneath the folder it holds open for the series);
//   reused-handle: the camera keeps each picture in memory under one object handle, which every
//                capture reuses while the frame before it may still wait for its save;
//   save-once:   one call of a save fails with an I/O error a tenth of the way in, one run for
//                each call (write, fsync, close, rename, folder fsync): the frame is tried again
//                and the series goes on to its end, every frame saved;
//   save-always: the same call fails from then on: the series still runs to its end, and every
//                frame not saved waits on the camera's card or held by the program;
//   disk-full-once: one write a tenth of the way in answers ENOSPC (a disk another program
//                fills for a moment);
//   <cause>-always: a save fails with one cause from a tenth of the way in on, for each cause
//                that repeats (disk-full, quota, folder-gone, not-a-folder, read-only, too-big,
//                name-too-long, outside-documents, name-taken: a file system that answers
//                every name "taken");
//   reused-handle+<save fault>: each save fault above with the reused-handle camera, whose
//                card no longer holds a frame once the next is taken.
//   one-handle:  a Sony body, which hands every shot over under one fixed handle and keeps
//                nothing of it once downloaded: the program alone holds each frame (no card
//                copy); one-handle+<save fault> as for the reused handle;
//   one-handle+raw-jpeg: the Sony body set to raw+JPEG, no fault: every shot's two files
//                (named image.arw and image.jpeg for every shot) come one after the other
//                under the one handle, each pair saved under its frame's number; then the same
//                body (raw first, then JPEG first) with the held frames' folder syncing 40 to
//                100 ms slower, in a process of its own killed (SIGKILL) at 6 spread moments each:
//                every file the camera handed over is counted saved (once, or twice) or lost;
//   slow-disk:   20 ms frames, and every fsync of a save 40 ms slower (a slow disk at every
//                frame, never one long wait): also one-handle+slow-disk and
//                reused-handle+slow-disk. The rows say how fast the series went and whether
//                the screen said the disk holds it back;
//   kills:       one-handle+slow-disk in a process of its own, killed (SIGKILL) at spread
//                moments, 8 times: the next start saves what was held, and each frame the
//                camera took is counted saved (once, or twice), left in the camera's download
//                folder (the one download a kill can cut), or lost; then the raw+JPEG kill runs.
//   unanswered:  a tenth of the way in, the camera takes a timed frame and never answers it;
//   late-file:   a tenth of the way in, the camera sends a frame's file only after the frame
//                was given up (the next frame is under way by then);
//   late-after-later: the same, but the file comes only after the next frame's picture, while a
//                further frame is under way;
//   undated-unanswered: as unanswered, with a camera that dates none of its pictures and
//                sends each 20 s frame's file once its exposure is over;
//   busy:        the camera answers every operation DeviceBusy for 30 s after frame 1's
//                download, and again after the download of every tenth of the frames (a large
//                raw written to its card, its buffer full): every frame is taken, saved under its
//                own number and deleted from the card.
// Unless said otherwise the camera dates each picture (ObjectInfo's capture date) by a clock
// hours off ours.
// For each it checks that the series ends, that no frame is saved twice, and counts the frames
// saved, still on the camera's card, held by the program (in its private folder, or in memory),
// lost (taken by the camera, but none of these) and mislabelled (saved under another frame's
// number). What the program held is then saved as at the program's next start, the faults
// lifted, and counted as recovered.
//
//     orbiscribe-series-bench [--frames N] [--fault-at N] [--failure-percent P] [--seed S]
//                             [--faults transport|local-write|full-disk|reused-handle|
//                                       save-once|save-always|disk-full-once|causes|
//                                       unanswered|late-file|late-after-later|
//                                       undated-unanswered|busy|
//                                       one-handle|raw-jpeg|slow-disk|kills|all|bulb]
// --faults bulb: bulb series of a Nikon body instead, printing how long each bulb was open
// against the time asked (BulbLengths.cpp).
// --fault-at: the frame (or save call) the save faults begin at; a tenth of the frames when
// not given. --faults matches a run's name or its first word (reused-handle+... included in
// reused-handle).
#include "BulbLengths.h"
#include "FolderFiles.h"
#include "camera/AnyCamera.h"
#include "common/BenchOptions.h"
#include "fixtures/common/TemporaryFolder.h"
#include "fixtures/simcamera/SimulatedUsbDevice.h"
#include "fixtures/simcamera/UsbCameraRig.h"
#include "fixtures/simcamera/SonyPersonality.h"
#include "foundation/Logger.h"
#include "library/AppleFileWriter.h"
#include "library/FileManager.h"
#include "library/FileWriter.h"
#include "library/FileWriterError.h"
#include "library/HeldFrames.h"
#include "library/HeldFramesSaved.h"
#include "library/detail/FileOperations.h"
#include "platform/application/Application.h"
#include "platform/dispatch/OperationQueue.h"
#include "shooting/DefaultCameraBehavior.h"
#include "shooting/FrameNames.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>

using namespace orbiscribe;

namespace {

constexpr std::uint16_t getObject = 0x1009;
constexpr std::uint16_t initiateCapture = 0x100E;

class QuietLogger final : public Logger
{
public:
    void error(const std::string &message) override { count(errors, message); }
    void warning(const std::string &message) override { count(warnings, message); }
    void debug(const std::string &) override {}

    std::atomic<int> errors{0};
    std::atomic<int> warnings{0};

private:
    void count(std::atomic<int> &counter, const std::string &message)
    {
        ++counter;
        if (std::getenv("ORBISCRIBE_BENCH_VERBOSE"))
            std::fprintf(stderr, "%s\n", message.c_str());
    }
};

class BenchApplication final : public Application
{
public:
    bool isIdleTimerDisabled() const override { return disabled; }
    void setIdleTimerDisabled(bool value) override { disabled = value; }
    bool disabled = false;
};

struct Options
{
    std::uint64_t frames = 1000;
    /// The save call that fails first; 0: a tenth of the frames.
    std::uint64_t faultAt = 0;
    double failurePercent = 1.0;
    unsigned seed = 20240621;
    std::string faults = "all";
};

enum class FaultKind {
    transport,
    localWrite,
    fullDisk,
    reusedHandle,
    saveOnce,
    saveAlways,
    unanswered,
    lateFile,
    /// The late file comes only after the next frame's picture.
    lateAfterLater,
    undatedUnanswered,
    busy,
    oneHandle,
    slowDisk,
    /// No fault: every shot is a raw and a JPEG.
    rawJpeg
};

/// The camera of a run.
enum class Body {
    /// Keeps each picture on its card under a handle of its own.
    card,
    /// Keeps each picture in memory under one object handle, which every capture reuses.
    reusedHandle,
    /// A Sony body: hands every shot over under one fixed handle, keeping nothing of it.
    oneHandle
};

// The handle of a picture kept in the camera's memory.
constexpr std::uint32_t memoryHandle = 0xFFFF0001;

const char *nameOf(FaultKind kind)
{
    switch (kind) {
    case FaultKind::transport:
        return "transport";
    case FaultKind::localWrite:
        return "local-write";
    case FaultKind::fullDisk:
        return "full-disk";
    case FaultKind::reusedHandle:
        return "reused-handle";
    case FaultKind::saveOnce:
        return "save-once";
    case FaultKind::saveAlways:
        return "save-always";
    case FaultKind::unanswered:
        return "unanswered";
    case FaultKind::lateFile:
        return "late-file";
    case FaultKind::lateAfterLater:
        return "late-after-later";
    case FaultKind::undatedUnanswered:
        return "undated-unanswered";
    case FaultKind::busy:
        return "busy";
    case FaultKind::oneHandle:
        return "one-handle";
    case FaultKind::slowDisk:
        return "slow-disk";
    case FaultKind::rawJpeg:
        return "raw-jpeg";
    }
    return "?";
}

using detail::FileCall;

const char *nameOf(FileCall call)
{
    switch (call) {
    case FileCall::openBeneath:
        return "open-beneath";
    case FileCall::create:
        return "create";
    case FileCall::write:
        return "write";
    case FileCall::fsync:
        return "fsync";
    case FileCall::close:
        return "close";
    case FileCall::rename:
        return "rename";
    case FileCall::link:
        return "link";
    case FileCall::folderSync:
        return "folder-fsync";
    case FileCall::list:
        return "list";
    case FileCall::lockWait:
        return "lock-wait";
    }
    return "?";
}

/// A cause a save fails with, from the fault point on (or once), at one call.
struct SaveCause
{
    const char *name;
    FileCall call;
    std::error_code error;
};

/// One run: the kind of fault, and for the save faults the call that fails and why.
struct BenchRun
{
    FaultKind kind;
    FileCall call = FileCall::write;
    /// For save-once and save-always: the cause, when not an I/O error.
    std::optional<SaveCause> cause;
    /// The camera the fault comes with.
    Body with = Body::card;
    /// Raw+JPEG shots send the JPEG first.
    bool jpegFirst = false;
    /// The program's private folder of held frames lies on a slow disk: each of its syncs takes
    /// 40 to 100 ms more.
    bool slowHeldFolder = false;

    bool savesFail() const { return kind == FaultKind::saveOnce || kind == FaultKind::saveAlways; }
    /// The files of each shot: a raw and a JPEG, or one picture.
    std::uint64_t filesPerShot() const { return kind == FaultKind::rawJpeg ? 2 : 1; }
    Body body() const
    {
        if (kind == FaultKind::reusedHandle)
            return Body::reusedHandle;
        if (kind == FaultKind::oneHandle)
            return Body::oneHandle;
        return with;
    }

    std::string name() const
    {
        std::string text = with == Body::reusedHandle ? "reused-handle+"
                           : with == Body::oneHandle  ? "one-handle+"
                                                      : "";
        if (cause)
            return text + cause->name + (kind == FaultKind::saveOnce ? "-once" : "-always");
        if (!savesFail())
            return text + nameOf(kind);
        return text + nameOf(kind) + " " + nameOf(call);
    }
};

/// The causes that meet the next attempt, and the next frame, again.
std::vector<SaveCause> repeatingCauses()
{
    const auto posix = [](int value) { return std::error_code(value, std::generic_category()); };
    return {{"disk-full", FileCall::write, posix(ENOSPC)},
            {"quota", FileCall::write, posix(EDQUOT)},
            {"folder-gone", FileCall::create, posix(ENOENT)},
            {"not-a-folder", FileCall::create, posix(ENOTDIR)},
            {"read-only", FileCall::create, posix(EROFS)},
            {"too-big", FileCall::write, posix(EFBIG)},
            {"name-too-long", FileCall::create, posix(ENAMETOOLONG)},
            // The folder's way leaves Documents (answered as outside of it).
            {"outside-documents", FileCall::openBeneath, posix(EXDEV)},
            {"name-taken", FileCall::rename, posix(EEXIST)}};
}

Options parse(int argc, char **argv)
{
    const auto given = bench::options(argc, argv, 1);
    const auto value = [&](const char *name) {
        const auto found = given.find(name);
        return found == given.end() ? nullptr : found->second.c_str();
    };
    Options options;
    if (const char *frames = value("--frames"))
        options.frames = std::strtoull(frames, nullptr, 10);
    if (const char *at = value("--fault-at"))
        options.faultAt = std::strtoull(at, nullptr, 10);
    if (const char *percent = value("--failure-percent"))
        options.failurePercent = std::strtod(percent, nullptr);
    if (const char *seed = value("--seed"))
        options.seed = static_cast<unsigned>(std::strtoul(seed, nullptr, 10));
    if (const char *faults = value("--faults"))
        options.faults = faults;
    return options;
}

/// The tag behind the JPEG of frame `index`, and behind its raw.
std::string frameTag(std::uint64_t index)
{
    return "FRAME" + std::to_string(index) + ".";
}
std::string rawTag(std::uint64_t index)
{
    return frameTag(index) + "RAW";
}

/// The picture of frame `index`: the simulated camera's JPEG with the frame's own tag behind
/// it, so that each file on disk names the frame it came from.
std::vector<std::byte> framePicture(std::uint64_t index)
{
    auto bytes = test::SimulatedCamera::sampleJpeg();
    for (const char c : frameTag(index))
        bytes.push_back(static_cast<std::byte>(c));
    return bytes;
}

/// The raw of frame `index`, tagged alike.
std::vector<std::byte> frameRaw(std::uint64_t index)
{
    auto bytes = test::SimulatedCamera::sampleRaw();
    for (const char c : rawTag(index))
        bytes.push_back(static_cast<std::byte>(c));
    return bytes;
}

std::string tagOf(const std::vector<std::byte> &bytes)
{
    const std::string text(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    const auto at = text.rfind("FRAME");
    return at == std::string::npos ? std::string() : text.substr(at);
}

/// Gives every capture a picture of its own, tagged with its frame number and dated by the
/// camera's clock, which is hours off ours as many are (nobody set it since the battery went).
class TaggedCaptures final : public test::SimulatedPersonality
{
public:
    explicit TaggedCaptures(DateOracle cameraClock)
        : cameraClock_(std::move(cameraClock))
    {}

    std::optional<test::SimulatedReply> handle(test::SimulatedCamera &camera,
                                               const test::SimulatedCommand &command) override
    {
        if (command.code == initiateCapture) {
            ++captures;
            if (beforeCapture)
                beforeCapture(captures);
            const std::string date =
                dated ? test::SimulatedCamera::dateText(cameraClock_() - std::chrono::hours(5) -
                                                        std::chrono::seconds(757))
                      : std::string();
            camera.setCaptureFiles({{"DCIM/100SIM/DSC_" + std::to_string(captures) + ".JPG",
                                     0x3801,
                                     framePicture(captures),
                                     {},
                                     date}});
            if (captures == heldBack) {
                // Accepted, but the file is not stored until the bench says so (or never).
                camera.endNextCaptureWithoutObject(std::nullopt);
                held = captures;
                heldDate = date;
            } else if (exposureSeconds > 0) {
                due.push_back(cameraClock_() + std::chrono::duration_cast<
                                                   std::chrono::system_clock::duration>(
                                                   std::chrono::duration<double>(exposureSeconds)));
            }
        }
        return std::nullopt;
    }

    std::uint64_t captures = 0;
    /// The capture whose file the camera holds back; 0: none.
    std::uint64_t heldBack = 0;
    std::uint64_t held = 0;
    /// The camera's date of the held-back picture: when it was taken.
    std::string heldDate;
    /// False: the camera dates none of its pictures.
    bool dated = true;
    /// How long each capture's exposure takes (the camera holds its files until then); 0: none.
    double exposureSeconds = 0;
    /// When each held capture's exposure is over, oldest first.
    std::deque<std::chrono::system_clock::time_point> due;
    /// Called with the number of each capture before its file is made.
    std::function<void(std::uint64_t)> beforeCapture;

private:
    DateOracle cameraClock_;
};

/// A Sony body whose every shot is a tagged picture of its own, handed over under the one shot
/// handle and kept by the camera no longer than its download. Captures are counted in `tagged`,
/// which also hears of each before its file is made.
class TaggedSonyShots final : public test::SimulatedPersonality
{
public:
    TaggedSonyShots(std::shared_ptr<test::SonyPersonality> body, std::shared_ptr<TaggedCaptures> tagged)
        : body_(std::move(body))
        , tagged_(std::move(tagged))
    {}

    std::optional<test::SimulatedReply> handle(test::SimulatedCamera &camera,
                                               const test::SimulatedCommand &command) override
    {
        constexpr std::uint16_t setControlDeviceB = 0x9207;
        constexpr std::uint32_t captureButton = 0xD2C2;
        const bool button = command.code == setControlDeviceB && !command.parameters.empty() &&
                            command.parameters[0] == captureButton;
        if (button) {
            // The shot the button's release takes, should this be it.
            const std::uint64_t next = body_->shotsTaken() + 1;
            std::vector<test::SimulatedObject> files{
                {"DSC" + std::to_string(next) + ".JPG", 0x3801, framePicture(next), {}, {}}};
            if (rawAndJpeg)
                files.insert(jpegFirst ? files.end() : files.begin(),
                             {"DSC" + std::to_string(next) + ".ARW",
                              test::SonyPersonality::formatARW, frameRaw(next), {}, {}});
            body_->setShotFiles(std::move(files));
        }
        const std::size_t before = body_->shotsTaken();
        auto reply = body_->handle(camera, command);
        if (body_->shotsTaken() != before) {
            tagged_->captures = body_->shotsTaken();
            if (tagged_->beforeCapture)
                tagged_->beforeCapture(tagged_->captures);
        }
        // The camera hands the shot's file over: from its answer on it keeps nothing of it.
        if (command.code == getObject && !command.parameters.empty() &&
            command.parameters[0] == test::SonyPersonality::shotHandle && reply &&
            reply->responseCode == 0x2001 && downloaded)
            downloaded(body_->shotsTaken());
        return reply;
    }

    /// Hears of each shot whose file the camera has handed over.
    std::function<void(std::uint64_t)> downloaded;
    /// Every shot is a raw and a JPEG, the raw first unless `jpegFirst`.
    bool rawAndJpeg = false;
    bool jpegFirst = false;

private:
    std::shared_ptr<test::SonyPersonality> body_;
    std::shared_ptr<TaggedCaptures> tagged_;
};

/// Now and then arms a transport fault for the next frame's transfers. Main thread, between
/// frames (the simulated pipes must not be touched from inside their own answers).
class FaultPlan
{
public:
    FaultPlan(const Options &options, std::shared_ptr<test::SimulatedCamera> sim,
              std::shared_ptr<test::SimulatedUsbDevice> usb)
        : random_(options.seed)
        , chance_(options.failurePercent / 100)
        , sim_(std::move(sim))
        , usb_(std::move(usb))
    {}

    void nextFrame()
    {
        if (!std::bernoulli_distribution(chance_)(random_))
            return;
        switch (std::uniform_int_distribution<int>(0, 2)(random_)) {
        case 0:
            ++stalls;
            usb_->pipes()->stallNextBulkIn();
            return;
        case 1:
            ++timeouts;
            usb_->pipes()->dropResponseTo(getObject);
            return;
        default:
            ++shortReads;
            sim_->truncateNextData(getObject, 100);
            return;
        }
    }

    int stalls = 0, timeouts = 0, shortReads = 0;

private:
    std::mt19937 random_;
    double chance_;
    std::shared_ptr<test::SimulatedCamera> sim_;
    std::shared_ptr<test::SimulatedUsbDevice> usb_;
};

/// Makes every write of the process past `bytes` fail (EFBIG) while it lives: a download into
/// the local temporary folder then fails half-way, as on a full or failing disk.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &saved_); }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit saved_{};
};

/// The tag of every file in the folder, counted.
/// `mislabelled` counts the files whose number is not the frame's that the tag names (each frame
/// takes one capture, in order; a raw+JPEG frame's two files share its number). `listing` is set when the folder could not be listed whole.
std::map<std::string, int> tagsOnDisk(const std::filesystem::path &folder, std::uint64_t &files,
                                      std::uint64_t &mislabelled, std::error_code *listing = nullptr)
{
    std::map<std::string, int> tags;
    const auto error = bench::forEachFileIn(folder, [&](const std::filesystem::path &path) {
        if (path.filename().string().starts_with("."))
            return;
        std::ifstream file(path, std::ios::binary);
        std::vector<char> text((std::istreambuf_iterator<char>(file)), {});
        std::vector<std::byte> bytes(text.size());
        std::memcpy(bytes.data(), text.data(), text.size());
        const std::string tag = tagOf(bytes);
        ++tags[tag];
        ++files;
        const std::string name = path.stem().string();
        const auto digits = name.find_last_of('_');
        const std::string number = digits == std::string::npos ? name : name.substr(digits + 1);
        const std::uint64_t frame = std::strtoull(number.c_str(), nullptr, 10);
        if (tag != frameTag(frame) && tag != rawTag(frame))
            ++mislabelled;
    });
    if (listing)
        *listing = error;
    return tags;
}

struct Outcome
{
    bool ended = false;
    double wallSeconds = 0;
    std::uint64_t delivered = 0, failed = 0, captures = 0, files = 0, onCard = 0, held = 0,
                  lost = 0, duplicated = 0, mislabelled = 0, recovered = 0;
    /// Files not under their own frame's number once the next start has saved what was held.
    std::uint64_t mislabelledAfterRecovery = 0;
    /// The series stopped before its count, saying why.
    bool stoppedEarly = false;
    std::string faults;
    /// Wall seconds a capture took, and the share of the run's time the screen said the disk
    /// holds the series back.
    double secondsPerFrame = 0;
    double saidDiskHoldsBack = 0;
};

/// The frame interval asked of the slow-disk runs, and how much slower their fsync is.
constexpr double slowDiskFrameSeconds = 0.02;
constexpr auto slowFsync = std::chrono::milliseconds(40);

/// What a run tells of its camera as it goes (the kill runs' witness).
struct CameraWatch
{
    /// Each capture, as it is made.
    std::function<void(std::uint64_t)> captured;
    /// Each shot whose file a one-handle camera has handed over (and no longer holds).
    std::function<void(std::uint64_t)> downloaded;
};

/// Runs one series in `scratch`.
Outcome runSeries(const Options &options, BenchRun run, const std::filesystem::path &scratch,
                  const CameraWatch &watch = {});
/// The kill runs of `run`, killed at `kills` spread moments: true when no file the camera
/// handed over was lost and none saved twice.
bool killRuns(const Options &options, const BenchRun &run, int kills);
/// The kill runs of a one-handle body with a slow disk, and of one set to raw+JPEG (raw first,
/// then JPEG first) with a slow held frames' folder.
bool killRuns(const Options &options, bool rawAndJpegOnly);

} // namespace

int main(int argc, char **argv)
{
    const Options options = parse(argc, argv);
    if (options.faults == "bulb")
        return bench::measureBulbLengths(options.frames) ? 0 : 1;
    // A write past the file size limit fails with EFBIG instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    std::vector<BenchRun> all;
    const FileCall ioCalls[] = {FileCall::write, FileCall::fsync, FileCall::close,
                                FileCall::rename, FileCall::folderSync};
    if (options.faults == "kills")
        return killRuns(options, /*rawAndJpegOnly=*/false) ? 0 : 1;
    for (const FaultKind kind : {FaultKind::transport, FaultKind::localWrite, FaultKind::fullDisk,
                                 FaultKind::reusedHandle, FaultKind::oneHandle,
                                 FaultKind::unanswered, FaultKind::lateFile,
                                 FaultKind::lateAfterLater,
                                 FaultKind::undatedUnanswered, FaultKind::busy})
        all.push_back({kind});
    for (const Body body : {Body::card, Body::reusedHandle, Body::oneHandle}) {
        for (const FaultKind kind : {FaultKind::saveOnce, FaultKind::saveAlways})
            for (const FileCall call : ioCalls)
                all.push_back({kind, call, std::nullopt, body});
        all.push_back({FaultKind::saveOnce, FileCall::write, repeatingCauses().front(), body});
        for (const auto &cause : repeatingCauses())
            all.push_back({FaultKind::saveAlways, cause.call, cause, body});
        all.push_back({FaultKind::slowDisk, FileCall::fsync, std::nullopt, body});
    }
    all.push_back({FaultKind::rawJpeg, FileCall::write, std::nullopt, Body::oneHandle});
    std::vector<BenchRun> runs;
    for (const auto &run : all) {
        const std::string name = run.name();
        const std::string first = name.substr(0, name.find_first_of(" +"));
        const bool cause = run.cause.has_value() && run.with == Body::card;
        if (options.faults == "all" || options.faults == name || options.faults == first ||
            (options.faults == "raw-jpeg" && run.kind == FaultKind::rawJpeg) ||
            (options.faults == "causes" && cause) ||
            (options.faults == "disk-full-once" && name == "disk-full-once"))
            runs.push_back(run);
    }
    if (runs.empty()) {
        std::fprintf(stderr, "unknown fault kind \"%s\"\n", options.faults.c_str());
        return 2;
    }
    std::printf("series bench: %llu frames per run, seed %u\n",
                static_cast<unsigned long long>(options.frames), options.seed);
    bool allSound = true;
    std::vector<std::pair<std::string, Outcome>> table;
    for (const BenchRun &run : runs) {
        test::TemporaryFolder scratch;
        const Outcome outcome = runSeries(options, run, scratch.path());
        table.push_back({run.name(), outcome});
        std::printf("  %-11s (%s): ended %s in %.2f s wall\n", run.name().c_str(),
                    outcome.faults.c_str(), outcome.ended ? "yes" : "NO", outcome.wallSeconds);
        std::printf("      captures %llu, frames delivered %llu, saved %llu, failed %llu, still on "
                    "the card %llu, held %llu\n",
                    static_cast<unsigned long long>(outcome.captures),
                    static_cast<unsigned long long>(outcome.delivered),
                    static_cast<unsigned long long>(outcome.files),
                    static_cast<unsigned long long>(outcome.failed),
                    static_cast<unsigned long long>(outcome.onCard),
                    static_cast<unsigned long long>(outcome.held));
        std::printf("      frames lost %llu, saved twice %llu, mislabelled %llu, recovered at the "
                    "next start %llu (mislabelled then %llu)%s\n",
                    static_cast<unsigned long long>(outcome.lost),
                    static_cast<unsigned long long>(outcome.duplicated),
                    static_cast<unsigned long long>(outcome.mislabelled),
                    static_cast<unsigned long long>(outcome.recovered),
                    static_cast<unsigned long long>(outcome.mislabelledAfterRecovery),
                    outcome.stoppedEarly ? " (the series stopped early)" : "");
        if (run.kind == FaultKind::slowDisk)
            std::printf("      %.1f ms a frame where %.0f ms was asked; the screen said the disk "
                        "holds the series back: %s (%.0f %% of the run)\n",
                        1000 * outcome.secondsPerFrame, 1000 * slowDiskFrameSeconds,
                        outcome.saidDiskHoldsBack > 0 ? "yes" : "no",
                        100 * outcome.saidDiskHoldsBack);
        allSound = allSound && outcome.ended && outcome.lost == 0 && outcome.duplicated == 0 &&
                   outcome.mislabelled == 0 && outcome.mislabelledAfterRecovery == 0;
        // A save fault never ends the night: the series runs to its count.
        if (run.savesFail())
            allSound = allSound && !outcome.stoppedEarly && outcome.captures == options.frames;
        const std::uint64_t files = options.frames * run.filesPerShot();
        // One failed call loses nothing and leaves nothing behind: every frame is saved.
        if (run.kind == FaultKind::saveOnce)
            allSound = allSound && outcome.files == files && outcome.onCard == 0 &&
                       outcome.held == 0;
        // Nor does a busy camera: every frame is taken, saved and deleted from the card.
        if (run.kind == FaultKind::busy)
            allSound = allSound && outcome.failed == 0 && outcome.files == files &&
                       outcome.onCard == 0;
        // A slow disk slows the series, which says so, and every frame is saved.
        if (run.kind == FaultKind::slowDisk)
            allSound = allSound && outcome.files == files && outcome.saidDiskHoldsBack > 0;
        // Raw+JPEG shots: every frame delivered, both its files saved, the series to its end.
        if (run.kind == FaultKind::rawJpeg)
            allSound = allSound && !outcome.stoppedEarly && outcome.failed == 0 &&
                       outcome.delivered == options.frames && outcome.files == files &&
                       outcome.held == 0;
    }
    // Saved, still on the card, held and lost, by the fault, in one table.
    std::printf("\n  %-40s %8s %8s %8s %8s %10s\n", "fault", "saved", "on card", "held", "lost",
                "recovered");
    for (const auto &[name, outcome] : table)
        std::printf("  %-40s %8llu %8llu %8llu %8llu %10llu\n", name.c_str(),
                    static_cast<unsigned long long>(outcome.files),
                    static_cast<unsigned long long>(outcome.onCard),
                    static_cast<unsigned long long>(outcome.held),
                    static_cast<unsigned long long>(outcome.lost),
                    static_cast<unsigned long long>(outcome.recovered));
    // A raw+JPEG shot of the one-handle body killed while it is being held.
    if (options.faults == "raw-jpeg") {
        std::printf("\n");
        allSound = killRuns(options, /*rawAndJpegOnly=*/true) && allSound;
    }
    return allSound ? 0 : 1;
}

namespace {

bool killRuns(const Options &options, bool rawAndJpegOnly)
{
    bool sound = true;
    if (!rawAndJpegOnly) {
        sound = killRuns(options, {FaultKind::slowDisk, FileCall::fsync, std::nullopt, Body::oneHandle},
                         8);
        std::printf("\n");
    }
    for (const bool jpegFirst : {false, true}) {
        BenchRun run{FaultKind::rawJpeg, FileCall::write, std::nullopt, Body::oneHandle};
        run.jpegFirst = jpegFirst;
        run.slowHeldFolder = true;
        sound = killRuns(options, run, 6) && sound;
    }
    return sound;
}

Outcome runSeries(const Options &options, BenchRun run, const std::filesystem::path &scratch,
                  const CameraWatch &watch)
{
    const FaultKind kind = run.kind;
    const auto documents = scratch / "Documents";
    const auto folder = documents / "Bench";
    std::filesystem::create_directories(folder);

    test::UsbCameraRig rig(scratch, std::make_shared<QuietLogger>(),
                            std::make_shared<BenchApplication>());
    auto sim = std::make_shared<test::SimulatedCamera>();
    auto captures = std::make_shared<TaggedCaptures>(rig.cameraClock.dateOracle());
    sim->setPersonality(captures);
    if (run.body() == Body::reusedHandle)
        sim->setCaptureHandle(memoryHandle);
    if (run.body() == Body::oneHandle) {
        auto body =
            std::make_shared<TaggedSonyShots>(test::SonyPersonality::install(*sim), captures);
        body->downloaded = watch.downloaded;
        if (run.kind == FaultKind::rawJpeg) {
            body->rawAndJpeg = true;
            body->jpegFirst = run.jpegFirst;
            auto quality = *sim->property(0x5004);
            quality.current = std::int64_t{19}; // RAW + JPEG
            sim->setProperty(quality);
        }
        sim->setPersonality(body);
    }
    if (watch.captured)
        captures->beforeCapture = watch.captured;
    if (kind == FaultKind::undatedUnanswered) {
        // 20 s frames from a camera that dates nothing.
        captures->dated = false;
        captures->exposureSeconds = 20;
        sim->setHoldCaptures(true);
        auto shutter = *sim->property(0x500D);
        shutter.values.emplace_back(std::int64_t{200000});
        shutter.current = std::int64_t{200000};
        sim->setProperty(shutter);
    }
    // The camera's time for its busy spells is the device loop's.
    sim->setClock([&rig] { return rig.deviceQueue.now(); });
    constexpr auto busySpell = std::chrono::seconds(30);
    const std::uint64_t busyEvery = std::max<std::uint64_t>(1, options.frames / 10);
    int busySpells = 0;
    if (kind == FaultKind::busy)
        captures->beforeCapture = [&](std::uint64_t capture) {
            if (capture != 1 && capture % busyEvery != 0)
                return;
            ++busySpells;
            sim->setBusySpell({busySpell, std::nullopt, getObject});
        };
    // A Sony body is known by its USB vendor.
    auto usb = std::make_shared<test::SimulatedUsbDevice>(
        test::stillImageDescription(run.body() == Body::oneHandle ? 0x054C : 0x1234, 0x0100, "Sim",
                                    "BENCH"),
        sim);
    Outcome outcome;
    if (!rig.plugIn(usb)) {
        std::fprintf(stderr, "the simulated camera was not found\n");
        return outcome;
    }

    auto writerQueue = std::make_shared<OperationQueue>("file writer", 1);
    auto writer = std::make_shared<AppleFileWriter>(
        std::make_shared<FileManager>(documents), writerQueue,
        std::shared_ptr<OperationQueue>(&rig.mainQueue, [](OperationQueue *) {}));
    FaultPlan faults(options, sim, usb);
    // Documents is full after a tenth of the frames: the writer's own calls meet it, through
    // the folder it holds open for the series, as the program's do.
    const std::uint64_t room = options.frames / 10;

    // One download, a tenth of the way in, cannot be written locally: the limit is set as that
    // frame is captured (every earlier save finished first) and lifted at the next capture.
    std::unique_ptr<FileSizeLimit> sizeLimit;
    int localWriteFaults = 0;
    const std::uint64_t failingDownload = std::max<std::uint64_t>(1, options.frames / 10);
    if (kind == FaultKind::localWrite)
        captures->beforeCapture = [&](std::uint64_t capture) {
            sizeLimit.reset();
            if (capture != failingDownload)
                return;
            writerQueue->waitUntilAllOperationsAreFinished();
            sizeLimit = std::make_unique<FileSizeLimit>(256);
            ++localWriteFaults;
        };

    // The call a tenth of the way in fails (with an I/O error, or the run's cause): once, or
    // from then on. Only the Documents disk fails: the program's private folder, where it
    // holds frames, lies on another (its writes come from this thread, the saves' from the
    // writer's).
    std::atomic<std::uint64_t> calls{0}, injected{0};
    const std::uint64_t failingCall =
        options.faultAt > 0 ? options.faultAt : std::max<std::uint64_t>(1, options.frames / 10);
    std::optional<detail::ScopedFileCallFaults> saveFaults;
    const auto benchThread = std::this_thread::get_id();
    std::atomic<std::uint64_t> created{0}, refusedWrites{0};
    if (kind == FaultKind::fullDisk)
        saveFaults.emplace([&, benchThread](FileCall made) -> std::error_code {
            if (std::this_thread::get_id() == benchThread)
                return {};
            if (made == FileCall::create)
                ++created;
            if (made != FileCall::write || created.load() <= room)
                return {};
            ++refusedWrites;
            return std::make_error_code(std::errc::no_space_on_device);
        });
    if (run.savesFail())
        saveFaults.emplace([&, kind, call = run.call, cause = run.cause,
                            benchThread](FileCall made) -> std::error_code {
            if (made != call || std::this_thread::get_id() == benchThread)
                return {};
            const auto number = ++calls;
            if (number < failingCall || (kind == FaultKind::saveOnce && number > failingCall))
                return {};
            ++injected;
            return cause ? cause->error : std::make_error_code(std::errc::io_error);
        });
    // Every fsync of a save takes 40 ms more, as on a slow disk.
    if (kind == FaultKind::slowDisk)
        saveFaults.emplace([benchThread](FileCall made) -> std::error_code {
            if (made == FileCall::fsync && std::this_thread::get_id() != benchThread)
                std::this_thread::sleep_for(slowFsync);
            return {};
        });
    // The held frames' folder, written on this thread, syncs 40 to 100 ms slower.
    std::mt19937 heldSyncs(options.seed);
    if (run.slowHeldFolder)
        saveFaults.emplace([&heldSyncs, benchThread](FileCall made) -> std::error_code {
            if ((made == FileCall::fsync || made == FileCall::folderSync) &&
                std::this_thread::get_id() == benchThread)
                std::this_thread::sleep_for(std::chrono::milliseconds(
                    std::uniform_int_distribution<int>(40, 100)(heldSyncs)));
            return {};
        });

    if (kind == FaultKind::unanswered || kind == FaultKind::lateFile ||
        kind == FaultKind::lateAfterLater ||
        kind == FaultKind::undatedUnanswered)
        captures->heldBack = failingDownload;
    // The held-back file is stored and announced once the series has given its frame up.
    bool deliverLate = false;

    const auto heldFolder = scratch / "held-frames";
    auto behaviorOwned = std::make_unique<DefaultCameraBehavior>(
        *rig.logger, *writer, rig.mainQueue, std::make_shared<SteadySeriesClock>(), documents,
        std::make_shared<FrameNames>(), std::make_shared<HeldFrames>(heldFolder));
    auto &behavior = *behaviorOwned;
    behavior.setCollectionDirectoryUrl(folder);
    behavior.setCollectionName("bench");
    behavior.setSecondsPerFrame(kind == FaultKind::slowDisk ? slowDiskFrameSeconds : 0);
    behavior.setImagesToTake(ImagesToTake::defined(options.frames));
    // How long the screen says the disk holds the series back.
    std::optional<std::chrono::steady_clock::time_point> saidSince;
    std::chrono::steady_clock::duration saidFor{};
    auto watching = behavior.unsavedFramesChanges()->sink([&](const UnsavedFrames &frames) {
        const auto now = std::chrono::steady_clock::now();
        if (frames.waitingForDisk && !saidSince)
            saidSince = now;
        if (!frames.waitingForDisk && saidSince)
            saidFor += now - *std::exchange(saidSince, std::nullopt);
    });

    // What the camera delivered to the loop, by the tag inside each picture.
    std::map<std::string, int> delivered;
    std::uint64_t failed = 0;
    bool ended = false, savesDone = false, stoppedEarly = false;
    const auto wallStart = std::chrono::steady_clock::now();
    auto token = behavior.start(AnyCamera(rig.cameras[0]))->sink(
        [&](const SeriesFrameResult &value) {
            if (value)
                ++delivered[tagOf(*value)];
            else
                ++failed;
            if (!value && value.error().endsSeries)
                stoppedEarly = true;
            if (!value && kind == FaultKind::lateFile && captures->held != 0)
                deliverLate = true;
            if (value && kind == FaultKind::lateAfterLater && captures->held != 0 &&
                tagOf(*value) != frameTag(captures->held))
                deliverLate = true;
            if (kind == FaultKind::transport)
                faults.nextFrame();
        },
        [&] {
            ended = true;
            behavior.stop([&] { savesDone = true; });
        });

    // An hour of real time bounds a run that never ends.
    const auto giveUp = wallStart + std::chrono::hours(1);
    while (!(ended && savesDone) && std::chrono::steady_clock::now() < giveUp) {
        if (std::exchange(deliverLate, false)) {
            const std::uint64_t late = std::exchange(captures->held, 0);
            const std::uint32_t handle =
                sim->addObject({"DCIM/100SIM/DSC_" + std::to_string(late) + ".JPG",
                                0x3801,
                                framePicture(late),
                                {},
                                captures->heldDate});
            sim->queueEvent(0x4002, {handle});
        }
        // A frame's file comes once its exposure is over.
        while (!captures->due.empty() && captures->due.front() <= rig.cameraClock.now()) {
            captures->due.pop_front();
            sim->releaseHeldCapture();
        }
        if (rig.pump() > 0)
            continue;
        rig.advance(std::chrono::milliseconds(500));
        if (rig.pump() == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    captures->beforeCapture = nullptr;
    sizeLimit.reset();
    writerQueue->waitUntilAllOperationsAreFinished();
    outcome.wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    if (saidSince)
        saidFor += std::chrono::steady_clock::now() - *saidSince;
    watching.cancel();
    outcome.saidDiskHoldsBack =
        outcome.wallSeconds > 0 ? std::chrono::duration<double>(saidFor).count() / outcome.wallSeconds
                                : 0;
    outcome.ended = ended && savesDone;
    outcome.stoppedEarly = stoppedEarly;

    // Every frame the camera took is tagged with its capture number: it is on disk, on the
    // card, held by the program, or lost. Counted as the series ends, the faults still on.
    const auto unsaved = behavior.unsavedFrames();
    outcome.held = unsaved.held;
    const auto onDisk = tagsOnDisk(folder, outcome.files, outcome.mislabelled);
    std::map<std::string, int> onCard, inHeldFiles;
    for (const auto &object : sim->objects())
        ++onCard[tagOf(object.bytes)];
    // A folder that could not be listed counts nothing: its frames show as lost.
    std::error_code looked;
    if (std::filesystem::exists(heldFolder, looked))
        bench::forEachFileIn(heldFolder, [&](const std::filesystem::path &path) {
            if (const auto kept = HeldFrames::read(path))
                ++inHeldFiles[tagOf(kept->second)];
        });
    outcome.captures = captures->captures;
    outcome.secondsPerFrame =
        outcome.captures > 0 ? outcome.wallSeconds / static_cast<double>(outcome.captures) : 0;
    std::uint64_t unaccounted = 0;
    for (std::uint64_t capture = 1; capture <= captures->captures; ++capture) {
        std::vector<std::string> tags{frameTag(capture)};
        if (run.filesPerShot() == 2)
            tags.push_back(rawTag(capture));
        for (const std::string &tag : tags) {
            const int saved = onDisk.contains(tag) ? onDisk.at(tag) : 0;
            const int kept = onCard.contains(tag) ? onCard.at(tag) : 0;
            const int held = inHeldFiles.contains(tag) ? inHeldFiles.at(tag) : 0;
            // The frame the camera never made is no frame lost.
            if (saved == 0 && kept == 0 && held == 0 &&
                !((kind == FaultKind::unanswered || kind == FaultKind::undatedUnanswered) &&
                  capture == captures->held))
                ++unaccounted;
            if (saved > 1)
                outcome.duplicated += static_cast<std::uint64_t>(saved - 1);
            if (saved == 0 && kept > 0)
                ++outcome.onCard;
        }
    }
    // Frames the program holds in memory only carry no file to read their tag from: counted.
    outcome.lost = unaccounted - std::min(unaccounted, unsaved.inMemoryOnly);

    // The program ends (what it held in memory only goes with it), and starts again on a disk
    // that takes files again: what it held in its folder is saved.
    saveFaults.reset();
    token.cancel();
    behaviorOwned.reset();
    while (rig.pump() > 0) {
    }
    writerQueue->waitUntilAllOperationsAreFinished();
    outcome.recovered =
        saveHeldFrames(heldFolder, documents, &FrameNames::fileName).saved;
    std::uint64_t filesAfterRecovery = 0;
    tagsOnDisk(folder, filesAfterRecovery, outcome.mislabelledAfterRecovery);
    for (const auto &[tag, count] : delivered)
        outcome.delivered += static_cast<std::uint64_t>(count);
    outcome.failed = failed;

    char described[160];
    switch (kind) {
    case FaultKind::transport:
        std::snprintf(described, sizeof described,
                      "%.1f %% of downloads: %d stalls, %d dropped responses, %d short reads",
                      options.failurePercent, faults.stalls, faults.timeouts, faults.shortReads);
        break;
    case FaultKind::localWrite:
        std::snprintf(described, sizeof described, "%d failed local write(s) at capture %llu",
                      localWriteFaults, static_cast<unsigned long long>(failingDownload));
        break;
    case FaultKind::fullDisk:
        std::snprintf(described, sizeof described, "full after %llu files, %llu writes refused",
                      static_cast<unsigned long long>(room),
                      static_cast<unsigned long long>(refusedWrites.load()));
        break;
    case FaultKind::reusedHandle:
        std::snprintf(described, sizeof described, "every picture under object 0x%08x",
                      static_cast<unsigned>(memoryHandle));
        break;
    case FaultKind::saveOnce:
    case FaultKind::saveAlways:
        std::snprintf(described, sizeof described, "%s: %llu %s error(s) from call %llu on",
                      nameOf(run.call), static_cast<unsigned long long>(injected.load()),
                      run.cause ? run.cause->error.message().c_str() : "I/O",
                      static_cast<unsigned long long>(failingCall));
        break;
    case FaultKind::unanswered:
        std::snprintf(described, sizeof described, "capture %llu never answered",
                      static_cast<unsigned long long>(failingDownload));
        break;
    case FaultKind::undatedUnanswered:
        std::snprintf(described, sizeof described,
                      "20 s frames, no dates, capture %llu never answered",
                      static_cast<unsigned long long>(failingDownload));
        break;
    case FaultKind::lateFile:
        std::snprintf(described, sizeof described,
                      "capture %llu's file sent after its frame was given up",
                      static_cast<unsigned long long>(failingDownload));
        break;
    case FaultKind::lateAfterLater:
        std::snprintf(described, sizeof described,
                      "capture %llu's file sent after the next frame's picture",
                      static_cast<unsigned long long>(failingDownload));
        break;
    case FaultKind::busy:
        std::snprintf(described, sizeof described,
                      "%d spells of %lld s busy, %zu operations answered busy", busySpells,
                      static_cast<long long>(busySpell.count()), sim->busyAnswers());
        break;
    case FaultKind::oneHandle:
        std::snprintf(described, sizeof described,
                      "a Sony body, every shot under handle 0x%08x, no card copy",
                      static_cast<unsigned>(test::SonyPersonality::shotHandle));
        break;
    case FaultKind::slowDisk:
        std::snprintf(described, sizeof described, "%.0f ms frames, every fsync %lld ms slower",
                      1000 * slowDiskFrameSeconds, static_cast<long long>(slowFsync.count()));
        break;
    case FaultKind::rawJpeg:
        std::snprintf(described, sizeof described,
                      "a Sony body set to raw+JPEG, image.arw and image.jpeg every shot");
        break;
    }
    outcome.faults = described;
    return outcome;
}

bool killRuns(const Options &options, const BenchRun &run, int kills)
{
    const bool rawAndJpeg = run.filesPerShot() == 2;
    if (rawAndJpeg)
        std::printf("kill runs: %s, %s first, the held frames' folder syncing 40-100 ms slower, "
                    "killed with SIGKILL at %d spread moments; then the next start saves what was "
                    "held\n",
                    run.name().c_str(), run.jpegFirst ? "JPEG" : "raw", kills);
    else
        std::printf("kill runs: %s (%.0f ms frames, every fsync %lld ms slower), killed with "
                    "SIGKILL at %d spread moments; then the next start saves what was held\n",
                    run.name().c_str(), 1000 * slowDiskFrameSeconds,
                    static_cast<long long>(slowFsync.count()), kills);
    std::printf("  %7s %6s %10s %6s %6s %9s %9s %6s %5s\n", "kill at", "taken",
                rawAndJpeg ? "files out" : "handed on", "saved", "held", "download", "in camera",
                "twice", "lost");
    bool sound = true;
    std::uint64_t allLost = 0;
    for (int attempt = 0; attempt < kills; ++attempt) {
        test::TemporaryFolder scratch;
        int told[2];
        if (::pipe(told) != 0)
            return false;
        const pid_t child = ::fork();
        if (child < 0)
            return false;
        if (child == 0) {
            ::close(told[0]);
            const auto tell = [fd = told[1]](char what, std::uint64_t number) {
                char message[1 + sizeof number];
                message[0] = what;
                std::memcpy(message + 1, &number, sizeof number);
                (void)!::write(fd, message, sizeof message);
            };
            Options endless = options;
            endless.frames = 1000000;
            runSeries(endless, run, scratch.path(),
                      {[&](std::uint64_t n) { tell('c', n); },
                       [&](std::uint64_t n) { tell('d', n); }});
            ::_exit(0);
        }
        ::close(told[1]);
        // Moments that do not line up with the frames.
        const auto killAt = std::chrono::milliseconds(400 + 173 * attempt);
        std::this_thread::sleep_for(killAt);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // Each shot whose files the camera handed over, with how many of them.
        std::uint64_t taken = 0;
        std::map<std::uint64_t, int> handedOver;
        char message[1 + sizeof(std::uint64_t)];
        while (::read(told[0], message, sizeof message) == static_cast<ssize_t>(sizeof message)) {
            std::uint64_t number = 0;
            std::memcpy(&number, message + 1, sizeof number);
            if (message[0] == 'c')
                taken = number;
            else
                ++handedOver[number];
        }
        ::close(told[0]);

        // The next start saves the held frames; the camera's download folder is looked into.
        const auto documents = scratch.path() / "Documents";
        const auto held =
            saveHeldFrames(scratch.path() / "held-frames", documents, &FrameNames::fileName).saved;
        std::uint64_t files = 0, mislabelled = 0;
        const auto onDisk = tagsOnDisk(documents / "Bench", files, mislabelled);
        std::map<std::string, int> downloads;
        std::error_code error;
        auto entry = std::filesystem::recursive_directory_iterator(scratch.path(), error);
        for (; !error && entry != std::filesystem::recursive_directory_iterator();
             entry.increment(error)) {
            const auto &path = entry->path();
            if (path == documents || path == scratch.path() / "held-frames") {
                entry.disable_recursion_pending();
                continue;
            }
            std::error_code kindError;
            if (!entry->is_regular_file(kindError))
                continue;
            std::ifstream file(path, std::ios::binary);
            std::vector<char> text((std::istreambuf_iterator<char>(file)), {});
            std::vector<std::byte> bytes(text.size());
            std::memcpy(bytes.data(), text.data(), text.size());
            ++downloads[tagOf(bytes)];
        }
        if (error)
            std::fprintf(stderr, "the camera's download folder in %s could not be listed: %s\n",
                         scratch.path().c_str(), error.message().c_str());
        // Every file handed over counts: saved (once, or twice), in the download folder, or lost.
        std::uint64_t out = 0, saved = 0, twice = 0, inDownloads = 0, lost = 0, shotsOut = 0;
        for (const auto &[shot, count] : handedOver) {
            shotsOut = std::max(shotsOut, shot);
            std::vector<std::string> tags{frameTag(shot)};
            if (rawAndJpeg)
                tags.insert(run.jpegFirst ? tags.end() : tags.begin(), rawTag(shot));
            tags.resize(std::min<std::size_t>(tags.size(), static_cast<std::size_t>(count)));
            for (const std::string &tag : tags) {
                ++out;
                const int copies = onDisk.contains(tag) ? onDisk.at(tag) : 0;
                if (copies > 0)
                    ++saved;
                if (copies > 1)
                    twice += static_cast<std::uint64_t>(copies - 1);
                if (copies == 0 && downloads.contains(tag))
                    ++inDownloads;
                else if (copies == 0)
                    ++lost;
            }
        }
        std::printf("  %5.2f s %6llu %10llu %6llu %6llu %9llu %9llu %6llu %5llu%s\n",
                    std::chrono::duration<double>(killAt).count(),
                    static_cast<unsigned long long>(taken), static_cast<unsigned long long>(out),
                    static_cast<unsigned long long>(saved), static_cast<unsigned long long>(held),
                    static_cast<unsigned long long>(inDownloads),
                    static_cast<unsigned long long>(taken - std::min(taken, shotsOut)),
                    static_cast<unsigned long long>(twice), static_cast<unsigned long long>(lost),
                    mislabelled > 0 ? " (mislabelled files)" : "");
        allLost += lost;
        sound = sound && lost == 0 && twice == 0 && mislabelled == 0;
    }
    std::printf("  %s lost in all: %llu\n", rawAndJpeg ? "files" : "frames",
                static_cast<unsigned long long>(allLost));
    return sound;
}

} // namespace
