#include "fixtures/common/ChildWords.h"
#include "fixtures/common/FolderSwapper.h"
#include "fixtures/common/SmallFiles.h"
#include "fixtures/common/TemporaryFolder.h"
#include "library/AppleFileReader.h"
#include "library/AppleFileWriter.h"
#include "library/DocumentsLeftovers.h"
#include "library/FileManager.h"
#include "library/FileWriterError.h"
#include "library/HeldFrames.h"
#include "library/HeldFramesSaved.h"
#include "library/TemporaryItemFolder.h"
#include "library/detail/FileOperations.h"
#include "platform/dispatch/ManualQueue.h"
#include "platform/dispatch/OperationQueue.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace orbiscribe {
namespace {

namespace fs = std::filesystem;

using test::bytes;
using test::contents;
using test::put;

std::vector<std::string> names(const std::vector<fs::path> &paths)
{
    std::vector<std::string> result;
    for (const auto &path : paths)
        result.push_back(path.filename().string());
    return result;
}

/// A Documents folder and a folder beside it, with the services on manual queues.
class FileServicesTest : public ::testing::Test
{
protected:
    FileServicesTest()
    {
        fs::create_directories(documents);
        put(outside / "victim.jpg", "keep me");
    }

    /// Runs the call and both queues, and checks the calling contract on the way: nothing
    /// reaches the completion before the work queue has run, nor before the main queue has.
    template <typename Result>
    Result complete(const std::function<void(std::function<void(Result)>)> &call)
    {
        int calls = 0;
        std::optional<Result> answer;
        call([&](Result result) {
            ++calls;
            answer = std::move(result);
        });
        EXPECT_EQ(calls, 0) << "completion on the caller's stack";
        EXPECT_EQ(work.runAll(), 1u) << "one operation on the work queue";
        EXPECT_EQ(calls, 0) << "completion on the work queue";
        EXPECT_EQ(main.runAll(), 1u) << "one operation on the main queue";
        EXPECT_EQ(calls, 1);
        return answer.value_or(Result(std::unexpected(std::make_error_code(std::errc::io_error))));
    }

    FileResult write(const std::string &text, const fs::path &url,
                     FileWriter::WriteMode mode = FileWriter::WriteMode::createNew)
    {
        return complete<FileResult>([&](auto done) { writer.write(bytes(text), url, done, mode); });
    }
    FileResult remove(const std::string &path)
    {
        return complete<FileResult>([&](auto done) { writer.delete_(path, done); });
    }
    FileResult createDirectory(const std::string &name, const std::string &parent)
    {
        return complete<FileResult>([&](auto done) { writer.createDirectory(name, parent, done); });
    }
    FileURLResult move(const fs::path &source, const std::string &destination)
    {
        return complete<FileURLResult>([&](auto done) { writer.move(source, destination, done); });
    }
    FileListResult list(std::optional<std::string> path)
    {
        return complete<FileListResult>(
            [&](auto done) { reader.contentsOfDirectory(path, done); });
    }

    test::TemporaryFolder root;
    fs::path documents = root / "Documents";
    fs::path outside = root / "outside";
    ManualQueue work;
    ManualQueue main;
    std::shared_ptr<OperationQueue> workQueue = std::make_shared<OperationQueue>("work", work);
    std::shared_ptr<OperationQueue> mainQueue = std::make_shared<OperationQueue>("kMainQueue", main);
    std::shared_ptr<const FileManager> fileManager = std::make_shared<FileManager>(documents);
    AppleFileWriter writer{fileManager, workQueue, mainQueue};
    AppleFileReader reader{fileManager, workQueue, mainQueue};
};

// Every operation refuses every way out of the Documents folder before it touches anything:
// "..", an absolute path elsewhere, and a symlink inside Documents that leads out.
TEST_F(FileServicesTest, EveryOperationRefusesPathsThatLeadOutOfDocuments)
{
    fs::create_directory_symlink(outside, documents / "link");
    put(documents / "source.jpg", "mine");
    const std::vector<std::string> escapes = {"../outside", "sub/../../outside",
                                              outside.string(), "link"};
    struct Operation
    {
        const char *name;
        std::function<std::error_code(const std::string &)> run;
    };
    auto error = [](const auto &result) { return result ? std::error_code{} : result.error(); };
    const std::vector<Operation> operations = {
        {"write new", [&](const std::string &way) {
             return error(write("x", fs::path(way) / "new.jpg"));
         }},
        {"write over", [&](const std::string &way) {
             return error(write("x", fs::path(way) / "victim.jpg",
                                  FileWriter::WriteMode::replaceExisting));
         }},
        {"delete item", [&](const std::string &way) { return error(remove(way + "/victim.jpg")); }},
        {"delete folder", [&](const std::string &way) { return error(remove(way)); }},
        {"create in parent", [&](const std::string &way) {
             return error(createDirectory("new", way));
         }},
        {"create by name", [&](const std::string &way) {
             return error(createDirectory(way + "/new", ""));
         }},
        {"move", [&](const std::string &way) {
             return error(move(documents / "source.jpg", way + "/moved.jpg"));
         }},
        {"move into folder", [&](const std::string &way) {
             return error(writer.moveIntoFolder(documents / "source.jpg", way));
         }},
        {"move in from there", [&](const std::string &way) {
             return error(move(fs::path(way) / "victim.jpg", "moved.jpg"));
         }},
        {"move into a folder from there", [&](const std::string &way) {
             return error(writer.moveIntoFolder(fs::path(way) / "victim.jpg", "in"));
         }},
        {"copy into folder", [&](const std::string &way) {
             return error(writer.copyIntoFolder(documents / "source.jpg", way));
         }},
        {"list", [&](const std::string &way) { return error(list(way)); }},
    };
    for (const auto &operation : operations) {
        for (const auto &way : escapes) {
            SCOPED_TRACE(std::string(operation.name) + " via " + way);
            EXPECT_EQ(operation.run(way), FileWriterError::urlOutsideOfDocuments);
            EXPECT_EQ(contents(outside / "victim.jpg"), "keep me");
            EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
            EXPECT_EQ(contents(documents / "source.jpg"), "mine");
        }
    }
}

TEST_F(FileServicesTest, DeleteRefusesTheDocumentsFolderAndAnythingAboveIt)
{
    put(documents / "a.jpg", "x");
    for (const std::string &path : std::vector<std::string>{"", ".", "a/..", "/", documents.string(),
                                   documents.string() + "/", root.path().string()}) {
        SCOPED_TRACE("'" + path + "'");
        auto result = remove(path);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), FileWriterError::urlOutsideOfDocuments);
    }
    EXPECT_TRUE(fs::exists(documents / "a.jpg"));
}

TEST_F(FileServicesTest, DeleteRemovesItemsInsideDocumentsByRelativeOrFullPath)
{
    put(documents / "a/b/frame.nef", "x");
    put(documents / "c.jpg", "x");
    EXPECT_TRUE(remove("a/b"));
    EXPECT_FALSE(fs::exists(documents / "a/b"));
    EXPECT_TRUE(fs::exists(documents / "a"));
    EXPECT_TRUE(remove((documents / "c.jpg").string()));
    EXPECT_FALSE(fs::exists(documents / "c.jpg"));

    auto missing = remove("gone.jpg");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
}

