// The list screen's table, highlight moves and key commands.
#include "foundation/ui/ListSelectionScreen.h"

#include "foundation/LocalizedString.h"
#include "foundation/ThemeManager.h"
#include "foundation/ui/LayoutHelpers.h"
#include "foundation/ui/ListHighlight.h"
#include "foundation/ui/ListSelectionTableViewCell.h"
#include "foundation/ui/QtColor.h"

#include <QAction>
#include <QLabel>
#include <QListWidget>

namespace orbiscribe {

// Members are initialised in declaration order, so tableView_ exists before the body configures
// it; applySnapshot builds the rows and highlights currentIndex_ before the theme manager is
// subscribed to.
ListSelectionScreen::ListSelectionScreen(Logger &logger, ThemeManager &themeManager,
                                         std::vector<QString> labels,
                                         std::optional<std::size_t> currentIndex,
                                         std::function<void(std::size_t)> selectIndex)
    : logger_(logger)
    , labels_(std::move(labels))
    , currentIndex_(currentIndex)
    , selectIndex_(std::move(selectIndex))
    , tableView_(new QListWidget(this))
{
    // The screen holds the focus, so that its key commands, not the table's own keys, move
    // the highlight.
    setFocusPolicy(Qt::StrongFocus);
    tableView_->setFocusPolicy(Qt::NoFocus);
    tableView_->setSelectionMode(QAbstractItemView::SingleSelection);
    tableView_->setFrameShape(QFrame::NoFrame);
    tableView_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Non-uniform sizes let each row take the height of its own cell's size hint.
    tableView_->setUniformItemSizes(false);
    fillSuperview(*tableView_);
    // A click reports its row at once, without Return; the bounds check drops any row that has no
    // matching label.
    connect(tableView_, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        const int row = tableView_->row(item);
        if (row >= 0 && std::size_t(row) < labels_.size())
            selectIndex_(std::size_t(row));
    });
    // Each highlight change recomputes which commands are on, so Up becomes available once the
    // highlight leaves row 0.
    connect(tableView_, &QListWidget::itemSelectionChanged, this,
            &ListSelectionScreen::updateActions);

    // Every command the screen can offer; updateActions enables those present.
    const auto addCommand = [this](Qt::Key input, LocalizedString title,
                                   void (ListSelectionScreen::*run)()) {
        // The same text goes into both title fields; the QAction built from the command is kept in
        // actions_ for updateActions.
        KeyCommand command;
        command.input = input;
        command.title = title;
        command.discoverabilityTitle = title;
        command.action = [this, run] { (this->*run)(); };
        actions_.push_back(addKeyCommandAction(*this, command));
    };
    addCommand(Qt::Key_Escape, LocalizedString::genericDismiss, &ListSelectionScreen::dismissSelf);
    addCommand(Qt::Key_Up, LocalizedString::propertySelectionKeyCommandPreviousOption,
               &ListSelectionScreen::moveSelectionUp);
    addCommand(Qt::Key_Down, LocalizedString::propertySelectionKeyCommandNextOption,
               &ListSelectionScreen::moveSelectionDown);
    addCommand(Qt::Key_Return, LocalizedString::propertySelectionKeyCommandSelect,
               &ListSelectionScreen::selectHighlightedOption);

    applySnapshot(/*animated=*/false);
    themeManager.subscribe(*this);
}

ListSelectionScreen::~ListSelectionScreen() = default;

std::optional<int> ListSelectionScreen::selectedRow() const
{
    return highlightedRow(*tableView_);
}

