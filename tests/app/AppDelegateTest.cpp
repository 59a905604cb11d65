// The application menu, the update notice, and the window the scene start-up builds.
#include "app/AppDelegate.h"

#include "app/CompositionRoot.h"
#include "app/HeldFramesNotice.h"
#include "app/SceneDelegate.h"
#include "fixtures/common/ChildWords.h"
#include "fixtures/common/FileSizeLimit.h"
#include "fixtures/common/ScriptedPaymentBackend.h"
#include "fixtures/common/SmallFiles.h"
#include "fixtures/common/TemporaryFolder.h"
#include "foundation/LocalizedString.h"
#include "foundation/LogRecorder.h"
#include "foundation/Theme.h"
#include "foundation/ThemeManager.h"
#include "foundation/ui/QtColor.h"
#include "library/DownloadFolderLeftovers.h"
#include "library/FileWriterError.h"
#include "library/HeldFrames.h"
#include "library/HeldFramesSaved.h"
#include "library/RecordedFolders.h"
#include "library/TemporaryItemFolder.h"
#include "library/detail/FileOperations.h"
#include "navigation/DefaultRouter.h"
#include "navigation/ui/DefaultSplitViewController.h"
#include "navigation/ui/NavigationController.h"
#include "navigation/ui/SidebarView.h"
#include "platform/di/Container.h"
#include "platform/storage/DownloadFolder.h"
#include "platform/storage/Paths.h"
#include "shooting/FrameNames.h"
#include "support/AvailableTip.h"
#include "support/StoreKitObserver.h"
#include "support/TipStore.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <span>
#include <thread>
#include <tuple>
#include <vector>