// Deleting a symlink that stays inside removes the link, not what it points at.
TEST_F(FileServicesTest, DeleteOfAnInnerSymlinkRemovesOnlyTheLink)
{
    put(documents / "night/frame.jpg", "x");
    fs::create_directory_symlink(documents / "night", documents / "shortcut");
    EXPECT_TRUE(remove("shortcut"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(documents / "shortcut")));
    EXPECT_TRUE(fs::exists(documents / "night/frame.jpg"));
}

TEST_F(FileServicesTest, WriteCreatesFoldersAndNeverReplacesUnlessAsked)
{
    const auto url = documents / "m31/2026-12-13/img_0001.NEF";
    EXPECT_TRUE(write("first", url));
    EXPECT_EQ(contents(url), "first");

    auto again = write("second", url);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), std::errc::file_exists);
    EXPECT_EQ(contents(url), "first");

    EXPECT_TRUE(write("third", url, FileWriter::WriteMode::replaceExisting));
    EXPECT_EQ(contents(url), "third");
    // No temporary file is left beside the exposure.
    EXPECT_EQ(names({fs::directory_iterator(url.parent_path()), fs::directory_iterator()}),
              std::vector<std::string>{"img_0001.NEF"});
    // Relative URLs are read below Documents.
    EXPECT_TRUE(write("rel", "m31/img_0002.NEF"));
    EXPECT_EQ(contents(documents / "m31/img_0002.NEF"), "rel");
}

// One failing call anywhere in a write (the disk's I/O error, a refused access) fails that
// write and leaves nothing behind, neither under the name nor half-written beside it; the next
// write of the same file saves it. A folder that cannot be synced after the rename counts: the
// new name might not survive a power cut.
TEST_F(FileServicesTest, AFailingCallFailsTheWriteLeavesNothingAndTheNextWriteSaves)
{
    using detail::FileCall;
    struct Case
    {
        const char *name;
        FileCall call;
        std::errc error;
    };
    const Case cases[] = {
        {"create", FileCall::create, std::errc::permission_denied},
        {"write", FileCall::write, std::errc::io_error},
        {"fsync", FileCall::fsync, std::errc::io_error},
        {"close", FileCall::close, std::errc::io_error},
        {"rename", FileCall::rename, std::errc::io_error},
        {"folder fsync", FileCall::folderSync, std::errc::io_error},
    };
    const auto folder = documents / "Night";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        int calls = 0;
        {
            detail::ScopedFileCallFaults faults([&](FileCall call) {
                return call == c.call && calls++ == 0 ? std::make_error_code(c.error)
                                                      : std::error_code{};
            });
            const auto failed = write("frame", folder / "img_000001.NEF");
            ASSERT_FALSE(failed);
            EXPECT_EQ(failed.error(), c.error);
            EXPECT_TRUE(fs::is_empty(folder)) << "nothing under the name, nothing beside it";
            EXPECT_TRUE(write("frame", folder / "img_000001.NEF"));
        }
        EXPECT_EQ(contents(folder / "img_000001.NEF"), "frame");
        EXPECT_EQ(names({fs::directory_iterator(folder), fs::directory_iterator()}),
                  std::vector<std::string>{"img_000001.NEF"});
    }
}

// A file system that renames only by replacing and has no hard links either (the link answers
// EPERM, ENOSYS or EOPNOTSUPP) still saves a new file, after a check that the name is free;
// any other refusal of the link is the write's answer.
TEST_F(FileServicesTest, WithoutNoReplaceRenameOrHardLinksAFileIsStillSavedNeverReplacing)
{
    using detail::FileCall;
    const std::errc linkErrors[] = {std::errc::operation_not_permitted,
                                    std::errc::function_not_supported,
                                    std::errc::operation_not_supported};
    for (const auto linkError : linkErrors) {
        SCOPED_TRACE(std::make_error_code(linkError).message());
        fs::remove_all(documents / "Night");
        detail::ScopedFileCallFaults faults([&](FileCall call) {
            if (call == FileCall::rename)
                return std::make_error_code(std::errc::invalid_argument);
            if (call == FileCall::link)
                return std::make_error_code(linkError);
            return std::error_code{};
        });
        EXPECT_TRUE(write("first", documents / "Night/a.jpg"));
        const auto again = write("second", documents / "Night/a.jpg");
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error(), std::errc::file_exists);
        EXPECT_EQ(contents(documents / "Night/a.jpg"), "first");
        EXPECT_EQ(names({fs::directory_iterator(documents / "Night"), fs::directory_iterator()}),
                  std::vector<std::string>{"a.jpg"});
    }
    detail::ScopedFileCallFaults faults([&](FileCall call) {
        if (call == FileCall::rename)
            return std::make_error_code(std::errc::invalid_argument);
        if (call == FileCall::link)
            return std::make_error_code(std::errc::permission_denied);
        return std::error_code{};
    });
    const auto refused = write("third", documents / "Night/b.jpg");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), std::errc::permission_denied);
    EXPECT_FALSE(fs::exists(documents / "Night/b.jpg"));
}

// A folder is opened from the Documents folder's own descriptor, one step at a time where it
// has to be made: a link anywhere on the way (one swapped in after the path was checked) or a
// ".." is refused, and nothing is made or written outside.
TEST_F(FileServicesTest, AFolderIsOpenedBeneathDocumentsNeverThroughALink)
{
    fs::create_directories(documents / "Night");
    fs::create_directory_symlink(outside, documents / "out");
    fs::create_directory_symlink(documents / "Night", documents / "alias");
    fs::create_directory_symlink(outside, documents / "Night/out");
    struct Case
    {
        const char *relative;
        std::errc error;
    };
    const Case refused[] = {
        {"out", std::errc::too_many_symbolic_link_levels},
        {"out/new", std::errc::too_many_symbolic_link_levels},
        {"Night/out", std::errc::too_many_symbolic_link_levels},
        {"Night/out/new/deeper", std::errc::too_many_symbolic_link_levels},
        {"alias", std::errc::too_many_symbolic_link_levels},
        {"Night/../..", std::errc::cross_device_link},
        {"new/../../outside", std::errc::cross_device_link},
    };
    // With the kernel's one call for the whole way, and with the step-by-step walk that a
    // kernel without it gets.
    for (const bool withoutOpenat2 : {false, true}) {
        SCOPED_TRACE(withoutOpenat2 ? "step by step" : "in one call");
        std::optional<detail::ScopedFileCallFaults> oldKernel;
        if (withoutOpenat2)
            oldKernel.emplace([](detail::FileCall call) {
                return call == detail::FileCall::openBeneath
                           ? std::make_error_code(std::errc::function_not_supported)
                           : std::error_code{};
            });
        for (const auto &c : refused) {
            SCOPED_TRACE(c.relative);
            const auto folder = detail::openFolderBeneath(documents, c.relative, /*create=*/true);
            ASSERT_FALSE(folder);
            EXPECT_EQ(folder.error(), c.error);
            EXPECT_EQ(names({fs::directory_iterator(outside), fs::directory_iterator()}),
                      std::vector<std::string>{"victim.jpg"});
        }
        EXPECT_FALSE(detail::openFolderBeneath(documents, outside, /*create=*/true));

        const std::string day = withoutOpenat2 ? "2026-12-15" : "2026-12-14";
        auto made = detail::openFolderBeneath(documents, "Night/" + day + "/lights", true);
        ASSERT_TRUE(made);
        EXPECT_FALSE(detail::writeAtomically(*made, "a.jpg", bytes("frame"), detail::Replace::no));
        EXPECT_EQ(contents(documents / "Night" / day / "lights/a.jpg"), "frame");
        EXPECT_TRUE(detail::openFolderBeneath(documents, "Night/" + day, /*create=*/false));
        EXPECT_EQ(detail::openFolderBeneath(documents, "Night/missing", /*create=*/false).error(),
                  std::errc::no_such_file_or_directory);
    }
}