std::vector<KeyCommand> ListSelectionScreen::keyCommands() const
{
    const auto make = [](Qt::Key input, LocalizedString title) {
        KeyCommand command;
        command.input = input;
        command.title = title;
        command.discoverabilityTitle = title;
        return command;
    };
    auto *self = const_cast<ListSelectionScreen *>(this);
    std::vector<KeyCommand> commands;
    KeyCommand dismiss = make(Qt::Key_Escape, LocalizedString::genericDismiss);
    dismiss.action = [self] { self->dismissSelf(); };
    commands.push_back(dismiss);
    // Without a highlighted row only Escape is offered.
    const std::optional<int> row = selectedRow();
    if (!row)
        return commands;
    // Example: with three rows, currentIndex_ 1 and row 1 highlighted, Up and Down (2 < 3) are
    // offered but not Return, since that row is already current; moving the highlight to row 0
    // drops Up and adds Return.
    if (*row != 0) {
        KeyCommand up =
            make(Qt::Key_Up, LocalizedString::propertySelectionKeyCommandPreviousOption);
        up.action = [self] { self->moveSelectionUp(); };
        commands.push_back(up);
    }
    if (*row + 1 < tableView_->count()) {
        KeyCommand down =
            make(Qt::Key_Down, LocalizedString::propertySelectionKeyCommandNextOption);
        down.action = [self] { self->moveSelectionDown(); };
        commands.push_back(down);
    }
    if (!currentIndex_ || std::size_t(*row) != *currentIndex_) {
        KeyCommand select =
            make(Qt::Key_Return, LocalizedString::propertySelectionKeyCommandSelect);
        select.action = [self] { self->selectHighlightedOption(); };
        commands.push_back(select);
    }
    return commands;
}

// Nothing happens for a screen embedded as a child, or for a window with no parent.
void ListSelectionScreen::dismissSelf()
{
    // Presented means shown as a window of its own over a presenter (popover, sheet).
    if (!isWindow() || !parentWidget())
        return;
    close();
}

void ListSelectionScreen::selectRow(int row)
{
    highlightRow(*tableView_, row);
}

void ListSelectionScreen::moveSelectionUp()
{
    const std::optional<int> row = selectedRow();
    // Row 0 and a missing highlight are both no-ops, so Up never wraps to the last row.
    if (!row || *row == 0)
        return;
    selectRow(*row - 1);
}

void ListSelectionScreen::moveSelectionDown()
{
    const std::optional<int> row = selectedRow();
    // The last row stops Down instead of wrapping to row 0.
    if (!row || *row + 1 >= tableView_->count())
        return;
    selectRow(*row + 1);
}

// The highlighted row is reported even when it equals currentIndex_; only keyCommands leaves
// Return out in that case.
void ListSelectionScreen::selectHighlightedOption()
{
    const std::optional<int> row = selectedRow();
    if (!row)
        return;
    selectIndex_(std::size_t(*row));
}

void ListSelectionScreen::applySnapshot(bool)
{
    // Blocking signals keeps clear() and the re-highlight from firing itemSelectionChanged once
    // per change; updateActions runs once at the end instead.
    const QSignalBlocker blocker(tableView_);
    tableView_->clear();
    for (const QString &label : labels_) {
        auto *item = new QListWidgetItem(tableView_);
        // The cell widget draws the text, so the item carries it only as accessible text.
        item->setData(Qt::AccessibleTextRole, label);
        auto *cell = new ListSelectionTableViewCell;
        cell->label()->setText(label);
        if (theme_) {
            QPalette palette = cell->label()->palette();
            palette.setColor(QPalette::WindowText, toQColor(theme_->label));
            cell->label()->setPalette(palette);
        }
        // The cell's size hint sets the row height; setItemWidget then hands the cell to the list.
        item->setSizeHint(cell->sizeHint());
        tableView_->setItemWidget(item, cell);
    }
    // An empty currentIndex_ leaves no row highlighted, so only Escape is offered until the user
    // clicks a row.
    if (currentIndex_)
        selectRow(int(*currentIndex_));
    updateActions();
}

void ListSelectionScreen::apply(const Theme &theme)
{
    // theme_ is stored before the rebuild, so the new cells take its label colour.
    theme_ = theme;
    applyListTheme(*this, *tableView_, theme);
    applySnapshot(/*animated=*/false);
}

void ListSelectionScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Taking focus on show lets the arrows, Return and Escape reach the screen's commands without
    // a click first.
    setFocus(Qt::OtherFocusReason);
}

void ListSelectionScreen::updateActions()
{
    updateKeyCommandActions(actions_, keyCommands());
}

} // namespace orbiscribe
