// The exposure browser's keyboard rules as pure functions over a small picture of its state.
#include "library/BrowserNavigation.h"

#include <algorithm>

namespace orbiscribe::browser {

namespace {

bool contains(const std::vector<IndexPath> &paths, IndexPath path)
{
    return std::ranges::find(paths, path) != paths.end();
}

bool selectionIsImagesOnly(const BrowserState &state)
{
    return std::ranges::all_of(state.selection,
                               [](IndexPath path) { return path.section == imagesSection; });
}

// The lowest tile in the ordering: predecessor turns item 0 of the folders into item -1, which
// sorts below this, so the step back is refused.
constexpr IndexPath firstPossible{0, directoriesSection};

enum class Direction { forward, backward };

// Grows or shrinks the selection by one tile from the anchor, following successor/predecessor
// across the sections. For example, with 3 images and the anchor at {2, images}, forward gives {3,
// images}, which is past the last tile, so nothing happens.
std::optional<BrowserMove> growOrShrink(const BrowserState &state, Direction direction)
{
    const auto start = anchor(state);
    if (!start)
        return std::nullopt;
    // Only a selection of images grows: a folder cannot be processed with them.
    if (!selectionIsImagesOnly(state))
        return std::nullopt;
    const auto target =
        direction == Direction::forward ? successor(state, *start) : predecessor(state, *start);
    if (!target)
        return std::nullopt;
    if (direction == Direction::forward) {
        const auto last = lastIndexPath(state);
        if (!last || *target > *last)
            return std::nullopt;
    } else if (*target < firstPossible) {
        return std::nullopt;
    }

    BrowserMove move;
    move.anchor = *target;
    // A target that is already selected means the user is stepping back over the selection, so the
    // tile being left is deselected rather than the target added. Going from two tiles to one also
    // ends editing mode.
    if (contains(state.selection, *target)) {
        // Turning back over a selected tile gives the anchor up.
        if (state.selection.size() == 2)
            move.setEditing = false;
        move.deselect.push_back(*start);
        return move;
    }
    // Going from one selected tile to two enters editing mode.
    if (state.selection.size() == 1)
        move.setEditing = true;
    move.select.push_back(*target);
    return move;
}

} // namespace

// Images sort after folders, so the last image wins over the last folder when both exist.
std::optional<IndexPath> lastIndexPath(const BrowserState &state)
{
    if (state.imageCount > 0)
        return IndexPath{state.imageCount - 1, imagesSection};
    if (state.directoryCount > 0)
        return IndexPath{state.directoryCount - 1, directoriesSection};
    return std::nullopt;
}

std::optional<IndexPath> firstIndexPath(const BrowserState &state)
{
    if (state.directoryCount > 0)
        return IndexPath{0, directoriesSection};
    if (state.imageCount > 0)
        return IndexPath{0, imagesSection};
    return std::nullopt;
}

// Within the images the result is not bounded; callers compare it with lastIndexPath. From the
// last folder the step crosses to the first image, or to nothing when there are no images.
std::optional<IndexPath> successor(const BrowserState &state, IndexPath path)
{
    if (path.section == imagesSection)
        return IndexPath{path.item + 1, imagesSection};
    if (path.item + 1 == state.directoryCount) {
        if (state.imageCount > 0)
            return IndexPath{0, imagesSection};
        return std::nullopt;
    }
    return IndexPath{path.item + 1, directoriesSection};
}

// From the first image the step crosses back to the last folder. Elsewhere it may give item -1
// (for example, {0, folders} gives {-1, folders}), which callers reject against firstPossible.
std::optional<IndexPath> predecessor(const BrowserState &state, IndexPath path)
{
    if (path == IndexPath{0, imagesSection}) {
        if (state.directoryCount > 0)
            return IndexPath{state.directoryCount - 1, directoriesSection};
        return std::nullopt;
    }
    return IndexPath{path.item - 1, path.section};
}

std::optional<IndexPath> anchor(const BrowserState &state)
{
    if (state.mostRecentlySelectedIndexPath)
        return state.mostRecentlySelectedIndexPath;
    if (state.selection.empty())
        return std::nullopt;
    return state.selection.front();
}

bool canProcessSelection(const BrowserState &state)
{
    return !state.selection.empty() && selectionIsImagesOnly(state);
}

bool isValid(const BrowserState &state, IndexPath path)
{
    if (path.item < 0)
        return false;
    if (path.section == directoriesSection)
        return path.item < state.directoryCount;
    if (path.section == imagesSection)
        return path.item < state.imageCount;
    return false;
}

// Entries are pushed in BrowserCommand's declared order. Before the first load only dismiss can
// appear, and an empty folder adds only createFolder.
std::vector<BrowserCommand> commands(const BrowserState &state)
{
    std::vector<BrowserCommand> list;
    if (state.isSubfolder)
        list.push_back(BrowserCommand::dismiss);
    if (!state.hasLoadedFilesAtLeastOnce)
        return list;
    list.push_back(BrowserCommand::createFolder);
    if (state.directoryCount == 0 && state.imageCount == 0)
        return list;

    const auto start = anchor(state);
    // With nothing selected, next selects the first tile (see moveToNext).
    if (state.selection.empty() || !start) {
        list.push_back(BrowserCommand::next);
    } else {
        if (state.selection.size() == 1)
            list.push_back(BrowserCommand::open);
        const auto last = lastIndexPath(state);
        const auto first = firstIndexPath(state);
        if (last && *start < *last)
            list.push_back(BrowserCommand::next);
        if (first && *start > *first)
            list.push_back(BrowserCommand::previous);
        if (selectionIsImagesOnly(state)) {
            if (last && *start < *last)
                list.push_back(BrowserCommand::selectNext);
            // This checks only the item, not the section, so an anchor on the first image or the
            // first folder offers no selectPrevious.
            if (start->item != 0)
                list.push_back(BrowserCommand::selectPrevious);
        }
    }

    // Edit and process are offered only while tiles are on screen. Process also needs a non-empty,
    // images-only selection.
    if (state.hasVisibleTiles) {
        list.push_back(BrowserCommand::edit);
        if (canProcessSelection(state))
            list.push_back(BrowserCommand::process);
    }
    return list;
}

std::optional<BrowserMove> moveToNext(const BrowserState &state)
{
    if (state.selection.empty()) {
        const auto first = firstIndexPath(state);
        if (!first)
            return std::nullopt;
        BrowserMove move;
        move.select.push_back(*first);
        return move;
    }
    // Without a recent tile the largest selected path is the start: from {1, images} and {3,
    // images}, the start is {3, images}. Only that tile is deselected, and the rest of the
    // selection stays.
    const IndexPath start = state.mostRecentlySelectedIndexPath
                                ? *state.mostRecentlySelectedIndexPath
                                : std::ranges::max(state.selection);
    const auto target = successor(state, start);
    const auto last = lastIndexPath(state);
    if (!target || !last || *target > *last)
        return std::nullopt;
    BrowserMove move;
    move.deselect.push_back(start);
    move.select.push_back(*target);
    move.anchor = *target;
    return move;
}

std::optional<BrowserMove> moveToPrevious(const BrowserState &state)
{
    const auto start = anchor(state);
    if (!start)
        return std::nullopt;
    const auto target = predecessor(state, *start);
    // The target is also checked against the start of the ordering, which also stops predecessor's
    // item -1.
    if (!target || *target < firstPossible)
        return std::nullopt;
    BrowserMove move;
    move.deselect.push_back(*start);
    move.select.push_back(*target);
    move.anchor = *target;
    return move;
}

std::optional<BrowserMove> selectNext(const BrowserState &state)
{
    return growOrShrink(state, Direction::forward);
}

std::optional<BrowserMove> selectPrevious(const BrowserState &state)
{
    return growOrShrink(state, Direction::backward);
}

// Deselections are applied before selections, as BrowserMove describes. Selections skip paths
// already present, so no tile is listed twice, and new ones are appended at the end. An absent
// anchor or editing flag leaves the state's value as it was.
BrowserState applied(BrowserState state, const BrowserMove &move)
{
    for (const IndexPath path : move.deselect)
        std::erase(state.selection, path);
    for (const IndexPath path : move.select)
        if (!contains(state.selection, path))
            state.selection.push_back(path);
    if (move.anchor)
        state.mostRecentlySelectedIndexPath = move.anchor;
    if (move.setEditing)
        state.isEditing = *move.setEditing;
    return state;
}

} // namespace orbiscribe::browser