// The race that the check alone lost: the series' folder and a link that leads out change
// places again and again while frames are written and stacks moved into the folder. Whatever each write answers,
// nothing ever lands outside.
TEST_F(FileServicesTest, AFolderSwappedForALinkWhileFramesAreWrittenIsNeverWrittenThrough)
{
    fs::create_directories(documents / "Night");
    fs::create_directory_symlink(outside, documents / "swap");
    if (::renameat2(AT_FDCWD, (documents / "Night").c_str(), AT_FDCWD,
                    (documents / "swap").c_str(), RENAME_EXCHANGE) != 0)
        GTEST_SKIP() << "no exchanging rename here";
    std::atomic<bool> done{false};
    std::thread swapper([&] {
        while (!done)
            ::renameat2(AT_FDCWD, (documents / "Night").c_str(), AT_FDCWD,
                        (documents / "swap").c_str(), RENAME_EXCHANGE);
    });
    int saved = 0;
    for (int frame = 1; frame <= 200; ++frame)
        saved += write("frame", documents / ("Night/img_" + std::to_string(frame) + ".NEF")) ? 1
                                                                                              : 0;
    // Stacks moved into the folder meanwhile: the same.
    for (int stack = 1; stack <= 100; ++stack) {
        const std::string name = "stack_" + std::to_string(stack) + ".png";
        put(documents / name, "stack");
        saved += move(documents / name, "Night/" + name) ? 1 : 0;
    }
    done = true;
    swapper.join();
    EXPECT_EQ(names({fs::directory_iterator(outside), fs::directory_iterator()}),
              std::vector<std::string>{"victim.jpg"});
    const auto folder = fs::is_symlink(documents / "Night") ? documents / "swap"
                                                            : documents / "Night";
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), saved);
}

// A series opens the Documents folder once: the folder's own path swapped for a link to
// elsewhere meanwhile never leads a frame out; the frames go on into the folder that was opened.
TEST_F(FileServicesTest, WritesGivenTheOpenDocumentsStayInThatFolderWhenItsPathIsSwapped)
{
    const auto held = writer.openDocuments();
    ASSERT_TRUE(held);
    const auto writeHeld = [&](const fs::path &url) {
        return complete<FileResult>([&](auto done) {
            writer.writeShared(std::make_shared<const std::vector<std::byte>>(bytes("frame")),
                               url, done, FileWriter::WriteMode::createNew, held);
        });
    };
    ASSERT_TRUE(writeHeld(documents / "Night/img_000001.NEF"));
    // The Documents folder is moved aside and a link to outside takes its place.
    fs::rename(documents, root / "Documents.moved");
    fs::create_directory_symlink(outside, documents);
    EXPECT_TRUE(writeHeld(documents / "Night/img_000002.NEF"));
    EXPECT_EQ(names({fs::directory_iterator(outside), fs::directory_iterator()}),
              std::vector<std::string>{"victim.jpg"});
    EXPECT_TRUE(fs::exists(root / "Documents.moved/Night/img_000002.NEF"));
    // Nothing leads out by its path either.
    EXPECT_EQ(writeHeld(documents / "../outside/x.NEF").error(),
              make_error_code(FileWriterError::urlOutsideOfDocuments));
    EXPECT_EQ(writeHeld(root / "elsewhere/x.NEF").error(),
              make_error_code(FileWriterError::urlOutsideOfDocuments));
}

