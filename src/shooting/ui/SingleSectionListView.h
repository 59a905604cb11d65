// A themed list of one section, operable by mouse and keyboard, over rows of any item type.
#pragma once

#include "foundation/ThemeSubscriber.h"
#include "foundation/ui/KeyCommand.h"

#include <QIcon>
#include <QString>
#include <QWidget>

#include <concepts>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QAction;
class QListWidget;

namespace orbiscribe {

class ThemeManager;

/// What a row shows: a title, and an image that a highlighted row may swap for another.
template <class T>
concept ListItem = std::equality_comparable<T> && requires(const T &item) {
    { item.title() } -> std::convertible_to<std::string>;
    { item.image() } -> std::convertible_to<QIcon>;
    { item.selectedImage() } -> std::convertible_to<QIcon>;
};

/// The look of the section: the sidebar styles have no separators and keep their own row
/// backgrounds.
enum class ListAppearance { plain, grouped, insetGrouped, sidebar, sidebarPlain };

/// The untyped part of the list: rows, the highlight and the key commands. The highlight is
/// only a mark that the arrow keys move; a click, or Return on the highlighted row, chooses.
/// Rows are identified by their position, so two rows with the same title stay two rows.
/// Main thread only. (No Q_OBJECT: it has no signals.)
class SingleSectionListViewBase : public QWidget, public ThemeSubscriber
{
public:
    ~SingleSectionListViewBase() override;

    ListAppearance appearance() const { return appearance_; }
    QListWidget *listView() const { return listView_; }
    /// The highlighted row, if any.
    std::optional<int> highlightedRow() const;
    int rowCount() const;
    bool showsSeparators() const;

    /// Rebuilt on every call from the highlight; none while hasKeyCommands is false.
    std::vector<KeyCommand> keyCommands() const;
    bool hasKeyCommands() const { return hasKeyCommands_; }
    void moveSelectionUp();
    void moveSelectionDown();
    void selectHighlightedOption();

    /// Background = background; the highlight = selected. Rows read the theme when drawn.
    void apply(const Theme &theme) override;

protected:
    struct Row
    {
        QString title;
        QIcon image;
        QIcon selectedImage;
    };

    /// Subscribes to the theme manager (which applies the theme at once).
    SingleSectionListViewBase(ListAppearance appearance, ThemeManager &themeManager);

    /// Replaces every row; nothing stays highlighted.
    void setRows(const std::vector<Row> &rows);
    /// A row was chosen (clicked, or Return on the highlight).
    virtual void choose(int row) = 0;

private:
    void updateActions();

    ListAppearance appearance_;
    ThemeManager &themeManager_;
    bool hasKeyCommands_ = true;
    QListWidget *listView_;
    QAction *selectAction_;
    QAction *upAction_;
    QAction *downAction_;
};

/// The list over items of one type; `onSelect` receives the chosen item.
template <ListItem Item> class SingleSectionListView final : public SingleSectionListViewBase
{
public:
    using OnSelect = std::function<void(const Item &)>;

    SingleSectionListView(ListAppearance appearance, ThemeManager &themeManager,
                          OnSelect onSelect = {}, QWidget *parent = nullptr)
        : SingleSectionListViewBase(appearance, themeManager)
        , onSelect_(std::move(onSelect))
    {
        if (parent)
            setParent(parent);
    }

    const std::vector<Item> &items() const { return items_; }
    void setOnSelect(OnSelect onSelect) { onSelect_ = std::move(onSelect); }

    /// Replaces the whole content, in order; the highlight is cleared.
    void setItems(std::vector<Item> items)
    {
        items_ = std::move(items);
        std::vector<Row> rows;
        rows.reserve(items_.size());
        for (const Item &item : items_)
            rows.push_back({QString::fromStdString(item.title()), item.image(),
                            item.selectedImage()});
        setRows(rows);
    }

protected:
    void choose(int row) override
    {
        if (row < 0 || std::size_t(row) >= items_.size() || !onSelect_)
            return;
        // A copy: the callback may replace the items.
        const Item item = items_[std::size_t(row)];
        onSelect_(item);
    }

private:
    std::vector<Item> items_;
    OnSelect onSelect_;
};

} // namespace orbiscribe
