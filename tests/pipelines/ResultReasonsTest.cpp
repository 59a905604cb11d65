// What the result screens and the benches say of a run that made nothing, or whose file the
// disk refused.
#include "pipelines/ImageManager.h"
#include "pipelines/ResultReasons.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace orbiscribe {
namespace {

// Each case fixes what nothingMadeReason picks from the same three inputs. With no exposure
// record, or with a record that left nothing out and three chosen, only the bare first sentence
// comes back. With one chosen, it asks for two. With every frame unreadable, it counts the
// readable ones: 2 − 2 = 0 of 2. With imageDoesntMatch, it speaks of alignment.
TEST(ResultReasons, ARunThatMadeNothingSaysWhy)
{
    // Both chosen frames are cut as unreadable, so the "every frame cut short" case reads "0 of
    // the 2 chosen".
    const std::vector<LeftOutExposure> twoCut = {{"/n/a.png", LeftOutReason::unreadable},
                                                 {"/n/b.png", LeftOutReason::unreadable}};
    // A single notAligned entry, paired below with imageDoesntMatch so the message speaks of
    // alignment rather than of reading.
    const std::vector<LeftOutExposure> oneOff = {{"/n/a.png", LeftOutReason::notAligned}};
    struct Case
    {
        const char *name;
        // std::nullopt means no exposure record at all; even with chosen set to 1, the message
        // then stays the bare sentence.
        std::optional<ProcessedExposures> exposures;
        std::size_t chosen;
        ImageAnalyzerError error;
        std::string said;
    };
    // The cases share the leading words "Unable to process the images"; they differ only in what
    // follows the colon.
    const Case cases[] = {
        {"a single picture's edit tells nothing of frames", std::nullopt, 1,
         ImageAnalyzerError::unableToProcessData, "Unable to process the images"},
        {"one frame chosen", ProcessedExposures{0, {}}, 1, ImageAnalyzerError::unableToProcessData,
         "Unable to process the images: at least two exposures are needed, and 1 was chosen."},
        {"every frame cut short", ProcessedExposures{0, twoCut}, 2,
         ImageAnalyzerError::unableToProcessData,
         "Unable to process the images: at least two exposures that can be read are needed, and "
         "0 of the 2 chosen can be."},
        {"frames that do not match", ProcessedExposures{0, oneOff}, 2,
         ImageAnalyzerError::imageDoesntMatch,
         "Unable to process the images: no two of the exposures can be aligned with each other."},
        {"frames read and matched, then a failure of another kind", ProcessedExposures{0, {}}, 3,
         ImageAnalyzerError::unableToProcessData, "Unable to process the images"},
    };
    for (const Case &c : cases) {
        // The case name labels any failure inside the loop, so it is clear which row broke.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nothingMadeReason(c.exposures, c.chosen, c.error), c.said);
    }
    // The header counts the entries against the total given (2 of 3). Each entry then gets its own
    // line with the directory stripped ("/n/a.png" → "a.png"). Lines are joined by "\n" with no
    // trailing newline.
    EXPECT_EQ(leftOutReport(twoCut, 3), "Left out 2 of 3 exposures:\na.png: unreadable\n"
                                        "b.png: unreadable");
    // An empty list yields an empty string, not a "Left out 0 of 3" header.
    EXPECT_EQ(leftOutReport({}, 3), "");
    // A name with no directory is kept as it stands, and notPermitted reads as "no permission to
    // read it".
    EXPECT_EQ(leftOutReport({{"locked.png", LeftOutReason::notPermitted}}, 2),
              "Left out 1 of 2 exposures:\nlocked.png: no permission to read it");
    // What the reader found, as the log says it: each has its own remedy.
    EXPECT_EQ(leftOutReport({{"/n/cut.png", LeftOutReason::unreadable, ImageError::truncated},
                             {"/n/notes.png", LeftOutReason::unreadable,
                              ImageError::unsupportedFormat},
                             {"/n/loop.png", LeftOutReason::unreadable, ImageError::linkLoop}},
                            5),
              "Left out 3 of 5 exposures:\ncut.png: image file is truncated\n"
              "notes.png: not an image file of a supported format\n"
              "loop.png: image file's path runs in a loop of symbolic links");
}

// unwrittenReason puts the folder in curly quotes, then the cause taken from the error_code. An
// empty error_code falls back to the ImageError's own wording, "image file could not be written".
// The same closing sentence follows in every case.
TEST(ResultReasons, AResultTheDiskRefusedSaysWhyAndWhere)
{
    struct Case
    {
        const char *name;
        // Built from an ImageError, a std::error_code, the folder path and a fourth member that
        // every case leaves as nullptr.
        ImageWriteFailure failure;
        std::string said;
    };
    const Case cases[] = {
        {"a full disk",
         {ImageError::writeFailed, std::make_error_code(std::errc::no_space_on_device),
          "/n/Documents/.temporary", nullptr},
         "The result could not be written in \u201c/n/Documents/.temporary\u201d: the disk is "
         "full. It stays on this screen until you save it."},
        {"no permission",
         {ImageError::writeFailed, std::make_error_code(std::errc::permission_denied),
          "/n/Documents/.temporary", nullptr},
         "The result could not be written in \u201c/n/Documents/.temporary\u201d: no permission "
         "to write there. It stays on this screen until you save it."},
        {"no reason from the disk",
         {ImageError::writeFailed, {}, "/n/Documents/.temporary", nullptr},
         "The result could not be written in \u201c/n/Documents/.temporary\u201d: image file "
         "could not be written. It stays on this screen until you save it."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(unwrittenReason(c.failure), c.said);
    }
    // The count is written into the sentence as given, here 12.
    EXPECT_EQ(timelapseFrameCount(12), "12 frames went into the timelapse.");
}

// A timelapse refused keeps nothing on the disk and offers to make it again: when, in the words
// of what mends the cause (room does not mend a read-only disk).
TEST(ResultReasons, ATimelapseTheDiskRefusedSaysWhenItCanBeMadeThere)
{
    // why is the cause as read from the error code; when is the condition that must hold before
    // the timelapse can be made again in that folder.
    struct Case
    {
        std::error_code cause;
        std::string why;
        std::string when;
    };
    // A full disk and a used-up quota share the remedy "once there is room", while a read-only
    // disk gets its own. std::errc has no enumerator for EDQUOT, so that code is built from the
    // errno value in the generic category.
    const Case cases[] = {
        {std::make_error_code(std::errc::no_space_on_device), "the disk is full",
         "once there is room"},
        {std::error_code(EDQUOT, std::generic_category()), "your disk quota is used up",
         "once there is room"},
        {std::make_error_code(std::errc::read_only_file_system), "the disk is read-only",
         "once the disk can be written to again"},
        {std::make_error_code(std::errc::permission_denied), "no permission to write there",
         "once you may write there"},
        {std::make_error_code(std::errc::no_such_file_or_directory), "the folder is gone",
         "once the folder is there again"},
        {std::make_error_code(std::errc::io_error),
         "the disk reported an error while writing (an input/output error)",
         "once the disk takes it"},
    };
    for (const Case &c : cases) {
        // The cause's wording labels failures, since these cases carry no separate name.
        SCOPED_TRACE(c.why);
        // The whole sentence is checked: folder, cause, the fixed middle that says nothing is
        // kept, then the remedy, then the offer of another folder.
        EXPECT_EQ(timelapseUnwrittenReason({ImageError::writeFailed, c.cause, "/n/Documents", nullptr}),
                  "The timelapse could not be written in \u201c/n/Documents\u201d: " + c.why +
                      ". Nothing of it is left there; the frames and your choices stay on this "
                      "screen to make it again " + c.when + ", or in another folder.");
    }
}

} // namespace
} // namespace orbiscribe