// The writer writes in the Documents folder where it first found it. That folder's path swapped
// for a link to elsewhere is refused as leading out, also by the operations that find the folder
// by its path (where it cannot be held open), and nothing, not even a folder, is made where the
// link leads. A Documents folder that was a link from the start (~/Documents on another disk) is
// written in as ever.
TEST_F(FileServicesTest, ADocumentsFolderSwappedForALinkIsNeverWrittenThroughByItsPath)
{
    ASSERT_TRUE(write("frame", documents / "Night/img_000001.NEF"));
    fs::rename(documents, root / "Documents.moved");
    fs::create_directory_symlink(outside, documents);
    const auto outsideOfDocuments = make_error_code(FileWriterError::urlOutsideOfDocuments);
    struct Case
    {
        const char *name;
        std::function<FileResult()> operation;
    };
    const Case cases[] = {
        {"a write by its full path",
         [&] { return write("frame", documents / "Night/img_000002.NEF"); }},
        {"a write by a relative path", [&] { return write("frame", "Night/img_000003.NEF"); }},
        {"a write of shared bytes without the open folder",
         [&] {
             return complete<FileResult>([&](auto done) {
                 writer.writeShared(std::make_shared<const std::vector<std::byte>>(bytes("f")),
                                    documents / "Night/img_000004.NEF", done,
                                    FileWriter::WriteMode::createNew, nullptr);
             });
         }},
        {"a new folder", [&] { return createDirectory("Stacks", ""); }},
        {"a delete", [&] { return remove("Night/img_000001.NEF"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = c.operation();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), outsideOfDocuments);
    }
    EXPECT_EQ(writer.openDocuments(), nullptr) << "a series does not hold the link's target";
    EXPECT_EQ(names({fs::directory_iterator(outside), fs::directory_iterator()}),
              std::vector<std::string>{"victim.jpg"});

    // Swapped back, the folder takes frames again.
    fs::remove(documents);
    fs::rename(root / "Documents.moved", documents);
    EXPECT_TRUE(write("frame", documents / "Night/img_000002.NEF"));
    EXPECT_TRUE(writer.openDocuments());

    fs::create_directory_symlink(documents, root / "alias");
    AppleFileWriter throughAlias{std::make_shared<FileManager>(root / "alias"), workQueue,
                                 mainQueue};
    EXPECT_TRUE(complete<FileResult>([&](auto done) {
        throughAlias.write(bytes("frame"), root / "alias/Night/img_000005.NEF", done,
                           FileWriter::WriteMode::createNew);
    }));
    EXPECT_TRUE(fs::exists(documents / "Night/img_000005.NEF"));
    EXPECT_TRUE(throughAlias.openDocuments());
}

// Frames held outside Documents come back at the next start: under their own name, or the
// next free number when that is taken (a dangling link takes it too); a frame whose folder
// lies outside Documents stays, named; a file that is not a held frame stays, unnamed, and so
// does a file named like a keeping's partial that is not one. Nothing is touched while
// another copy of the program runs.
TEST_F(FileServicesTest, HeldFramesAreSavedAtTheNextStartNeverReplacingAndNeverOutside)
{
    const auto heldFolder = root / "held";
    HeldFrames held(heldFolder);
    const auto naming = [](const std::string &collection, std::uint64_t number,
                           const std::string &suggested) {
        return collection + "_" + std::to_string(number) + fs::path(suggested).extension().string();
    };
    ASSERT_TRUE(held.keep({documents / "Night", "odd\nname", 7, "DSC_7.NEF"}, bytes("seven")));
    ASSERT_TRUE(held.keep({documents / "Night", "img", 3, "DSC_3.NEF"}, bytes("three")));
    ASSERT_TRUE(held.keep({outside, "img", 1, "DSC_1.NEF"}, bytes("outside")));
    put(heldFolder / "stray.held", "not a held frame");
    // A keeping cut short before its header was whole; a file of anyone else's named alike.
    put(heldFolder / ".123-4.held.1-2.partial", "orbiscribe held fr");
    put(heldFolder / ".abc.held.1-2.partial", "half a frame");
    put(documents / "Night/img_3.NEF", "taken");
    fs::create_symlink(root / "nowhere", documents / "Night/img_4.NEF");

    {
        InstanceLock other(documents);
        ASSERT_TRUE(other.isHeld());
        const auto none = saveHeldFrames(heldFolder, documents, naming);
        EXPECT_EQ(none.saved, 0u) << "another copy may be holding them still";
    }
    const auto saved = saveHeldFrames(heldFolder, documents, naming);
    EXPECT_EQ(saved.saved, 2u);
    EXPECT_EQ(saved.remaining, 0u);
    ASSERT_EQ(saved.givenUp.size(), 1u) << "no pass of this run saves it; the stray is no frame";
    EXPECT_EQ(saved.givenUp.front().cause, make_error_code(FileWriterError::urlOutsideOfDocuments));
    EXPECT_EQ(contents(documents / "Night/odd\nname_7.NEF"), "seven");
    EXPECT_EQ(contents(documents / "Night/img_3.NEF"), "taken");
    EXPECT_EQ(contents(documents / "Night/img_5.NEF"), "three");
    EXPECT_FALSE(fs::exists(root / "nowhere"));
    EXPECT_EQ(names({fs::directory_iterator(outside), fs::directory_iterator()}),
              std::vector<std::string>{"victim.jpg"});
    EXPECT_EQ(std::distance(fs::directory_iterator(heldFolder), fs::directory_iterator()), 3)
        << "the frame meant for outside, the stray file and the file named like a partial stay";
    EXPECT_FALSE(fs::exists(heldFolder / ".123-4.held.1-2.partial"));
}

// The same race for everything else that lives inside Documents: the source of a move (by
// rename, and across file systems by copy and delete), the folder a copy goes into, and the
// item deleted, with the kernel's one call for the way and with the step-by-step walk. Outside
// holds files of the very names used inside, so that any operation that followed the link
// would take, replace or delete one there.
TEST_F(FileServicesTest, AFolderSwappedForALinkDuringMovesCopiesAndDeletesIsNeverReachedThrough)
{
    fs::create_directories(documents / "Night");
    fs::create_directory_symlink(outside, documents / "swap");
    if (::renameat2(AT_FDCWD, (documents / "Night").c_str(), AT_FDCWD, (documents / "swap").c_str(),
                    RENAME_EXCHANGE) != 0)
        GTEST_SKIP() << "no exchanging rename here";
    ::renameat2(AT_FDCWD, (documents / "Night").c_str(), AT_FDCWD, (documents / "swap").c_str(),
                RENAME_EXCHANGE);
    ASSERT_TRUE(fs::is_symlink(documents / "swap"));

    constexpr int rounds = 60;
    const auto nameOf = [](const char *kind, bool fallback, int round) {
        return std::string(kind) + (fallback ? "_walk_" : "_") + std::to_string(round) + ".NEF";
    };
    std::vector<std::string> outsideNames = {"victim.jpg"};
    for (const bool fallback : {false, true})
        for (int round = 0; round < rounds; ++round)
            for (const char *kind : {"moved", "crossed", "deleted", "copied"}) {
                const auto name = nameOf(kind, fallback, round);
                put(outside / name, "outside");
                outsideNames.push_back(name);
                if (std::string(kind) == "copied")
                    put(documents / "sources" / name, "copy");
                else
                    put(documents / "Night" / name, "inside");
            }
    std::ranges::sort(outsideNames);

    using detail::FileCall;
    std::atomic<bool> fallback{false};
    std::atomic<bool> crossDevice{false};
    detail::ScopedFileCallFaults faults([&](FileCall call) {
        if (call == FileCall::openBeneath && fallback)
            return std::make_error_code(std::errc::function_not_supported);
        if (call == FileCall::rename && crossDevice.exchange(false))
            return std::make_error_code(std::errc::cross_device_link);
        return std::error_code{};
    });
    std::atomic<bool> done{false};
    std::thread swapper([&] {
        while (!done)
            ::renameat2(AT_FDCWD, (documents / "Night").c_str(), AT_FDCWD,
                        (documents / "swap").c_str(), RENAME_EXCHANGE);
    });
    fs::create_directories(documents / "taken");
    for (const bool walk : {false, true}) {
        fallback = walk;
        for (int round = 0; round < rounds; ++round) {
            (void)move(documents / "Night" / nameOf("moved", walk, round), "taken");
            crossDevice = true;
            (void)writer.moveIntoFolder(documents / "Night" / nameOf("crossed", walk, round),
                                        "taken");
            crossDevice = false;
            (void)remove("Night/" + nameOf("deleted", walk, round));
            (void)writer.copyIntoFolder(documents / "sources" / nameOf("copied", walk, round),
                                        "Night");
        }
    }
    done = true;
    swapper.join();

    std::vector<std::string> left;
    for (const auto &entry : fs::directory_iterator(outside)) {
        left.push_back(entry.path().filename().string());
        EXPECT_EQ(contents(entry.path()),
                  entry.path().filename() == "victim.jpg" ? "keep me" : "outside")
            << entry.path();
    }
    std::ranges::sort(left);
    EXPECT_EQ(left, outsideNames) << "nothing taken from, written to or deleted outside";
    for (const auto &entry :
         fs::recursive_directory_iterator(documents, fs::directory_options::none))
        if (entry.is_regular_file())
            EXPECT_NE(contents(entry.path()), "outside") << entry.path() << " came from outside";
}

// A source that is itself a link is never moved, neither by rename nor across file systems:
// not one that leads out (which the check refuses), nor one that points at another item inside
// (which the move refuses when it opens the source). Both stay as they were.
TEST_F(FileServicesTest, AMoveRefusesASourceThatIsALink)
{
    using detail::FileCall;
    put(documents / "Night/img_0001.NEF", "frame");
    fs::create_symlink(documents / "Night/img_0001.NEF", documents / "Night/alias.NEF");
    fs::create_symlink(outside / "victim.jpg", documents / "Night/out.jpg");
    fs::create_directories(documents / "taken");
    for (const bool crossDevice : {false, true}) {
        SCOPED_TRACE(crossDevice ? "across file systems" : "by rename");
        std::optional<detail::ScopedFileCallFaults> otherDevice;
        if (crossDevice)
            otherDevice.emplace([](FileCall call) {
                return call == FileCall::rename ? std::make_error_code(std::errc::cross_device_link)
                                                : std::error_code{};
            });
        for (const char *link : {"alias.NEF", "out.jpg"}) {
            SCOPED_TRACE(link);
            const auto moved = move(documents / "Night" / link, std::string("taken/") + link);
            ASSERT_FALSE(moved);
            EXPECT_EQ(moved.error(), FileWriterError::urlOutsideOfDocuments);
            const auto intoFolder = writer.moveIntoFolder(documents / "Night" / link, "taken");
            ASSERT_FALSE(intoFolder);
            EXPECT_EQ(intoFolder.error(), FileWriterError::urlOutsideOfDocuments);
            EXPECT_TRUE(fs::is_symlink(documents / "Night" / link));
        }
        EXPECT_TRUE(fs::is_empty(documents / "taken"));
        EXPECT_EQ(contents(documents / "Night/img_0001.NEF"), "frame");
        EXPECT_EQ(contents(outside / "victim.jpg"), "keep me");
    }
}

// Across file systems a move copies the item into place, syncs it and its folder, and only
// then removes the source: the item ends up once, whole, at the destination. Any call of the
// copy that fails fails the move and leaves the source as it was, with nothing at the
// destination. A folder moves with all it holds, a link in it staying a link.
TEST_F(FileServicesTest, AMoveAcrossFileSystemsRemovesTheSourceOnlyOnceTheCopyIsOnTheDisk)
{
    using detail::FileCall;
    // A raw frame's size, not a whole number of the copy's blocks.
    std::string frame(3 * 1024 * 1024 + 4711, '\0');
    std::mt19937 noise(45);
    for (auto &byte : frame)
        byte = static_cast<char>(noise());
    struct Case
    {
        const char *name;
        std::optional<FileCall> failing;
    };
    const Case cases[] = {{"complete", std::nullopt},
                          {"write fails", FileCall::write},
                          {"fsync fails", FileCall::fsync},
                          {"close fails", FileCall::close},
                          {"rename into place fails", FileCall::rename},
                          {"folder fsync fails", FileCall::folderSync}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(documents);
        const auto source = documents / "Night/img_0001.NEF";
        put(source, frame);
        fs::create_directories(documents / "taken");
        int renames = 0;
        std::vector<std::pair<FileCall, bool>> calls;
        {
            detail::ScopedFileCallFaults faults([&](FileCall call) {
                calls.emplace_back(call, fs::exists(source));
                if (call == FileCall::rename && renames++ == 0)
                    return std::make_error_code(std::errc::cross_device_link);
                if (c.failing && call == *c.failing)
                    return std::make_error_code(std::errc::io_error);
                return std::error_code{};
            });
            const auto moved = writer.moveIntoFolder(source, "taken");
            if (c.failing) {
                ASSERT_FALSE(moved);
                EXPECT_EQ(moved.error(), std::errc::io_error);
                EXPECT_EQ(contents(source), frame);
                EXPECT_TRUE(fs::is_empty(documents / "taken"));
                continue;
            }
            ASSERT_TRUE(moved);
            EXPECT_EQ(*moved, documents / "taken/img_0001.NEF");
        }
        EXPECT_FALSE(fs::exists(source));
        EXPECT_EQ(names({fs::directory_iterator(documents / "taken"), fs::directory_iterator()}),
                  std::vector<std::string>{"img_0001.NEF"});
        EXPECT_TRUE(contents(documents / "taken/img_0001.NEF") == frame);
        // The copy's own sync and its folder's, both while the source was still there.
        for (const FileCall synced : {FileCall::fsync, FileCall::folderSync}) {
            const auto call =
                std::ranges::find_if(calls, [&](const auto &made) { return made.first == synced; });
            ASSERT_NE(call, calls.end());
            EXPECT_TRUE(call->second);
        }
    }

    // A folder of a night: its files, a subfolder, and a link that leads out, kept as a link.
    fs::remove_all(documents);
    put(documents / "m42/lights/img_0001.NEF", frame);
    put(documents / "m42/lights/img_0002.NEF", "second");
    put(documents / "m42/notes.txt", "seeing 3/5");
    fs::create_symlink(outside / "victim.jpg", documents / "m42/lights/out.jpg");
    int renames = 0;
    detail::ScopedFileCallFaults faults([&](FileCall call) {
        return call == FileCall::rename && renames++ == 0
                   ? std::make_error_code(std::errc::cross_device_link)
                   : std::error_code{};
    });
    const auto moved = writer.moveIntoFolder(documents / "m42", "archive");
    ASSERT_TRUE(moved);
    EXPECT_FALSE(fs::exists(documents / "m42"));
    EXPECT_EQ(names({fs::directory_iterator(documents / "archive"), fs::directory_iterator()}),
              std::vector<std::string>{"m42"});
    EXPECT_TRUE(contents(documents / "archive/m42/lights/img_0001.NEF") == frame);
    EXPECT_EQ(contents(documents / "archive/m42/lights/img_0002.NEF"), "second");
    EXPECT_EQ(contents(documents / "archive/m42/notes.txt"), "seeing 3/5");
    EXPECT_EQ(fs::read_symlink(documents / "archive/m42/lights/out.jpg"), outside / "victim.jpg");
    EXPECT_EQ(contents(outside / "victim.jpg"), "keep me");
}

TEST_F(FileServicesTest, WriteIntoAFileInPlaceOfAFolderFails)
{
    put(documents / "plain", "x");
    auto result = write("frame", documents / "plain/frame.jpg");
    ASSERT_FALSE(result);
    EXPECT_EQ(contents(documents / "plain"), "x");
}

TEST_F(FileServicesTest, WaitingWriteIsReadyOnceTheMainQueueHasAnswered)
{
    auto future = orbiscribe::write(writer, bytes("frame"), documents / "a.jpg");
    work.runAll();
    EXPECT_EQ(future.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    main.runAll();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_TRUE(future.get());
    EXPECT_EQ(contents(documents / "a.jpg"), "frame");
}

TEST_F(FileServicesTest, CreateDirectoryInDocumentsOrAParentIsIdempotent)
{
    EXPECT_TRUE(createDirectory("lights", ""));
    EXPECT_TRUE(fs::is_directory(documents / "lights"));
    put(documents / "lights/a.jpg", "x");
    EXPECT_TRUE(createDirectory("lights", ""));
    EXPECT_TRUE(fs::exists(documents / "lights/a.jpg"));
    EXPECT_TRUE(createDirectory("darks", (documents / "m42").string()));
    EXPECT_TRUE(fs::is_directory(documents / "m42/darks"));
    EXPECT_TRUE(createDirectory("flats", "m42"));
    EXPECT_TRUE(fs::is_directory(documents / "m42/flats"));
}

TEST_F(FileServicesTest, MoveNeedsTheDestinationFolderAndKeepsBothOnAClash)
{
    put(documents / "stack.png", "new");
    auto missingFolder = move(documents / "stack.png", "x/y.png");
    ASSERT_FALSE(missingFolder);
    EXPECT_EQ(missingFolder.error(), std::errc::no_such_file_or_directory);
    EXPECT_FALSE(fs::exists(documents / "x"));

    put(documents / "old.png", "old");
    auto clash = move(documents / "stack.png", "old.png");
    ASSERT_FALSE(clash);
    EXPECT_EQ(clash.error(), std::errc::file_exists);
    EXPECT_EQ(contents(documents / "old.png"), "old");
    EXPECT_EQ(contents(documents / "stack.png"), "new");

    auto moved = move(documents / "stack.png", "result.png");
    ASSERT_TRUE(moved);
    EXPECT_EQ(*moved, documents / "result.png");
    EXPECT_EQ(contents(*moved), "new");
    EXPECT_FALSE(fs::exists(documents / "stack.png"));
}

// A file on another file system outside Documents (a shared-memory folder) is never taken in
// by a move, which would remove it there; a copy takes it in and leaves it.
TEST_F(FileServicesTest, AMoveNeverTakesAFileInFromOutside)
{
    const fs::path otherDevice = "/dev/shm";
    if (!fs::is_directory(otherDevice))
        GTEST_SKIP() << "no folder at " << otherDevice;
    const auto source = otherDevice / ("orbiscribe-move-" + root.path().filename().string());
    put(source, "stacked");
    auto moved = move(source, "stack.png");
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error(), FileWriterError::urlOutsideOfDocuments);
    auto intoFolder = writer.moveIntoFolder(source, "drops");
    ASSERT_FALSE(intoFolder);
    EXPECT_EQ(intoFolder.error(), FileWriterError::urlOutsideOfDocuments);
    EXPECT_EQ(contents(source), "stacked");
    EXPECT_FALSE(fs::exists(documents / "stack.png"));
    EXPECT_FALSE(fs::exists(documents / "drops"));

    EXPECT_TRUE(writer.copyIntoFolder(source, "drops"));
    EXPECT_EQ(contents(documents / "drops" / source.filename()), "stacked");
    EXPECT_EQ(contents(source), "stacked");
    fs::remove(source);
}

TEST_F(FileServicesTest, MoveAndCopyIntoFolderCreateTheFolderAndNeverReplace)
{
    put(documents / "night/dropped.jpg", "drop");
    auto moved = writer.moveIntoFolder(documents / "night/dropped.jpg", "");
    ASSERT_TRUE(moved);
    EXPECT_EQ(*moved, documents / "dropped.jpg");
    EXPECT_FALSE(fs::exists(documents / "night/dropped.jpg"));

    EXPECT_TRUE(writer.copyIntoFolder(documents / "dropped.jpg", "a/b"));
    EXPECT_EQ(contents(documents / "a/b/dropped.jpg"), "drop");
    EXPECT_TRUE(fs::exists(documents / "dropped.jpg"));

    put(documents / "a/b/other/dropped.jpg", "other");
    auto copyClash = writer.copyIntoFolder(documents / "a/b/other/dropped.jpg", "a/b");
    ASSERT_FALSE(copyClash);
    EXPECT_EQ(copyClash.error(), std::errc::file_exists);
    auto moveClash = writer.moveIntoFolder(documents / "a/b/other/dropped.jpg", "");
    ASSERT_FALSE(moveClash);
    EXPECT_EQ(moveClash.error(), std::errc::file_exists);
    EXPECT_EQ(contents(documents / "dropped.jpg"), "drop");
    EXPECT_EQ(contents(documents / "a/b/other/dropped.jpg"), "other");
}

/// A stack's or a video's folder in the ".temporary" of `documents`, made as the program makes
/// one, holding `file`.
fs::path madeItem(const fs::path &documents, const std::string &file, const std::string &text)
{
    auto item = TemporaryItemFolder::make(documents);
    EXPECT_TRUE(item) << item.error().message();
    if (!item)
        return {};
    EXPECT_FALSE(item->write(file, std::as_bytes(std::span(text))));
    return item->path();
}

/// Dates `item`, and everything in it, two hours back.
fs::path stale(const fs::path &item)
{
    return test::dateBack(item, std::chrono::hours(2));
}

// A crash leaves half-written saves and unsaved stacks; the next start removes those of the
// program's own that no one has touched for a while, and nothing else: not a file or a folder
// of another program's in ".temporary", however old, nor one under a name like the program's.
TEST_F(FileServicesTest, TheSweepRemovesOnlyTheProgramsOwnStaleLeftovers)
{
    struct Item
    {
        const char *name;
        fs::path path;
        bool swept;
    };
    const auto unsavedStack = stale(madeItem(documents, "stack.png", "unsaved"));
    const auto videoBeingWritten = madeItem(documents, "video.mp4", "in progress");
    put(documents / "Night/.img_000001.NEF.orbiscribe-123-0.partial", "half");
    put(documents / "Night/img_000002.NEF", "whole");
    put(documents / "Night/.notes.partial.txt", "mine");
    put(documents / "Night/.notes.draft.partial", "another program's");
    put(documents / "Night/.img_000003.NEF.orbiscribe-9-1.partial", "being written");
    put(documents / ".temporary/ABC123/stack.png", "another program's");
    put(documents / ".temporary/cache.db", "another program's");
    const auto foreignItem = documents / ".temporary" / "0D4C2A3E-7F1B-4C2D-9E8F-0A1B2C3D4E5F";
    put(foreignItem / "data.bin", "another program's, under a name like ours");
    put(documents / ".temporary/.img_000004.NEF.orbiscribe-5-0.partial", "another program's");
    put(outside / ".other.orbiscribe-7-0.partial", "not ours");
    fs::create_directory_symlink(outside, documents / "link");
    for (const auto &item :
         {documents / "Night/.img_000001.NEF.orbiscribe-123-0.partial",
          documents / "Night/img_000002.NEF", documents / "Night/.notes.partial.txt",
          documents / "Night/.notes.draft.partial", documents / ".temporary/ABC123",
          documents / ".temporary/cache.db", foreignItem,
          documents / ".temporary/.img_000004.NEF.orbiscribe-5-0.partial",
          outside / ".other.orbiscribe-7-0.partial"})
        stale(item);
    const Item items[] = {
        {"a stale partial save", documents / "Night/.img_000001.NEF.orbiscribe-123-0.partial",
         true},
        {"an exposure", documents / "Night/img_000002.NEF", false},
        {"a hidden file of another kind", documents / "Night/.notes.partial.txt", false},
        {"a partial of another program's", documents / "Night/.notes.draft.partial", false},
        {"an unsaved stack", unsavedStack, true},
        {"a video still being written", videoBeingWritten, false},
        {"a save being written", documents / "Night/.img_000003.NEF.orbiscribe-9-1.partial", false},
        {"another program's folder in .temporary", documents / ".temporary/ABC123/stack.png",
         false},
        {"another program's file in .temporary", documents / ".temporary/cache.db", false},
        {"a folder named like ours without our mark", foreignItem / "data.bin", false},
        {"a partial in .temporary", documents / ".temporary/.img_000004.NEF.orbiscribe-5-0.partial",
         false},
        {"a partial file behind a link", outside / ".other.orbiscribe-7-0.partial", false},
    };
    EXPECT_EQ(DocumentsLeftovers(documents).sweep(), 2u);
    for (const auto &item : items) {
        SCOPED_TRACE(item.name);
        EXPECT_EQ(fs::exists(item.path), !item.swept);
    }
    EXPECT_EQ(contents(foreignItem / "data.bin"), "another program's, under a name like ours");
    EXPECT_TRUE(fs::is_directory(documents / ".temporary"));
}

// The user's own hidden files and folders may look like a partial save: ".<name>.<digits>-
// <digits>.partial", years old. A start removes only the files under the tagged name the writer
// gives its own partial saves; every look-alike stays byte for byte, and so does anything under
// the program's name that is a folder or a link, or that changed a moment ago.
TEST_F(FileServicesTest, TheSweepRemovesOnlyPartialSavesUnderTheProgramsOwnName)
{
    struct Case
    {
        const char *name;
        fs::path path;
        bool swept;
    };
    const auto night = documents / "Night";
    const auto own = [&](const std::string &target) {
        const auto name = detail::partialName(target);
        EXPECT_TRUE(detail::partialTarget(name)) << name;
        return night / name;
    };
    const Case cases[] = {
        {"a holiday picture under a look-alike name", night / ".holiday.jpg.123-456.partial",
         false},
        {"a photo in a look-alike folder", night / ".album.1-2.partial/IMG_0001.JPG", false},
        {"a year-old note under a look-alike name", documents / ".notes.txt.1-2.partial", false},
        {"the tag in another case", night / ".img_000005.NEF.Orbiscribe-1-2.partial", false},
        {"the tag without both numbers", night / ".img_000005.NEF.orbiscribe-12.partial", false},
        {"the tag with a letter in a number", night / ".img_000005.NEF.orbiscribe-1-2x.partial",
         false},
        {"the tag with no name before it", night / ".orbiscribe-1-2.partial", false},
        {"the tag not last", night / ".img.orbiscribe-1-2.jpg.partial", false},
        {"a photo in a folder under the program's name",
         night / ".Set.orbiscribe-1-0.partial/img_000002.NEF", false},
        {"the program's partial save", own("img_000006.NEF"), true},
        {"the program's partial save of a long name", own(std::string(200, 'n') + "_000007.NEF"),
         true},
        {"the program's partial save a folder down",
         documents / "Night/Deep" / ".img_000008.NEF.orbiscribe-77-3.partial", true},
    };
    for (const auto &c : cases)
        put(c.path, std::string(c.name) + ", as the user wrote it");
    const auto link = night / ".victim.jpg.orbiscribe-3-4.partial";
    fs::create_symlink(outside / "victim.jpg", link);
    const auto beingWritten = night / ".img_000009.NEF.orbiscribe-5-6.partial";
    for (const auto &entry : fs::recursive_directory_iterator(documents))
        test::dateBack(entry.path(), std::chrono::hours(24 * 365));
    put(beingWritten, "being written");

    EXPECT_EQ(DocumentsLeftovers(documents).sweep(), 3u);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.swept)
            EXPECT_FALSE(fs::exists(c.path));
        else
            EXPECT_EQ(contents(c.path), std::string(c.name) + ", as the user wrote it");
    }
    EXPECT_TRUE(fs::is_symlink(link)) << "a link stays, under any name";
    EXPECT_EQ(contents(outside / "victim.jpg"), "keep me");
    EXPECT_EQ(contents(beingWritten), "being written");
}

