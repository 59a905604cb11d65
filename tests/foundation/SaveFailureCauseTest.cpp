// Why a save failed, as the shooting and result screens say it: each cause in plain words that
// read mid-sentence ("Could not save exposure 3: …") and point to the remedy.
#include "foundation/SaveFailureCause.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <string>

namespace orbiscribe {
namespace {

TEST(SaveFailureCause, EachCauseInPlainWordsThatStandMidSentence)
{
    struct Case
    {
        const char *name;
        std::error_code error;
        std::string words;
    };
    const auto posix = [](int value) { return std::error_code(value, std::generic_category()); };
    const auto system = [](int value) { return std::error_code(value, std::system_category()); };
    const Case cases[] = {
        {"a full disk", posix(ENOSPC), "the disk is full"},
        {"a quota used up", posix(EDQUOT), "your disk quota is used up"},
        {"a read-only disk", posix(EROFS), "the disk is read-only"},
        {"the folder removed", posix(ENOENT), "the folder is gone"},
        {"a file where the series' folder was", posix(ENOTDIR),
         "a file stands where the folder should be"},
        {"no permission", posix(EACCES), "no permission to write there"},
        {"not permitted", posix(EPERM), "no permission to write there"},
        {"a link on the way", posix(ELOOP),
         "the folder leads out of the Documents folder (a link)"},
        {"no free name", posix(EEXIST), "no free name for it in the folder"},
        // A FAT card reader takes no file of 4 GiB or more.
        {"a file too large for the disk", posix(EFBIG),
         "the file is larger than the disk takes in one file"},
        {"a name too long", posix(ENAMETOOLONG), "the name is too long for the disk"},
        {"a failing disk or cable", posix(EIO),
         "the disk reported an error while writing (an input/output error)"},
        {"the same, from the system category", system(EIO),
         "the disk reported an error while writing (an input/output error)"},
        // Anything else in the system's words, in lower case and without their full stop.
        {"another cause", posix(EFAULT), "bad address"},
        {"another cause, from the system category", system(ETXTBSY), "text file busy"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string words = saveFailureCause(c.error);
        EXPECT_EQ(words, c.words);
        ASSERT_FALSE(words.empty());
        EXPECT_FALSE(std::isupper(static_cast<unsigned char>(words.front())));
        EXPECT_NE(words.back(), '.');
    }
}

} // namespace
} // namespace orbiscribe
