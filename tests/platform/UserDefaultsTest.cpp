/*
 * Tests the storage layer: Base64 encoding and decoding, in-memory and JSON-file user defaults,
 * and the path functions. The JSON tests check a round trip through a fresh instance. A damaged
 * file must be renamed aside with one error report and never overwritten. Members that cannot be
 * read as bytes must be reported and written back as they were, and a folder that cannot be
 * written must leave the old file alone. The path tests check the order in which the environment
 * variables are consulted and that the temporary folder is refused when it is a link or a file.
 */
#include "fixtures/common/TemporaryFolder.h"
#include "platform/storage/Base64.h"
#include "platform/storage/InMemoryUserDefaults.h"
#include "platform/storage/JsonFileUserDefaults.h"
#include "platform/storage/Paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace orbiscribe {
namespace {

using test::TemporaryFolder;

// Copies each char into a byte, so string literals can stand for the expected byte values.
std::vector<std::byte> bytesOf(std::string_view text)
{
    std::vector<std::byte> bytes;
    for (char c : text)
        bytes.push_back(static_cast<std::byte>(c));
    return bytes;
}

// Reads the whole file in binary mode, so its bytes compare exactly with what was written.
std::string readFile(const std::filesystem::path &path)
{
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// Lists bare file names, sorted, so the expectations do not depend on the directory's iteration
// order.
std::vector<std::filesystem::path> filesIn(const std::filesystem::path &directory)
{
    std::vector<std::filesystem::path> files;
    for (const auto &entry : std::filesystem::directory_iterator(directory))
        files.push_back(entry.path().filename());
    std::ranges::sort(files);
    return files;
}

TEST(Base64, RoundTripsAndRejectsMalformedText)
{
    // Lengths 0 to 6 cover every remainder modulo 3, so each padding case is round-tripped; for
    // example the two bytes of "fo" give three characters and one '='.
    for (std::string_view text : {"", "f", "fo", "foo", "foob", "fooba", "foobar"}) {
        SCOPED_TRACE(text);
        const auto encoded = base64Encode(bytesOf(text));
        EXPECT_EQ(base64Decode(encoded), bytesOf(text));
    }
    EXPECT_EQ(base64Encode(bytesOf("foobar")), "Zm9vYmFy");
    EXPECT_EQ(base64Encode(bytesOf("fo")), "Zm8=");
    // Each must be rejected: a length that is no multiple of four, text after padding, three
    // padding characters, a space, padding in the middle, and a character outside the alphabet.
    for (std::string_view bad : {"Zm8", "Zm8=x===", "Z===", "Zm9v YmFy", "Zm=v", "Zm9v!mFy"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(base64Decode(bad), std::nullopt);
    }
}

TEST(InMemoryUserDefaults, StoresReplacesAndRemoves)
{
    InMemoryUserDefaults defaults;
    EXPECT_EQ(defaults.data("k"), std::nullopt);
    defaults.setData("k", bytesOf("one"));
    defaults.setData("k", bytesOf("two"));
    EXPECT_EQ(defaults.data("k"), bytesOf("two"));
    defaults.removeObject("k");
    // Removing a missing key is a no-op, so the second call changes nothing.
    defaults.removeObject("k");
    EXPECT_EQ(defaults.data("k"), std::nullopt);
}

TEST(JsonFileUserDefaults, RoundTripsThroughTheFile)
{
    TemporaryFolder folder;
    // The test never makes nested itself, so the values can only be read back if saving creates
    // it.
    const auto file = folder.path() / "nested" / "defaults.json";
    std::vector<std::string> errors;
    auto onError = [&](const std::string &message) { errors.push_back(message); };
    {
        // This instance is destroyed at the closing brace, so the values are read back by a second
        // instance.
        JsonFileUserDefaults defaults(file, onError);
        // Bytes 0 and 255 are no valid text, and the JSON-looking text must come back unchanged,
        // not parsed.
        defaults.setData("com.example.binary",
                         std::vector<std::byte>{std::byte{0}, std::byte{255}});
        defaults.setData("com.example.text", bytesOf("{\"json\": true}"));
        defaults.setData("gone", bytesOf("x"));
        defaults.removeObject("gone");
    }
    JsonFileUserDefaults reopened(file, onError);
    EXPECT_EQ(reopened.data("com.example.binary"),
              (std::vector<std::byte>{std::byte{0}, std::byte{255}}));
    EXPECT_EQ(reopened.data("com.example.text"), bytesOf("{\"json\": true}"));
    EXPECT_EQ(reopened.data("gone"), std::nullopt);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(filesIn(file.parent_path()), std::vector<std::filesystem::path>{"defaults.json"})
        << "no temporary file is left behind";
}

// A file cut short (a crash in an older writer, a full disk, an edit) must be kept for the user
// to inspect and never be overwritten by the next save.
TEST(JsonFileUserDefaults, MovesATornOrCorruptFileAsideAndStartsEmpty)
{
    struct Case
    {
        const char *name;
        std::string content;
        // Empty in every case here, so each case expects nothing of the bad file to be read, even
        // where the torn file began with a complete member.
        std::optional<std::string> survivingValue;
    };
    const Case cases[] = {
        {"torn in the middle", R"({"a": "eA==", "b": "eQ)", std::nullopt},
        {"empty file", "", std::nullopt},
        {"not an object", R"(["eA=="])", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        const auto file = folder.path() / "defaults.json";
        std::ofstream(file, std::ios::binary) << c.content;
        std::vector<std::string> errors;
        JsonFileUserDefaults defaults(file, [&](const std::string &m) { errors.push_back(m); });
        ASSERT_EQ(errors.size(), 1u);
        // Loading reports exactly one error, and it tells of the move aside.
        EXPECT_NE(errors[0].find("moved aside"), std::string::npos) << errors[0];
        if (c.survivingValue)
            EXPECT_EQ(defaults.data("a"), bytesOf(*c.survivingValue));
        else
            EXPECT_EQ(defaults.data("a"), std::nullopt);

        // The next save must write a new defaults.json beside the renamed copy: two files, the
        // copy named with the corrupt- prefix and still holding the original bytes.
        defaults.setData("new", bytesOf("y"));
        const auto files = filesIn(folder.path());
        ASSERT_EQ(files.size(), 2u);
        EXPECT_EQ(files[0], "defaults.json");
        EXPECT_TRUE(files[1].string().starts_with("defaults.json.corrupt-"));
        EXPECT_EQ(readFile(folder.path() / files[1]), c.content)
            << "the bad file is kept as it was";
    }
}

// Settings are documented as typed into the file by hand ("52.37,4.89" for the fixed place), and
// other tools may leave members of their own: each member is read on its own, none costs the
// others, and what the program did not write goes back into the file as it was.
TEST(JsonFileUserDefaults, ReadsHandWrittenTextAndKeepsWhatItCannotRead)
{
    TemporaryFolder folder;
    const auto file = folder.path() / "defaults.json";
    // Two members are strings read as bytes, count is a number, nested is an object, and gone is a
    // string that removeObject drops below.
    std::ofstream(file, std::ios::binary)
        << R"({"theme": "eA==", "com.tarnwik.umbravigil.fixedLocation": "52.37,4.89",)"
        << R"( "count": 12, "nested": {"k": [1, "two"]}, "gone": "not base64 either"})";
    std::vector<std::string> errors;
    {
        JsonFileUserDefaults defaults(file, [&](const std::string &m) { errors.push_back(m); });
        EXPECT_EQ(defaults.data("theme"), bytesOf("x"));
        EXPECT_EQ(defaults.data("com.tarnwik.umbravigil.fixedLocation"), bytesOf("52.37,4.89"));
        EXPECT_EQ(defaults.data("count"), std::nullopt);
        EXPECT_EQ(defaults.data("nested"), std::nullopt);
        // Only count and nested are reported, count first; the strings that are not Base64 are
        // read as their text instead.
        ASSERT_EQ(errors.size(), 2u) << "one report per member that is no text";
        EXPECT_NE(errors[0].find("\"count\""), std::string::npos) << errors[0];
        EXPECT_NE(errors[1].find("\"nested\""), std::string::npos) << errors[1];

        // Changing theme and removing gone must not drop the members that could not be read.
        defaults.setData("theme", bytesOf("y"));
        defaults.removeObject("gone");
    }
    EXPECT_EQ(filesIn(folder.path()), std::vector<std::filesystem::path>{"defaults.json"})
        << "nothing was moved aside";
    // The saved file keeps the typed location text and the number 12 as they were, while gone has
    // disappeared entirely.
    const std::string saved = readFile(file);
    EXPECT_NE(saved.find(R"("com.tarnwik.umbravigil.fixedLocation": "52.37,4.89")"),
              std::string::npos)
        << "the hand-written text stays readable as it was typed:\n" << saved;
    EXPECT_NE(saved.find(R"("count": 12)"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("gone"), std::string::npos) << saved;

    errors.clear();
    // Reopening reports count and nested again, since they stay in the file unread; setData then
    // replaces count with the program's value without a further error.
    JsonFileUserDefaults reopened(file, [&](const std::string &m) { errors.push_back(m); });
    EXPECT_EQ(reopened.data("theme"), bytesOf("y"));
    EXPECT_EQ(reopened.data("com.tarnwik.umbravigil.fixedLocation"), bytesOf("52.37,4.89"));
    reopened.setData("count", bytesOf("3"));
    EXPECT_EQ(reopened.data("count"), bytesOf("3")) << "the program's own value replaces it";
    EXPECT_EQ(errors.size(), 2u);
}

TEST(JsonFileUserDefaults, NeverWritesOverAFileItCouldNotMoveAside)
{
    TemporaryFolder folder;
    const auto file = folder.path() / "defaults.json";
    std::ofstream(file) << "garbage";
    // A read-only folder: the file can be read but neither renamed nor replaced.
    std::filesystem::permissions(folder.path(), std::filesystem::perms::owner_read |
                                                    std::filesystem::perms::owner_exec);
    // The folder is read and execute only. Where access still grants write, as for root, the test
    // is skipped.
    if (::access(folder.path().c_str(), W_OK) == 0)
        GTEST_SKIP() << "running with privileges that ignore folder permissions";
    std::vector<std::string> errors;
    JsonFileUserDefaults defaults(file, [&](const std::string &m) { errors.push_back(m); });
    defaults.setData("k", bytesOf("v"));
    // setData still works in memory, while the file on disk stays as it was.
    EXPECT_EQ(defaults.data("k"), bytesOf("v"));
    // Write permission comes back before the checks, so the folder can be removed even if an
    // assertion ends the test early.
    std::filesystem::permissions(folder.path(), std::filesystem::perms::owner_all);
    EXPECT_EQ(readFile(file), "garbage");
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors[0].find("cannot be moved aside"), std::string::npos) << errors[0];
}

TEST(Paths, FollowTheEnvironment)
{
    ::setenv("ORBISCRIBE_DOCUMENTS", "/tmp/docs", 1);
    ::setenv("ORBISCRIBE_CONFIG", "/tmp/config", 1);
    // The program's own variables come first; below, without them, the XDG variables are used with
    // a program folder appended, and without those, HOME with Documents and .config.
    EXPECT_EQ(documentsDirectory(), "/tmp/docs");
    EXPECT_EQ(configDirectory(), "/tmp/config");
    ::unsetenv("ORBISCRIBE_DOCUMENTS");
    ::unsetenv("ORBISCRIBE_CONFIG");
    ::setenv("XDG_DOCUMENTS_DIR", "/x/Docs", 1);
    ::setenv("XDG_CONFIG_HOME", "/x/.cfg", 1);
    EXPECT_EQ(documentsDirectory(), "/x/Docs/Orbiscribe");
    EXPECT_EQ(configDirectory(), "/x/.cfg/orbiscribe");
    ::unsetenv("XDG_DOCUMENTS_DIR");
    ::unsetenv("XDG_CONFIG_HOME");
    // HOME is saved first because the last case overwrites it.
    const char *home = std::getenv("HOME");
    const std::string savedHome = home ? home : "";
    ::setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(documentsDirectory(), "/home/someone/Documents/Orbiscribe");
    EXPECT_EQ(configDirectory(), "/home/someone/.config/orbiscribe");
    ::setenv("HOME", savedHome.c_str(), 1);
}

// Stacks and videos wait in ".temporary": a link there (or a file in its place) would send
// them out of Documents, so it is refused and nothing is made where it leads.
TEST(Paths, TheTemporaryFolderIsAFolderOfItsOwnNeverALink)
{
    test::TemporaryFolder root;
    const auto documents = root.path() / "Documents";
    const auto outside = root.path() / "outside";
    std::filesystem::create_directories(outside);

    // On a fresh tree the folder is created at Documents/.temporary and its path returned.
    auto made = temporaryFolder(documents);
    ASSERT_TRUE(made) << made.error().message();
    EXPECT_EQ(*made, documents / ".temporary");
    EXPECT_TRUE(std::filesystem::is_directory(*made));

    std::filesystem::remove_all(documents / ".temporary");
    // A directory link in its place must fail with too_many_symbolic_link_levels and create
    // nothing in the folder it points to.
    std::filesystem::create_directory_symlink(outside, documents / ".temporary");
    auto viaLink = temporaryFolder(documents);
    ASSERT_FALSE(viaLink);
    EXPECT_EQ(viaLink.error(), std::errc::too_many_symbolic_link_levels);
    EXPECT_TRUE(std::filesystem::is_empty(outside));

    std::filesystem::remove(documents / ".temporary");
    // A plain file in its place fails with not_a_directory.
    std::ofstream(documents / ".temporary") << "x";
    auto onAFile = temporaryFolder(documents);
    ASSERT_FALSE(onAFile);
    EXPECT_EQ(onAFile.error(), std::errc::not_a_directory);
}

} // namespace
} // namespace orbiscribe