// Another running copy of the program holds the folder (a claim of its own in this process,
// or one held by another process): its unsaved stack and its save under way stay, however old
// they look. Once it has gone the sweep removes them, and any number of copies share the claim.
TEST_F(FileServicesTest, TheSweepLeavesEverythingWhileAnotherCopyOfTheProgramRuns)
{
    const auto stack = stale(madeItem(documents, "stack.png", "unsaved"));
    const auto partial = documents / "Night/.img_000001.NEF.orbiscribe-123-0.partial";
    put(partial, "half");
    stale(partial);
    {
        InstanceLock other(documents);
        ASSERT_TRUE(other.isHeld());
        InstanceLock another(documents);
        EXPECT_TRUE(another.isHeld()) << "running copies share the claim";
        EXPECT_EQ(DocumentsLeftovers(documents).sweep(), 0u);
        EXPECT_TRUE(fs::exists(stack / "stack.png"));
        EXPECT_TRUE(fs::exists(partial));
    }

    // Another process holds it, taken as the program takes it; it ends by closing its pipe.
    int ready[2], finish[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(finish), 0);
    const std::string lock = (documents / ".temporary/.lock").string();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(finish[1]);
        const int descriptor = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
        const char held = descriptor >= 0 && ::flock(descriptor, LOCK_SH | LOCK_NB) == 0;
        (void)!::write(ready[1], &held, 1);
        char ignored;
        (void)!::read(finish[0], &ignored, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(finish[0]);
    const auto held = test::childBytes(ready[0], 1);
    if (!held) {
        test::killAndReap(child);
        FAIL() << "the process that takes the claim: " << held.error();
    }
    EXPECT_TRUE(held->front());
    EXPECT_EQ(DocumentsLeftovers(documents).sweep(), 0u);
    EXPECT_TRUE(fs::exists(stack / "stack.png"));
    EXPECT_TRUE(fs::exists(partial));
    ::close(finish[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);

    EXPECT_EQ(DocumentsLeftovers(documents).sweep(), 2u) << "nobody holds the folder any more";
    EXPECT_FALSE(fs::exists(stack));
    EXPECT_FALSE(fs::exists(partial));
    EXPECT_TRUE(fs::exists(documents / ".temporary/.lock")) << "the lock itself stays";
}

// The sweep's race: ".temporary", an unsaved stack's folder, a folder it walks through for
// partial saves, or a partial copy of a folder changes places with a link to a folder outside
// again and again while the sweep runs. Outside holds stale items of the very names the sweep
// removes inside: were it to follow the link once, one would go.
TEST_F(FileServicesTest, TheSweepNeverDeletesOutsideWhileAFolderIsSwappedForALink)
{
    // An unsaved stack as the program leaves it, kept aside to be left again and again.
    const auto made = madeItem(documents, "stack.png", "unsaved");
    const std::string item = made.filename().string();
    fs::copy(made, root / "stack", fs::copy_options::recursive);
    fs::remove_all(made);
    std::vector<std::pair<std::string, std::string>> outsideItems = {
        {"victim.jpg", "keep me"},
        {"stack.png", "outside"},
        {".img_000001.NEF.orbiscribe-1-0.partial", "outside"},
        {".Set.orbiscribe-1-0.partial/img_000002.NEF", "outside"},
        {"img_000002.NEF", "outside"},
    };
    // The very stack, and its mark, outside too.
    for (const auto &entry : fs::directory_iterator(root / "stack")) {
        const auto name = entry.path().filename().string();
        outsideItems.emplace_back(item + "/" + name, contents(entry.path()));
        outsideItems.emplace_back(name == "stack.png" ? "outside.png" : name,
                                  contents(entry.path()));
    }
    for (const auto &[name, text] : outsideItems)
        put(outside / name, text);
    fs::create_directory_symlink(outside, root / "link");

    const fs::path swappedFolders[] = {
        documents / ".temporary",
        documents / ".temporary" / item,
        documents / "Night",
        documents / "Night/.Set.orbiscribe-1-0.partial",
    };
    std::size_t removed = 0;
    for (const auto &swapped : swappedFolders) {
        SCOPED_TRACE(swapped.string());
        const auto leave = [&] {
            std::error_code error;
            fs::copy(root / "stack", documents / ".temporary" / item,
                     fs::copy_options::recursive | fs::copy_options::skip_existing, error);
            put(documents / "Night/.img_000001.NEF.orbiscribe-1-0.partial", "half");
            put(documents / "Night/.Set.orbiscribe-1-0.partial/img_000002.NEF", "half a copy");
        };
        leave();
        test::FolderSwapper swapper({{swapped, root / "link"}});
        if (!swapper.works())
            GTEST_SKIP() << "no exchanging rename here";
        swapper.start();
        // With the kernel's one call for the way, and with the step-by-step walk.
        for (const bool walk : {false, true}) {
            detail::ScopedFileCallFaults faults([walk](detail::FileCall call) {
                return call == detail::FileCall::openBeneath && walk
                           ? std::make_error_code(std::errc::function_not_supported)
                           : std::error_code{};
            });
            for (int round = 0; round < 100; ++round) {
                swapper.paused(leave);
                // Everything counts as stale: what is outside too.
                removed += DocumentsLeftovers(documents, std::chrono::seconds(0)).sweep();
            }
        }
    }
    for (const auto &[name, text] : outsideItems)
        EXPECT_EQ(contents(outside / name), text) << name << " outside is kept";
    std::size_t outsideCount = 0;
    for (const auto &entry : fs::recursive_directory_iterator(outside))
        outsideCount += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(outsideCount, outsideItems.size());
    EXPECT_GT(removed, 0u) << "the sweeps removed leftovers meanwhile";
}

// A stack's or a video's folder is made and written from descriptors beneath Documents: with
// ".temporary" changing places with a link to outside all the while, each folder is made in
// the real ".temporary" or not at all, and its file is written there, also through the path
// the video muxer gets. A ".temporary" that is a link from the start is refused.
TEST_F(FileServicesTest, AFolderOfItsOwnInTheTemporaryFolderIsNeverMadeThroughALink)
{
    const auto made = TemporaryItemFolder::make(documents);
    ASSERT_TRUE(made) << made.error().message();
    EXPECT_EQ(made->path(), documents / ".temporary" / made->name());
    EXPECT_EQ(fs::status(made->path()).permissions() & fs::perms::all, fs::perms::owner_all);

    fs::create_directory_symlink(outside, root / "link");
    test::FolderSwapper swapper({{documents / ".temporary", root / "link"}});
    if (!swapper.works())
        GTEST_SKIP() << "no exchanging rename here";
    swapper.start();
    std::vector<std::pair<fs::path, std::string>> folders; // where each went, and its name
    for (const bool walk : {false, true}) {
        detail::ScopedFileCallFaults faults([walk](detail::FileCall call) {
            return call == detail::FileCall::openBeneath && walk
                       ? std::make_error_code(std::errc::function_not_supported)
                       : std::error_code{};
        });
        // On a busy machine the swapping thread may hold ".temporary" as the link for all of
        // a short run of tries: try until some folders are made each way.
        std::size_t madeThisWay = 0;
        for (int round = 0; round < 100'000 && madeThisWay < 20; ++round) {
            auto folder = TemporaryItemFolder::make(documents);
            if (!folder)
                continue;
            ++madeThisWay;
            (void)folder->write(folder->name() + ".png", bytes("stack"));
            if (auto reached = folder->createFile(folder->name() + ".mp4"))
                std::ofstream(*reached, std::ios::binary | std::ios::trunc) << "video";
            folders.emplace_back(folder->path(), folder->name());
        }
    }
    swapper.stop();
    EXPECT_EQ(names({fs::directory_iterator(outside), fs::directory_iterator()}),
              std::vector<std::string>{"victim.jpg"});
    ASSERT_FALSE(folders.empty());
    for (const auto &[path, name] : folders) {
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(path))) << path;
        if (fs::exists(path / (name + ".png")))
            EXPECT_EQ(contents(path / (name + ".png")), "stack");
        EXPECT_EQ(contents(path / (name + ".mp4")), "video");
    }

    // Removed with all it holds, and only that.
    auto another = TemporaryItemFolder::make(documents);
    ASSERT_TRUE(another);
    ASSERT_FALSE(another->write("stack.png", bytes("stack")));
    EXPECT_FALSE(another->remove());
    EXPECT_FALSE(fs::exists(another->path()));
    EXPECT_FALSE(removeTemporaryItem(documents, folders.back().second));
    EXPECT_FALSE(fs::exists(folders.back().first));
    EXPECT_TRUE(fs::exists(made->path()));
    EXPECT_TRUE(removeTemporaryItem(documents, ".."));
    EXPECT_TRUE(fs::exists(documents));

    fs::rename(documents / ".temporary", root / "temporary");
    fs::create_directory_symlink(outside, documents / ".temporary");
    const auto viaLink = TemporaryItemFolder::make(documents);
    ASSERT_FALSE(viaLink);
    EXPECT_EQ(viaLink.error(), std::errc::too_many_symbolic_link_levels);
    EXPECT_EQ(names({fs::directory_iterator(outside), fs::directory_iterator()}),
              std::vector<std::string>{"victim.jpg"});
}