namespace orbiscribe {
namespace {

/// Runs the event loop until `done`: the saves of held frames run on a thread of their own, whose
/// word reaches the window as an event. False after a bound that only turns a hung save into a
/// failure.
[[nodiscard]] bool runEventsUntil(const std::function<bool()> &done)
{
    QDeadlineTimer guard(std::chrono::minutes(1));
    while (!done()) {
        if (guard.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

class AppFixture : public testing::Test
{
protected:
    AppFixture()
    {
        ::setenv("ORBISCRIBE_CONFIG", (home / "config").c_str(), 1);
        ::setenv("ORBISCRIBE_DOCUMENTS", (home / "Documents").c_str(), 1);
    }

    test::TemporaryFolder home;
    // A temporary folder of its own: launching clears the camera download folders other
    // copies of the program left in it.
    const test::TemporaryFolderAt temporary{home / "tmp"};
    AppDelegate appDelegate{LaunchOptions{.simulatedCamera = true}};
};

TEST_F(AppFixture, MenuOffersCheckForUpdatesRightAfterAboutAndNoFormatServicesOrToolbar)
{
    QMenuBar menuBar;
    bool aboutShown = false;
    appDelegate.buildMenu(menuBar, [&] { aboutShown = true; });
    std::vector<std::string> menus;
    for (QAction *action : menuBar.actions())
        menus.push_back(action->text().toStdString());
    EXPECT_EQ(menus, std::vector<std::string>{"Orbiscribe"});

    QMenu *menu = menuBar.actions().front()->menu();
    std::vector<std::string> items;
    for (QAction *action : menu->actions())
        items.push_back(action->isSeparator() ? "-" : action->text().toStdString());
    EXPECT_EQ(items,
              (std::vector<std::string>{"About Orbiscribe", "Check for Updates...", "-", "Quit"}));
    menu->actions().front()->trigger();
    EXPECT_TRUE(aboutShown);
}

// The update plug-in is never loaded: the command only says where updates come from.
TEST_F(AppFixture, CheckForUpdatesSaysUpdatesComeWithThePackage)
{
    QWidget parent;
    appDelegate.checkForUpdates(&parent);
    auto *notice = parent.findChild<QMessageBox *>("checkForUpdatesNotice");
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text().toStdString(),
              localized(LocalizedString::menuCheckForUpdatesPackaged));
    EXPECT_TRUE(appDelegate.didFinishLaunching());
}

// A run that was killed in the middle of a save and of a stack leaves both behind; the next
// launch removes them and keeps the exposures.
TEST_F(AppFixture, LaunchingSweepsWhatAnInterruptedRunLeftBehind)
{
    namespace fs = std::filesystem;
    const auto documents = home / "Documents";
    const auto partial = documents / "M31" / ".m31_000004.NEF.orbiscribe-77-3.partial";
    auto item = TemporaryItemFolder::make(documents);
    ASSERT_TRUE(item);
    const auto stack = item->path() / "stack.png";
    const auto exposure = documents / "M31" / "m31_000003.NEF";
    for (const auto &file : {partial, stack, exposure}) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "bytes";
    }
    for (const auto &entry : fs::recursive_directory_iterator(documents))
        fs::last_write_time(entry.path(), fs::file_time_type::clock::now() - std::chrono::hours(1));

    ASSERT_TRUE(appDelegate.didFinishLaunching());
    EXPECT_FALSE(fs::exists(partial));
    EXPECT_FALSE(fs::exists(stack.parent_path()));
    EXPECT_TRUE(fs::exists(exposure));
}

/// The error-level lines the program logged.
std::vector<std::string> errorsLogged(AppDelegate &appDelegate)
{
    std::vector<std::string> errors;
    for (const auto &message :
         Resolver(appDelegate.container()).require<LogRecorder>()->messages())
        if (message.level == LogLevel::error)
            errors.push_back(message.content);
    return errors;
}

// The held-frames folder cannot be read (the disk answers EIO to its listing): the launch goes
// on, says which folder and why, and the frames stay for a start that can read them.
TEST_F(AppFixture, LaunchingGoesOnAndSaysSoWhenTheHeldFramesCannotBeListed)
{
    HeldFrames held(heldFramesDirectory());
    const std::string text = "raw frame 5";
    const auto kept = held.keep({home / "Documents" / "Night", "img", 5, "DSC_0005.NEF"},
                                std::as_bytes(std::span(text)));
    ASSERT_TRUE(kept);
    {
        detail::ScopedFileCallFaults failingDisk([](detail::FileCall call) {
            return call == detail::FileCall::list ? std::make_error_code(std::errc::io_error)
                                                  : std::error_code{};
        });
        ASSERT_TRUE(appDelegate.didFinishLaunching());
    }
    EXPECT_EQ(appDelegate.recoverHeldFrames({}, {}), 0u) << "none could be found";
    // Each listing that failed, by its folder.
    EXPECT_EQ(errorsLogged(appDelegate),
              (std::vector<std::string>{
                  "Could not read the folder " + (home / "Documents" / ".temporary").string() +
                      ": Input/output error",
                  "Could not read the folder " + (home / "Documents").string() +
                      ": Input/output error",
                  "Could not read the folder " + (home / "tmp").string() + ": Input/output error",
                  "Could not read the folder of held frames " + heldFramesDirectory().string() +
                      ": Input/output error"}));
    EXPECT_TRUE(std::filesystem::exists(*kept)) << "the frame stays for the next start";
}

/// Runs `work` in a copy of the program of its own (a forked process), which then waits where
/// it stands until it is killed (SIGKILL: nothing of its own runs); answers whether `work` did
/// all it was to do. A copy that hangs in `work` is killed and fails the test.
bool killedAfter(const std::function<bool()> &work)
{
    int ends[2];
    if (::pipe(ends) != 0)
        return false;
    const pid_t copy = ::fork();
    if (copy == 0) {
        ::close(ends[0]);
        const bool ready = work();
        (void)!::write(ends[1], ready ? "y" : "n", 1);
        for (;;)
            ::pause();
    }
    ::close(ends[1]);
    const auto ready = test::childBytes(ends[0], 1);
    ::close(ends[0]);
    test::killAndReap(copy);
    if (!ready)
        ADD_FAILURE() << "the copy did not finish its work: " << ready.error();
    return ready && *ready == "y";
}

// A copy of the program killed while it made a video in a folder outside Documents and while a
// camera's frame waited in its download folder: the next launch clears the cut-off video and
// the folder, and holds the frame, which it then saves.
TEST_F(AppFixture, LaunchingClearsWhatAKilledCopyLeftOutsideDocumentsAndKeepsItsFrame)
{
    namespace fs = std::filesystem;
    const auto chosen = home / "Videos";
    fs::create_directories(chosen);
    ASSERT_TRUE(killedAfter([&] {
        // The record, then the video begun, as the timelapse's run does; then a frame arrives.
        static auto *outside = new OutsideFolders(outsideFoldersDirectory());
        const std::string video = "the first frames of a video";
        bool ready = !outside->record(chosen);
        auto item = TemporaryItemFolder::make(chosen);
        ready = ready && item && !item->write("cut.mp4", std::as_bytes(std::span(video)));
        const auto folder = makeDownloadFolder(fs::temp_directory_path());
        ready = ready && folder;
        const std::string frame = "a camera's frame";
        auto file = folder ? DownloadFile::begin(*folder, "capt0001.jpg", frame.size())
                           : std::unexpected(folder.error());
        return ready && file && !file->write(std::as_bytes(std::span(frame))) && !file->finish();
    }));
    ASSERT_TRUE(fs::exists(chosen / ".temporary"));
    // Untouched for a while since: no copy may be writing the video any more.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const auto &entry : fs::recursive_directory_iterator(chosen / ".temporary"))
        fs::last_write_time(entry.path(), old);

    ASSERT_TRUE(appDelegate.didFinishLaunching());
    EXPECT_FALSE(fs::exists(chosen / ".temporary")) << "no cut-off video hides in the folder";
    EXPECT_TRUE(fs::is_empty(outsideFoldersDirectory())) << "the record went with it";
    for (const auto &entry : fs::directory_iterator(home / "tmp"))
        ADD_FAILURE() << "left: " << entry.path();
    EXPECT_EQ(appDelegate.recoverHeldFrames({}, {}), 1u) << "the frame is saved as held ones are";
    EXPECT_TRUE(errorsLogged(appDelegate).empty());
}

// A copy killed while two of its frames stood whole in its download folder, and a third was
// cut off: the next launch saves each whole one as the frame it was, in its collection and
// under its number (past every number where a file took that place meanwhile), and says of the
// cut-off one that the camera's card still holds it.
TEST_F(AppFixture, LaunchingSavesAWholeDownloadAKilledCopyLeftAsTheFrameItWas)
{
    namespace fs = std::filesystem;
    const auto bench = home / "Documents" / "Bench";
    fs::create_directories(bench);
    std::ofstream(bench / "bench_000004.JPG") << "a picture saved meanwhile";
    ASSERT_TRUE(killedAfter([&] {
        const auto folder = makeDownloadFolder(fs::temp_directory_path());
        bool ready = folder.has_value();
        static std::vector<DownloadFile> inFlight;
        for (const auto &[name, frame, number, whole] :
             std::vector<std::tuple<std::string, std::string, int, bool>>{
                 {"DSC_0003.JPG", "frame three", 3, true},
                 {"DSC_0004.JPG", "frame four", 4, true},
                 {"DSC_0005.JPG", "frame five", 5, false}}) {
            const DownloadPlace place{bench, "bench", static_cast<std::uint64_t>(number), true};
            // The one cut off was to be longer than what came of it.
            auto file =
                folder ? DownloadFile::begin(*folder, name, whole ? frame.size() : 64, true, place)
                       : std::unexpected(folder.error());
            ready = ready && file && !file->write(std::as_bytes(std::span(frame))) &&
                    (!whole || !file->finish());
            if (file && !whole)
                inFlight.push_back(std::move(*file));
        }
        return ready;
    }));

    ASSERT_TRUE(appDelegate.didFinishLaunching());
    for (const auto &entry : fs::directory_iterator(home / "tmp"))
        ADD_FAILURE() << "left: " << entry.path();
    std::optional<HeldFramesSaved> saved;
    EXPECT_EQ(
        appDelegate.recoverHeldFrames({}, [&](const HeldFramesSaved &first) { saved = first; }),
        2u);
    // Told on the main thread.
    ASSERT_TRUE(runEventsUntil([&] { return saved.has_value(); })) << "the saves are told";
    EXPECT_EQ(saved->saved, 2u);
    EXPECT_EQ(saved->folders, std::vector<fs::path>{bench});
    const auto text = [](const fs::path &file) {
        std::ifstream in(file);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    EXPECT_EQ(text(bench / "bench_000003.JPG"), "frame three");
    EXPECT_EQ(text(bench / "bench_000004.JPG"), "a picture saved meanwhile");
    EXPECT_EQ(text(bench / "bench_000005.JPG"), "frame four") << "past every number";
    EXPECT_FALSE(fs::exists(home / "Documents" / "DSC_0003_000001.JPG"));
    std::vector<std::string> cutOff;
    for (const auto &message : Resolver(appDelegate.container()).require<LogRecorder>()->messages())
        if (message.content.find("cut off") != std::string::npos)
            cutOff.push_back(message.content);
    EXPECT_EQ(cutOff, std::vector<std::string>{
                          formatted(LocalizedString::appCutOffDownloadsOnCard, {std::size_t{1}})});
    EXPECT_TRUE(errorsLogged(appDelegate).empty());
}

// A copy killed after three downloads of one camera name: the first was read, but its removal
// failed, so it still stands; the second failed in its transfer and its file went; the third
// was refused, as the disk would not take its ledger's note (a real refused write). Beside
// them stands a download an earlier version wrote though the disk refused its note. The next
// launch saves the first as the frame it was (never as the second's), says of the one no note
// names that it is saved at the top of Documents, and saves that too.
TEST_F(AppFixture, LaunchingSavesEachDownloadAsItsOwnFrameAndSaysOfOneNoNoteNames)
{
    namespace fs = std::filesystem;
    const auto documents = home / "Documents";
    const auto bench = documents / "Bench";
    fs::create_directories(bench);
    fs::path left;
    ASSERT_TRUE(killedAfter([&] {
        const auto folder = makeDownloadFolder(fs::temp_directory_path());
        if (!folder)
            return false;
        const auto place = [&](std::uint64_t number) {
            return DownloadPlace{bench, "bench", number, true};
        };
        const std::string three = "frame three";
        const std::string four = "frame four!";
        auto first = DownloadFile::begin(*folder, "DSC_0001.JPG", three.size(), true, place(3));
        if (!first || first->write(std::as_bytes(std::span(three))) || first->finish())
            return false;
        {
            auto second =
                DownloadFile::begin(*folder, "DSC_0001.JPG", four.size(), true, place(4));
            const std::string firstBytes = four.substr(0, 5);
            if (!second || second->write(std::as_bytes(std::span(firstBytes))))
                return false;
        }
        {
            const test::FileSizeLimit full(fs::file_size(*folder / downloadLedgerName));
            if (DownloadFile::begin(*folder, "DSC_0001.JPG", four.size(), true, place(5)))
                return false;
        }
        std::ofstream(*folder / "DSC_0009.JPG") << "an earlier version's frame";
        return true;
    }));
    for (const auto &entry : fs::directory_iterator(home / "tmp"))
        left = entry.path();
    ASSERT_FALSE(left.empty());

    ASSERT_TRUE(appDelegate.didFinishLaunching());
    std::optional<HeldFramesSaved> saved;
    EXPECT_EQ(
        appDelegate.recoverHeldFrames({}, [&](const HeldFramesSaved &first) { saved = first; }),
        2u);
    ASSERT_TRUE(runEventsUntil([&] { return saved.has_value(); })) << "the saves are told";
    EXPECT_EQ(saved->saved, 2u);
    EXPECT_EQ(test::contents(bench / "bench_000003.JPG"), "frame three");
    EXPECT_FALSE(fs::exists(bench / "bench_000004.JPG"));
    EXPECT_FALSE(fs::exists(bench / "bench_000005.JPG"));
    EXPECT_EQ(test::contents(documents / "DSC_0009_000001.JPG"), "an earlier version's frame");
    std::vector<std::string> said;
    for (const auto &message : Resolver(appDelegate.container()).require<LogRecorder>()->messages())
        if (message.content.starts_with("No note"))
            said.push_back(message.content);
    EXPECT_EQ(said, std::vector<std::string>{
                        "No note of the program's names " + (left / "DSC_0009.JPG").string() +
                        ", which an interrupted run left in a camera download folder: it is whole "
                        "under a name of its own, so it is saved at the top of " +
                        documents.string() +
                        " under that name, past every number there; the file itself stays where "
                        "it is."});
    EXPECT_EQ(test::contents(left / "DSC_0009.JPG"), "an earlier version's frame");
    EXPECT_FALSE(fs::exists(left / "DSC_0001.JPG")) << "the program's own goes";
    EXPECT_TRUE(errorsLogged(appDelegate).empty());
}

// Frames an earlier run held are saved once the window is up, never before it: the window
// shows, answers, and says what is being saved while the disk takes its time; then it says how
// many were saved and where. The disk is held back until the window has been used.
TEST_F(AppFixture, HeldFramesAreSavedBehindTheOpenWindowWhichSaysHowManyAndWhere)
{
    namespace fs = std::filesystem;
    const auto night = home / "Documents" / "Night";
    HeldFrames held(home / "config" / "held-frames");
    for (std::uint64_t frame : {12, 13, 14}) {
        const std::string text = "raw frame " + std::to_string(frame);
        ASSERT_TRUE(
            held.keep({night, "img", frame, "DSC_0001.NEF"}, std::as_bytes(std::span(text))));
    }

    // The disk answers the saves off the main thread only once the gate opens.
    std::promise<void> open;
    std::shared_future<void> gate = open.get_future().share();
    const auto mainThread = std::this_thread::get_id();
    detail::ScopedFileCallFaults slowDisk([gate, mainThread](detail::FileCall) {
        if (std::this_thread::get_id() != mainThread)
            gate.wait();
        return std::error_code{};
    });
    struct OpenAtTheEnd
    {
        std::promise<void> &open;
        bool opened = false;
        void now()
        {
            if (!std::exchange(opened, true))
                open.set_value();
        }
        ~OpenAtTheEnd() { now(); }
    } opener{open};

    ASSERT_TRUE(appDelegate.didFinishLaunching());
    SceneDelegate scene(appDelegate);
    scene.willConnect();
    ASSERT_TRUE(scene.window()->isVisible());
    auto *notice = scene.window()->findChild<QLabel *>("heldFramesNotice");
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisibleTo(scene.window()));
    EXPECT_EQ(notice->text().toStdString(),
              "Saving the 3 frames the program kept from an earlier run: 0 done.");
    // The window answers meanwhile.
    scene.window()->findChild<QAction *>("checkForUpdates")->trigger();
    QCoreApplication::processEvents();
    EXPECT_NE(scene.window()->findChild<QMessageBox *>("checkForUpdatesNotice"), nullptr);
    EXPECT_FALSE(fs::exists(night / "img_000012.NEF"));

    opener.now();
    EXPECT_TRUE(runEventsUntil([&] { return notice->text().startsWith("Saved"); }))
        << notice->text().toStdString();
    EXPECT_EQ(notice->text().toStdString(),
              "Saved 3 frames the program kept from an earlier run, in " + night.string() + ".");
    for (int frame : {12, 13, 14}) {
        std::ifstream file(night / ("img_0000" + std::to_string(frame) + ".NEF"));
        const std::string text((std::istreambuf_iterator<char>(file)), {});
        EXPECT_EQ(text, "raw frame " + std::to_string(frame));
    }
    EXPECT_TRUE(fs::is_empty(home / "config" / "held-frames"));
}

/// The warnings logged of what an earlier run left.
std::vector<std::string> earlierRunWarnings(AppDelegate &appDelegate)
{
    std::vector<std::string> warnings;
    for (const auto &message :
         Resolver(appDelegate.container()).require<LogRecorder>()->messages())
        if (message.level == LogLevel::warning &&
            message.content.find("earlier run") != std::string::npos)
            warnings.push_back(message.content);
    return warnings;
}

// What a start says of the held-frames folder an earlier run left, in its window and its log,
// once it has done with it: only frames it wrote are said to be saved, one the earlier run had
// saved already (killed during the folder's sync, before its file went) is said to be so, a
// file of someone else's under a held frame's ending is no frame and stays as it was, and a
// frame whose keeping the end of the run cut off is said to be lost, by where it was to go
// where its file said so.
TEST_F(AppFixture, TheStartSaysOfTheHeldFramesOnlyWhatIsSo)
{
    namespace fs = std::filesystem;
    const std::string raw = test::rawFrameBytes("raw frame 12\n", 30'000);
    const auto frameName = FrameNames::fileName("img", 12, "DSC_0012.NEF");
    const auto keep = [&](const HeldFrames &held, const fs::path &night) {
        const auto kept =
            held.keep({night, "img", 12, "DSC_0012.NEF"}, std::as_bytes(std::span(raw)));
        EXPECT_TRUE(kept);
        return kept.value_or(fs::path());
    };
    // As a kill leaves a keeping, the first `written` bytes of its file in: the frame is held
    // nowhere.
    const auto cutOff = [](const fs::path &kept, std::size_t written) {
        std::ifstream in(kept, std::ios::binary);
        const std::string whole((std::istreambuf_iterator<char>(in)), {});
        std::ofstream(kept.parent_path() / ("." + kept.filename().string() + ".31-4.partial"),
                      std::ios::binary)
            << whole.substr(0, std::min(written, whole.size()));
        fs::remove(kept);
    };
    struct Case
    {
        const char *name;
        /// Leaves the earlier run's state in the held-frames folder and in the collection's.
        std::function<void(const HeldFrames &held, const fs::path &night)> leave;
        /// The notice, "" for none; "@night" stands for the collection's folder, "@frame" for
        /// the frame's name.
        std::string notice;
        std::vector<std::string> logged;
    };
    const Case cases[] = {
        {"a frame this start saves", [&](const HeldFrames &held, const fs::path &night) {
             keep(held, night);
         },
         "Saved 1 frame the program kept from an earlier run, in @night.",
         {"Saved 1 frame(s) an earlier run held"}},
        {"a frame the earlier run saved, killed during the folder's sync",
         [&](const HeldFrames &held, const fs::path &night) {
             const auto kept = keep(held, night);
             EXPECT_FALSE(HeldFrames::noteSaving(kept, frameName));
             fs::create_directories(night);
             std::ofstream(night / frameName, std::ios::binary) << raw;
         },
         "1 frame the program kept from an earlier run had been saved already.",
         {"Saved 0 frame(s) an earlier run held; 1 had been saved already"}},
        {"files of someone else's ending in .held",
         [](const HeldFrames &held, const fs::path &) {
             fs::create_directories(held.folder());
             std::ofstream(held.folder() / "notes.held") << "my own notes";
             std::ofstream(held.folder() / "1-2.held", std::ios::binary) << "\x89PNG\r\n\x1a\n";
         },
         "",
         {}},
        {"a frame whose keeping was cut off in its bytes",
         [&](const HeldFrames &held, const fs::path &night) {
             cutOff(keep(held, night), raw.size() / 2);
         },
         "1 frame the program was keeping when an earlier run ended was cut off before it was "
         "whole, and is lost: @night/@frame.",
         {"Lost 1 frame(s) an earlier run was keeping when it ended, cut off before they were "
          "whole: @night/@frame"}},
        {"one cut off before its first byte, beside a frame this start saves",
         [&](const HeldFrames &held, const fs::path &night) {
             cutOff(keep(held, night), 0);
             keep(held, night);
         },
         "1 frame the program was keeping when an earlier run ended was cut off before it said "
         "where it belonged, and is lost. Saved 1 frame the program kept from an earlier run, "
         "in @night.",
         {"Lost 1 frame(s) an earlier run was keeping when it ended, cut off before they were "
          "whole: one cut off before it said where it belonged",
          "Saved 1 frame(s) an earlier run held"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each start in a home of its own, made where the fixture's temporary folder is.
        ::setenv("TMPDIR", (home / "tmp").c_str(), 1);
        const test::TemporaryFolder start;
        ::setenv("ORBISCRIBE_CONFIG", (start / "config").c_str(), 1);
        ::setenv("ORBISCRIBE_DOCUMENTS", (start / "Documents").c_str(), 1);
        fs::create_directories(start / "tmp");
        ::setenv("TMPDIR", (start / "tmp").c_str(), 1);
        const auto night = start / "Documents" / "Night";
        const auto said = [&](std::string text) {
            for (const auto &[mark, value] :
                 {std::pair<std::string, std::string>{"@night", night.string()},
                  {"@frame", frameName}})
                for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark))
                    text.replace(at, mark.size(), value);
            return text;
        };
        const HeldFrames held(heldFramesDirectory());
        c.leave(held, night);
        std::map<fs::path, std::string> others;
        for (const auto &entry : fs::directory_iterator(held.folder()))
            if (!HeldFrames::opensAsHeld(entry.path()))
                others[entry.path()] = test::contents(entry.path());

        AppDelegate delegate{LaunchOptions{.simulatedCamera = true}};
        ASSERT_TRUE(delegate.didFinishLaunching());
        SceneDelegate scene(delegate);
        scene.willConnect();
        auto *notice = scene.window()->findChild<QLabel *>("heldFramesNotice");
        if (c.notice.empty()) {
            EXPECT_EQ(notice, nullptr) << notice->text().toStdString();
        } else {
            ASSERT_NE(notice, nullptr);
            EXPECT_TRUE(runEventsUntil([&] { return !notice->text().contains("Saving the"); }));
            EXPECT_EQ(notice->text().toStdString(), said(c.notice));
        }
        std::vector<std::string> logged;
        for (const auto &line : c.logged)
            logged.push_back(said(line));
        EXPECT_EQ(earlierRunWarnings(delegate), logged);
        for (const auto &[file, text] : others)
            EXPECT_EQ(test::contents(file), text) << "no held frame stays, byte for byte";
    }
}

// Without frames held by an earlier run, the window says nothing of them.
TEST_F(AppFixture, NoNoticeWithoutHeldFrames)
{
    ASSERT_TRUE(appDelegate.didFinishLaunching());
    SceneDelegate scene(appDelegate);
    scene.willConnect();
    EXPECT_EQ(scene.window()->findChild<QLabel *>("heldFramesNotice"), nullptr);
}

// What the window says of the frames an earlier run held that cannot be saved yet: that they
// are frames, how many, why (the words of the remedy), and where they wait.
TEST(HeldFramesNotice, SaysHowManyFramesWaitAndWhy)
{
    const std::string folder = heldFramesDirectory().string();
    const auto posix = [](int value) { return std::error_code(value, std::generic_category()); };
    struct Case
    {
        HeldFramesSaved saved;
        std::string text;
    };
    const Case cases[] = {
        {{.saved = 0, .remaining = 2, .folders = {}, .cause = posix(ENOSPC)},
         "2 frames could not be saved yet: the disk is full. They stay in " + folder +
             " and are saved as soon as the disk takes them."},
        {{.saved = 0, .remaining = 1, .folders = {}, .cause = posix(EROFS)},
         "1 frame could not be saved yet: the disk is read-only. It stays in " + folder +
             " and is saved as soon as the disk takes it."},
        {{.saved = 2, .remaining = 1, .folders = {"/home/a/Documents/Night"},
          .cause = posix(ENOSPC)},
         "Saved 2 frames the program kept from an earlier run, in /home/a/Documents/Night. 1 "
         "frame could not be saved yet: the disk is full. It stays in " +
             folder + " and is saved as soon as the disk takes it."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(heldFramesSavedMessage(c.saved), c.text);
}

// The start's line on downloads a kill cut off says where those frames still are: on the
// camera's card, lost with a camera that keeps none, or either while the camera was not known
// to do one or the other; a line for each where a start found several kinds.
TEST(HeldFramesNotice, SaysWhereEachCutOffDownloadStillIs)
{
    const std::string removed =
        " an interrupted run cut off before they were whole: no frame was saved from them";
    struct Case
    {
        const char *name;
        StaleDownloads downloads;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"none", {}, {}},
        {"on the card",
         {.cutOff = 2, .cutOffOnCard = 2},
         {"Removed 2 download(s)" + removed + "; they are still on the camera's card."}},
        {"a camera that keeps none",
         {.cutOff = 1, .cutOffLost = 1},
         {"Removed 1 download(s)" + removed +
          ", and the camera keeps no copy of its frames, so they are lost."}},
        {"not known",
         {.cutOff = 1},
         {"Removed 1 download(s)" + removed +
          "; they are still on the camera's card if it keeps its frames there, else lost."}},
        {"each kind",
         {.cutOff = 6, .cutOffOnCard = 3, .cutOffLost = 2},
         {"Removed 3 download(s)" + removed + "; they are still on the camera's card.",
          "Removed 2 download(s)" + removed +
              ", and the camera keeps no copy of its frames, so they are lost.",
          "Removed 1 download(s)" + removed +
              "; they are still on the camera's card if it keeps its frames there, else lost."}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cutOffDownloadsLines(c.downloads), c.lines);
    }
}

// Frames that no pass of this run can save are named, each with its own cause (a damaged held
// file as damaged, never in the system's words for a byte sequence), and promised to no disk;
// many of one cause are named up to a handful in the window and each in the log. The log's line
// gives a cause only beside frames it holds back.
TEST(HeldFramesNotice, NamesEachFrameThatCannotBeSavedWithItsOwnCause)
{
    const std::string folder = heldFramesDirectory().string();
    const auto posix = [](int value) { return std::error_code(value, std::generic_category()); };
    const auto outside = make_error_code(FileWriterError::urlOutsideOfDocuments);
    const auto damaged = make_error_code(HeldFrameError::damaged);
    std::vector<HeldFramesSaved::GivenUp> sevenOutside;
    for (int frame = 1; frame <= 7; ++frame)
        sevenOutside.push_back({"/h/" + std::to_string(frame) + ".held",
                                "/x/img_00000" + std::to_string(frame) + ".NEF", outside});
    struct Case
    {
        const char *name;
        HeldFramesSaved saved;
        std::string text;
        std::string logLine;
    };
    const Case cases[] = {
        {"one frame",
         {.saved = 0,
          .remaining = 0,
          .folders = {},
          .cause = {},
          .givenUp = {{"/h/1.held", "/x/Night/img_000004.NEF", outside}}},
         "1 frame cannot be saved in this run: /x/Night/img_000004.NEF (the collection folder "
         "lies outside the Documents folder). It stays in " +
             folder + ", and the next start tries it again.",
         "Saved 0 frame(s) an earlier run held; 1 cannot be saved in this run and stay in " +
             folder + ": /x/Night/img_000004.NEF (" + outside.message() + ")"},
        {"two frames with different causes, beside frames saved and waiting",
         {.saved = 3,
          .remaining = 1,
          .folders = {"/home/a/Documents/Night"},
          .cause = posix(ENOSPC),
          .givenUp = {{"/h/1.held", {}, damaged},
                      {"/h/2.held", "/x/Night/img_000004.NEF", outside}}},
         "Saved 3 frames the program kept from an earlier run, in /home/a/Documents/Night. 1 "
         "frame could not be saved yet: the disk is full. It stays in " + folder +
             " and is saved as soon as the disk takes it. 2 frames cannot be saved in this run: "
             "/h/1.held (the file the program kept it in is damaged); /x/Night/img_000004.NEF "
             "(the collection folder lies outside the Documents folder). They stay in " +
             folder + ", and the next start tries them again.",
         "Saved 3 frame(s) an earlier run held; 1 could not be saved yet and stay in " + folder +
             ": " + posix(ENOSPC).message() + "; 2 cannot be saved in this run and stay in " +
             folder + ": /h/1.held (the held frame's file is damaged); "
             "/x/Night/img_000004.NEF (" + outside.message() + ")"},
        {"seven of one cause",
         {.saved = 0, .remaining = 0, .folders = {}, .cause = {}, .givenUp = sevenOutside},
         "7 frames cannot be saved in this run: /x/img_000001.NEF, /x/img_000002.NEF, "
         "/x/img_000003.NEF, /x/img_000004.NEF, /x/img_000005.NEF and 2 more (the collection "
         "folder lies outside the Documents folder). They stay in " +
             folder + ", and the next start tries them again.",
         ""},
        {"nothing left",
         {.saved = 4, .remaining = 0, .folders = {"/n"}, .cause = {}},
         "Saved 4 frames the program kept from an earlier run, in /n.",
         "Saved 4 frame(s) an earlier run held"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(heldFramesSavedMessage(c.saved), c.text);
        const auto logLine = heldFramesSavedLogLine(c.saved);
        if (!c.logLine.empty()) {
            EXPECT_EQ(logLine, c.logLine);
        }
        for (const auto &frame : c.saved.givenUp)
            EXPECT_NE(logLine.find((frame.frame.empty() ? frame.file : frame.frame).string()),
                      std::string::npos)
                << "the log names each frame";
    }
}

// The payment observer is built at launch and kept: a purchase the store completes while the
// tip jar has never been opened is still recorded and finished.
TEST_F(AppFixture, LaunchingKeepsThePaymentObserverSoPurchasesAreRecordedWithTheTipJarClosed)
{
    auto backend = std::make_shared<test::ScriptedPaymentBackend>();
    appDelegate.container().registerService<PaymentBackend>(
        [backend](Resolver &) -> std::shared_ptr<PaymentBackend> { return backend; },
        ObjectScope::container);
    EXPECT_EQ(appDelegate.paymentObserver(), nullptr);

    ASSERT_TRUE(appDelegate.didFinishLaunching());
    std::weak_ptr<StoreKitObserver> observer = appDelegate.paymentObserver();
    ASSERT_FALSE(observer.expired());
    EXPECT_EQ(Resolver(appDelegate.container()).require<StoreKitObserver>(), observer.lock());
    ASSERT_TRUE(appDelegate.didFinishLaunching());
    EXPECT_EQ(appDelegate.paymentObserver(), observer.lock()) << "resolved once";
    ASSERT_EQ(backend->requests.size(), 1u) << "one products request";
    ASSERT_EQ(backend->observers.size(), 1u);
    EXPECT_EQ(backend->observers.front(),
              static_cast<PaymentTransactionObserver *>(observer.lock().get()));

    const std::string product(tipProductIdentifiers[0]);
    backend->requests.front()->answer(
        ProductsResponse{{test::tipProduct(product, "Small tip", "0.99")}, {}});
    QCoreApplication::processEvents(); // the products reach the observer on the main queue
    backend->report({PaymentTransaction{"t1", PaymentTransactionState::purchased, product}});
    QCoreApplication::processEvents();

    EXPECT_EQ(backend->finished, std::vector<std::string>{"t1"});
    std::vector<Tip> recorded;
    Resolver(appDelegate.container()).require<TipStore>()->tips([&](const std::vector<Tip> &tips) {
        recorded = tips;
    });
    EXPECT_EQ(recorded, (std::vector<Tip>{{*Decimal::parse("0.99"), Locale{"en_US"}}}));
    EXPECT_FALSE(observer.expired()) << "kept for the life of the program";
}

TEST_F(AppFixture, ContainerIsBuiltOnceAndKept)
{
    EXPECT_EQ(&appDelegate.container(), &appDelegate.container());
}

TEST_F(AppFixture, SceneStartUpBuildsTheWindowAndRegistersItsSplitViewAndRouter)
{
    SceneDelegate scene(appDelegate);
    scene.willConnect();
    ASSERT_NE(scene.window(), nullptr);
    EXPECT_TRUE(scene.window()->isVisible());

    Resolver resolver(appDelegate.container());
    auto themeManager = resolver.require<ThemeManager>();
    EXPECT_EQ(scene.window()->palette().color(QPalette::Highlight),
              toQColor(themeManager->theme().button))
        << "the tint follows the theme once it is applied";

    auto detector = resolver.require<SizeClassDetector>();
    EXPECT_EQ(detector.get(), static_cast<SizeClassDetector *>(scene.splitViewController()));
    EXPECT_EQ(resolver.require<SizeClassDetector>(), detector);
    EXPECT_EQ(resolver.require<Router>().get(), static_cast<Router *>(scene.router()));

    auto *splitView = scene.splitViewController();
    auto *sidebar = qobject_cast<NavigationController *>(
        splitView->viewController(SplitViewColumn::primary).get());
    ASSERT_NE(sidebar, nullptr);
    EXPECT_EQ(sidebar->rootViewController(), scene.sidebarView());
    EXPECT_TRUE(sidebar->prefersLargeTitles());
    auto *middle = qobject_cast<NavigationController *>(
        splitView->viewController(SplitViewColumn::supplementary).get());
    ASSERT_NE(middle, nullptr);
    EXPECT_EQ(middle->title(), "Looking for Cameras")
        << "the router performs the sidebar's first action at once";
    EXPECT_NE(splitView->viewController(SplitViewColumn::secondary), nullptr);

    QMainWindow *window = scene.window();
    scene.willConnect(); // a second connection reuses the window and replaces the registrations
    EXPECT_EQ(scene.window(), window);
    EXPECT_EQ(resolver.require<Router>().get(), static_cast<Router *>(scene.router()));
}

} // namespace
} // namespace orbiscribe
