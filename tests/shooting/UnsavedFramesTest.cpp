// What the shooting screen says of the frames not saved yet: how many wait where, and why.
#include "shooting/UnsavedFrames.h"

#include <gtest/gtest.h>

namespace orbiscribe {
namespace {

// The photographer acts on these words: a frame counted safe in a folder while it sits in
// memory only is lost when the program ends, and a cause named wrongly sends them to the wrong
// remedy.
TEST(UnsavedFrames, TheMessageSaysHowManyWaitWhereAndWhy)
{
    const std::string held = "/home/astro/.config/orbiscribe/held-frames";
    struct Case
    {
        const char *name;
        UnsavedFrames frames;
        bool seriesEnded;
        std::string message;
    };
    const Case cases[] = {
        {"nothing waits", {}, false, ""},
        {"one on the card", {.onCard = 1, .cause = "the disk is full"}, false,
         "1 frame not saved yet: the disk is full. It stays on the camera's card."},
        {"all in the private folder",
         {.held = 3, .cause = "your disk quota is used up", .keptIn = held}, false,
         "3 frames not saved yet: your disk quota is used up. The program keeps them in " + held +
             " until they are saved."},
        {"one in memory only, the private folder read-only",
         {.held = 1,
          .inMemoryOnly = 1,
          .cause = "the disk is full",
          .inMemoryCause = "the disk is read-only"},
         false,
         "1 frame not saved yet: the disk is full. The program keeps it in memory only: it is "
         "lost if the program ends. The program's own folder cannot take more: the disk is "
         "read-only."},
        // The private folder full after 16 frames: 254 are in memory only, not in the folder.
        {"the private folder full after 16 frames",
         {.onCard = 1,
          .held = 270,
          .inMemoryOnly = 254,
          .cause = "the disk is full",
          .keptIn = held,
          .inMemoryCause = "the disk is full"},
         false,
         "271 frames not saved yet: the disk is full. They wait: 1 on the camera's card, 16 in " +
             held +
             " until they are saved, 254 in memory only, lost if the program ends. The "
             "program's own folder cannot take more: the disk is full."},
        {"card and folder, the series ended",
         {.onCard = 2, .held = 1, .cause = "the disk is read-only", .keptIn = held}, true,
         "The series has ended. 3 frames not saved yet: the disk is read-only. They wait: 2 on "
         "the camera's card, 1 in " +
             held + " until they are saved."},
        {"frames lost, none waiting", {.lost = 2}, false,
         "2 frames were lost: the camera let go of them before the program could keep them."},
        {"one lost beside one on the card",
         {.onCard = 1, .lost = 1, .cause = "no permission to write there"}, false,
         "1 frame not saved yet: no permission to write there. It stays on the camera's card. "
         "1 frame was lost: the camera let go of it before the program could keep it."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(unsavedFramesMessage(c.frames, c.seriesEnded), c.message);
    }
}

} // namespace
} // namespace orbiscribe
