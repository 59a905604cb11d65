// The browser's keyboard rules: which commands each state offers, and where each move lands.
#include "library/BrowserNavigation.h"

#include <gtest/gtest.h>

namespace orbiscribe {
namespace {

using enum BrowserCommand;

// Index paths are built as {item, section}, and folders and images sit in separate sections.
constexpr IndexPath folder(int item)
{
    return {item, directoriesSection};
}
constexpr IndexPath image(int item)
{
    return {item, imagesSection};
}

// Builds a state that has been listed at least once, with the given counts. hasVisibleTiles
// follows from the counts, so an empty folder has no tiles. The anchor is optional and may be
// missing even when something is selected.
BrowserState listed(int folders, int images, std::vector<IndexPath> selection = {},
                    std::optional<IndexPath> anchor = std::nullopt, bool subfolder = false)
{
    BrowserState state;
    state.directoryCount = folders;
    state.imageCount = images;
    state.selection = std::move(selection);
    state.mostRecentlySelectedIndexPath = anchor;
    state.isSubfolder = subfolder;
    state.hasLoadedFilesAtLeastOnce = true;
    state.hasVisibleTiles = folders + images > 0;
    return state;
}

TEST(BrowserNavigation, OffersTheCommandsThatFitEachState)
{
    // Not yet listed, but inside a subfolder, so dismiss is still offered.
    BrowserState notLoadedSubfolder;
    notLoadedSubfolder.isSubfolder = true;
    struct Case
    {
        const char *name;
        BrowserState state;
        std::vector<BrowserCommand> expected;
    };
    // Commands are compared as ordered lists, so order matters. Once listed, createFolder is
    // always offered. Open needs exactly one selected tile. Next disappears at the last tile and
    // previous at the first. The select commands need a selection of images only, and
    // selectPrevious is not offered from the first image. Process needs images only. With no
    // anchor, the first selected tile serves as one.
    const Case cases[] = {
        {"documents folder before the first listing offers nothing", BrowserState{}, {}},
        {"subfolder before the first listing offers only dismiss", notLoadedSubfolder, {dismiss}},
        {"empty documents folder: create folder only", listed(0, 0), {createFolder}},
        {"empty subfolder: dismiss and create folder",
         listed(0, 0, {}, {}, true),
         {dismiss, createFolder}},
        {"nothing selected: next, edit", listed(2, 3), {createFolder, next, edit}},
        {"first folder selected: no previous, no select commands with a folder",
         listed(2, 3, {folder(0)}, folder(0)),
         {createFolder, open, next, edit}},
        {"last tile as anchor: no next",
         listed(2, 3, {image(2)}, image(2)),
         {createFolder, open, previous, selectPrevious, edit, process}},
        {"first image: previous but no select previous",
         listed(2, 3, {image(0)}, image(0)),
         {createFolder, open, next, previous, selectNext, edit, process}},
        {"two images: no open",
         listed(0, 3, {image(0), image(1)}, image(1)),
         {createFolder, next, previous, selectNext, selectPrevious, edit, process}},
        {"folder with images: no process",
         listed(2, 3, {folder(1), image(0)}, image(0)),
         {createFolder, next, previous, edit}},
        {"selection without anchor starts from the first selected",
         listed(0, 3, {image(1)}),
         {createFolder, open, next, previous, selectNext, selectPrevious, edit, process}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(browser::commands(c.state), c.expected);
    }
}

TEST(BrowserNavigation, NextFromNothingSelectsTheFirstTileWithoutAnAnchor)
{
    // With nothing selected, next picks the first tile without setting an anchor. That tile is a
    // folder when there are any, otherwise the first image, and an empty listing gives no move.
    const auto withFolders = browser::moveToNext(listed(2, 3));
    ASSERT_TRUE(withFolders);
    EXPECT_EQ(withFolders->select, std::vector{folder(0)});
    EXPECT_FALSE(withFolders->anchor);

    const auto filesOnly = browser::moveToNext(listed(0, 3));
    ASSERT_TRUE(filesOnly);
    EXPECT_EQ(filesOnly->select, std::vector{image(0)});

    EXPECT_FALSE(browser::moveToNext(listed(0, 0)));
}

TEST(BrowserNavigation, MovesStopAtTheEndsAndCrossBetweenSections)
{
    // Moves stop at the last image and at the first folder; they do not wrap.
    EXPECT_FALSE(browser::moveToNext(listed(2, 3, {image(2)}, image(2)))) << "last tile";
    EXPECT_FALSE(browser::moveToPrevious(listed(2, 3, {folder(0)}, folder(0)))) << "first folder";

    // Moving back from image 0 crosses into the folders at the last one, folder 1, which becomes
    // the anchor. Moving forward from folder 1 lands on image 0.
    const auto back = browser::moveToPrevious(listed(2, 3, {image(0)}, image(0)));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->select, std::vector{folder(1)}) << "the first image goes to the last folder";
    EXPECT_EQ(back->anchor, folder(1));

    const auto across = browser::moveToNext(listed(2, 3, {folder(1)}, folder(1)));
    ASSERT_TRUE(across);
    EXPECT_EQ(across->select, std::vector{image(0)});
}

TEST(BrowserNavigation, NextMovesOnlyTheAnchorAndKeepsTheRestOfTheSelection)
{
    // Next swaps only the anchor for the following tile and keeps the rest: {image 0, image 1}
    // with anchor 1 becomes {image 0, image 2} with anchor 2.
    const BrowserState state = listed(0, 4, {image(0), image(1)}, image(1));
    const auto move = browser::moveToNext(state);
    ASSERT_TRUE(move);
    const BrowserState after = browser::applied(state, *move);
    EXPECT_EQ(after.selection, (std::vector{image(0), image(2)}));
    EXPECT_EQ(after.mostRecentlySelectedIndexPath, image(2));
}

TEST(BrowserNavigation, ShiftArrowsGrowAndShrinkASelectionOfImagesWithEditingMode)
{
    // Shift-down adds image 1 and turns editing on. Shift-up then removes it, turns editing off
    // and leaves image 0 as the anchor.
    BrowserState state = listed(1, 4, {image(0)}, image(0));
    const auto grow = browser::selectNext(state);
    ASSERT_TRUE(grow);
    EXPECT_EQ(grow->setEditing, true);
    state = browser::applied(state, *grow);
    EXPECT_EQ(state.selection, (std::vector{image(0), image(1)}));
    EXPECT_TRUE(state.isEditing);

    const auto shrink = browser::selectPrevious(state);
    ASSERT_TRUE(shrink);
    EXPECT_EQ(shrink->setEditing, false);
    state = browser::applied(state, *shrink);
    EXPECT_EQ(state.selection, std::vector{image(0)});
    EXPECT_EQ(state.mostRecentlySelectedIndexPath, image(0)) << "the first image is the anchor";
    EXPECT_FALSE(state.isEditing);

    // From the first image the selection reaches the last folder, and then stops growing.
    const auto intoFolders = browser::selectPrevious(state);
    // From image 0, selectPrevious adds folder 0, the only folder here. Once a folder is in the
    // selection, neither select move is possible.
    ASSERT_TRUE(intoFolders);
    state = browser::applied(state, *intoFolders);
    EXPECT_EQ(state.selection, (std::vector{image(0), folder(0)}));
    EXPECT_FALSE(browser::selectPrevious(state));
    EXPECT_FALSE(browser::selectNext(state));
}

TEST(BrowserNavigation, ProcessingNeedsASelectionOfImagesOnly)
{
    // Processing needs a non-empty selection made only of images.
    EXPECT_FALSE(browser::canProcessSelection(listed(1, 2)));
    EXPECT_TRUE(browser::canProcessSelection(listed(1, 2, {image(0), image(1)})));
    EXPECT_FALSE(browser::canProcessSelection(listed(1, 2, {image(0), folder(0)})));
}

} // namespace
} // namespace orbiscribe