TEST_F(FileServicesTest, ListingKeepsFoldersAndImagesSortedByName)
{
    for (const char *file : {"b.png", "A.jpg", "notes.txt", ".DS_Store", "img10.jpg", "img2.jpg",
                             "noextension", "frame.NEF", "stack.tiff"})
        put(documents / file, "x");
    fs::create_directories(documents / "sub");
    fs::create_directories(documents / ".hidden");
    fs::create_directories(documents / "folder.txt");

    auto listed = list(std::nullopt);
    ASSERT_TRUE(listed);
    EXPECT_EQ(names(*listed), (std::vector<std::string>{".hidden", "A.jpg", "b.png", "folder.txt",
                                                         "frame.NEF", "img10.jpg", "img2.jpg",
                                                         "stack.tiff", "sub"}));
    EXPECT_EQ(listed->front(), documents / ".hidden");

    put(documents / "sub/c.jpg", "x");
    auto sub = list("sub");
    ASSERT_TRUE(sub);
    EXPECT_EQ(names(*sub), std::vector<std::string>{"c.jpg"});
    auto full = list((documents / "sub").string());
    ASSERT_TRUE(full);
    EXPECT_EQ(*full, *sub);

    auto missing = list("nowhere");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
}

// Failures found before any file work still answer through the main queue.
TEST_F(FileServicesTest, DocumentsFolderThatCannotBeMadeFailsThroughTheMainQueue)
{
    put(root / "plain-file", "x");
    auto broken = std::make_shared<FileManager>(root / "plain-file" / "Documents");
    AppleFileWriter brokenWriter{broken, workQueue, mainQueue};
    AppleFileReader brokenReader{broken, workQueue, mainQueue};
    EXPECT_FALSE(complete<FileResult>([&](auto done) { brokenWriter.delete_("a", done); }));
    EXPECT_FALSE(complete<FileListResult>(
        [&](auto done) { brokenReader.contentsOfDirectory(std::nullopt, done); }));
    EXPECT_FALSE(complete<FileURLResult>(
        [&](auto done) { brokenWriter.move(root / "plain-file", "a.jpg", done); }));
    EXPECT_FALSE(brokenWriter.copyIntoFolder(root / "plain-file", ""));
}

// Callers may name the folder through the symlink the user set up (~/Documents elsewhere).
TEST_F(FileServicesTest, DocumentsReachedThroughASymlinkIsStillInside)
{
    fs::create_directory_symlink(documents, root / "alias");
    FileManager throughAlias(root / "alias");
    auto inside = throughAlias.resolve(root / "alias" / "night/a.jpg",
                                       FileManager::Containment::strictlyInside);
    ASSERT_TRUE(inside);
    EXPECT_EQ(*inside, fs::canonical(documents) / "night/a.jpg");
    EXPECT_EQ(throughAlias.resolve(root / "alias", FileManager::Containment::strictlyInside).error(),
              FileWriterError::urlOutsideOfDocuments);
}

} // namespace
} // namespace orbiscribe
