// The exposure browser's keyboard rules as pure functions over a small picture of its state.
#pragma once

#include <optional>
#include <vector>

namespace orbiscribe {

/// One tile of the browser's grid: section 0 holds the folders, section 1 the image files.
/// Ordered by section, then by item.
struct IndexPath
{
    int item = 0;
    int section = 0;

    // Written out: screens' headers include this one, and moc cannot read <compare>.
    friend bool operator==(IndexPath a, IndexPath b)
    {
        return a.item == b.item && a.section == b.section;
    }
    friend bool operator!=(IndexPath a, IndexPath b) { return !(a == b); }
    friend bool operator<(IndexPath a, IndexPath b)
    {
        return a.section != b.section ? a.section < b.section : a.item < b.item;
    }
    friend bool operator>(IndexPath a, IndexPath b) { return b < a; }
    friend bool operator<=(IndexPath a, IndexPath b) { return !(b < a); }
    friend bool operator>=(IndexPath a, IndexPath b) { return !(a < b); }
};

inline constexpr int directoriesSection = 0;
inline constexpr int imagesSection = 1;

/// What the keyboard rules read of the browser.
struct BrowserState
{
    int directoryCount = 0;
    int imageCount = 0;
    /// Selected tiles, in the order the grid reports them.
    std::vector<IndexPath> selection;
    /// The tile the user last moved to or selected.
    std::optional<IndexPath> mostRecentlySelectedIndexPath;
    bool isSubfolder = false;
    bool hasLoadedFilesAtLeastOnce = false;
    bool hasVisibleTiles = false;
    bool isEditing = false;
};

/// The browser's keyboard commands, in the order they enter the list.
enum class BrowserCommand {
    dismiss,
    createFolder,
    open,
    next,
    previous,
    selectNext,
    selectPrevious,
    edit,
    process,
};

/// What a movement does to the grid: first the deselections, then the selections, each
/// animated and scrolled to the centre; the new anchor; and whether editing mode changes.
struct BrowserMove
{
    std::vector<IndexPath> deselect;
    std::vector<IndexPath> select;
    /// The new anchor; absent leaves it as it is.
    std::optional<IndexPath> anchor;
    std::optional<bool> setEditing;
};

namespace browser {

std::optional<IndexPath> lastIndexPath(const BrowserState &state);
std::optional<IndexPath> firstIndexPath(const BrowserState &state);
std::optional<IndexPath> successor(const BrowserState &state, IndexPath path);
std::optional<IndexPath> predecessor(const BrowserState &state, IndexPath path);
/// The most recent tile, else the first of the selection.
std::optional<IndexPath> anchor(const BrowserState &state);
/// At least one tile selected, and every selected tile an image.
bool canProcessSelection(const BrowserState &state);
/// A tile that exists in the lists.
bool isValid(const BrowserState &state, IndexPath path);

/// The commands that fit the state.
std::vector<BrowserCommand> commands(const BrowserState &state);

/// Each returns nothing when the command does not act in this state.
std::optional<BrowserMove> moveToNext(const BrowserState &state);
std::optional<BrowserMove> moveToPrevious(const BrowserState &state);
std::optional<BrowserMove> selectNext(const BrowserState &state);
std::optional<BrowserMove> selectPrevious(const BrowserState &state);

/// The state after the move, as the grid will report it.
BrowserState applied(BrowserState state, const BrowserMove &move);

} // namespace browser

} // namespace orbiscribe
