// The one-section list's rows, their drawing from the current theme, and its key commands.
#include "shooting/ui/SingleSectionListView.h"

#include "foundation/LocalizedString.h"
#include "foundation/Theme.h"
#include "foundation/ThemeManager.h"
#include "foundation/ui/LayoutHelpers.h"
#include "foundation/ui/ListHighlight.h"
#include "foundation/ui/LocalizedText.h"
#include "foundation/ui/QtColor.h"
#include "foundation/ui/ThemePalette.h"
#include "foundation/ui/TextStyles.h"

#include <QAction>
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>

namespace orbiscribe {

namespace {

// A row's second icon is kept in its own role beside Qt::DecorationRole, so the delegate can
// switch to it when the row is highlighted.
constexpr int selectedImageRole = Qt::UserRole + 1;

// Sidebar appearances draw no cell background unless a row is highlighted, and no separators.
bool isSidebar(ListAppearance appearance)
{
    return appearance == ListAppearance::sidebar || appearance == ListAppearance::sidebarPlain;
}

/// Draws a row the way the theme says at the moment it is drawn.
class RowDelegate final : public QStyledItemDelegate
{
public:
    RowDelegate(ListAppearance appearance, ThemeManager &themeManager, QObject *parent)
        : QStyledItemDelegate(parent)
        , appearance_(appearance)
        , themeManager_(themeManager)
    {}

    // The width of 1 leaves the width to the list, which has no horizontal scroll bar. The height
    // is at least 44: a 17-pixel font gives 44, and a 30-pixel font gives 50.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        Q_UNUSED(option)
        Q_UNUSED(index)
        // Rows take the list's width and elide a title too long for it.
        const QFontMetrics metrics(preferredFont(TextStyle::body));
        return QSize(1, std::max(44, metrics.height() + 20));
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        // The theme is read on each paint, so after a theme change a repaint shows the new colours
        // without rebuilding the delegate.
        const Theme &theme = themeManager_.theme();
        const bool highlighted = option.state.testFlag(QStyle::State_Selected);
        const QRect rect = option.rect;
        // Saving and restoring keeps this row's pen and font from carrying over into the next row
        // the list draws.
        painter->save();
        if (!isSidebar(appearance_))
            painter->fillRect(rect, highlighted ? legibleSelection(theme) : toQColor(theme.cellColor));
        else if (highlighted)
            painter->fillRect(rect, legibleSelection(theme));

        int textLeft = rect.left() + inset;
        QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
        // The selected icon replaces the normal one only for a highlighted row that has one;
        // otherwise the normal icon is drawn.
        if (const QIcon selected = index.data(selectedImageRole).value<QIcon>();
            highlighted && !selected.isNull())
            icon = selected;
        if (!icon.isNull()) {
            const QRect iconRect(textLeft, rect.center().y() - iconSize / 2, iconSize, iconSize);
            painter->drawPixmap(iconRect, tinted(icon, toQColor(theme.button),
                                                 painter->device()->devicePixelRatioF()));
            // The text starts after the icon and its gap, or at the inset when the row has no
            // icon.
            textLeft += iconSize + spacing;
        }

        painter->setFont(preferredFont(TextStyle::body));
        painter->setPen(toQColor(theme.label));
        const QRect textRect(textLeft, rect.top(), rect.right() - inset - textLeft, rect.height());
        painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeading,
                          painter->fontMetrics().elidedText(index.data(Qt::DisplayRole).toString(),
                                                            Qt::ElideRight, textRect.width()));
        if (!isSidebar(appearance_)) {
            painter->setPen(toQColor(theme.separator));
            // The separator starts at textLeft, so it lines up under the text rather than under
            // the icon.
            painter->drawLine(QPoint(textLeft, rect.bottom()), QPoint(rect.right(), rect.bottom()));
        }
        painter->restore();
    }

private:
    static constexpr int inset = 16;
    static constexpr int iconSize = 20;
    static constexpr int spacing = 10;

    /// The icon's shape filled with the tint, as template images are.
    static QPixmap tinted(const QIcon &icon, const QColor &tint, double ratio)
    {
        QPixmap pixmap = icon.pixmap(QSize(iconSize, iconSize), ratio);
        QPainter painter(&pixmap);
        // SourceIn keeps the icon's alpha and replaces its colours with the tint, so any icon
        // draws as one colour.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), tint);
        return pixmap;
    }

    ListAppearance appearance_;
    ThemeManager &themeManager_;
};

// Every command the list offers uses a bare key with no modifier.
KeyCommand keyCommand(Qt::Key input, LocalizedString title, std::function<void()> action)
{
    return makeKeyCommand(input, Qt::NoModifier, title, std::move(action));
}

} // namespace

SingleSectionListViewBase::SingleSectionListViewBase(ListAppearance appearance,
                                                     ThemeManager &themeManager)
    : appearance_(appearance)
    , themeManager_(themeManager)
    , listView_(new QListWidget(this))
{
    // The view holds the focus, so that its key commands, not the list's own keys, move the
    // highlight.
    setFocusPolicy(Qt::StrongFocus);
    // Without focus the list cannot react to arrow keys itself, so Up, Down and Return reach only
    // the actions below.
    listView_->setFocusPolicy(Qt::NoFocus);
    listView_->setSelectionMode(QAbstractItemView::SingleSelection);
    listView_->setFrameShape(QFrame::NoFrame);
    listView_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    listView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listView_->setItemDelegate(new RowDelegate(appearance_, themeManager_, listView_));
    fillSuperview(*listView_);
    // A click chooses the row at once; the keyboard needs a highlight first and then Return.
    connect(listView_, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        choose(listView_->row(item));
    });
    // Each change of highlight rebuilds the actions, because which keys apply depends on the
    // highlighted row.
    connect(listView_, &QListWidget::itemSelectionChanged, this,
            &SingleSectionListViewBase::updateActions);

    selectAction_ = addKeyCommandAction(
        *this, keyCommand(Qt::Key_Return, LocalizedString::singleSectionListViewKeyCommandsSelect,
                          [this] { selectHighlightedOption(); }));
    upAction_ = addKeyCommandAction(
        *this, keyCommand(Qt::Key_Up, LocalizedString::singleSectionListViewKeyCommandsHighlightPrevious,
                          [this] { moveSelectionUp(); }));
    // Down starts with the "highlight first" title; updateActions retitles it once a row is
    // highlighted.
    downAction_ = addKeyCommandAction(
        *this, keyCommand(Qt::Key_Down, LocalizedString::singleSectionListViewKeyCommandsHighlightFirst,
                          [this] { moveSelectionDown(); }));
    updateActions();
    // Subscribing comes last, so a theme applied at once finds the list already built.
    themeManager_.subscribe(*this);
}

SingleSectionListViewBase::~SingleSectionListViewBase() = default;

std::optional<int> SingleSectionListViewBase::highlightedRow() const
{
    return orbiscribe::highlightedRow(*listView_);
}

int SingleSectionListViewBase::rowCount() const
{
    return listView_->count();
}

bool SingleSectionListViewBase::showsSeparators() const
{
    return !isSidebar(appearance_);
}

std::vector<KeyCommand> SingleSectionListViewBase::keyCommands() const
{
    // Without a highlight only Down is offered, to highlight the first row. Example: with three
    // rows and row 2 highlighted, the commands are Return and Up.
    if (!hasKeyCommands_)
        return {};
    // The commands' closures call non-const methods, so they capture a non-const pointer; they
    // must not outlive this view.
    auto *self = const_cast<SingleSectionListViewBase *>(this);
    const std::optional<int> row = highlightedRow();
    if (!row)
        return {keyCommand(Qt::Key_Down, LocalizedString::singleSectionListViewKeyCommandsHighlightFirst,
                           [self] { self->moveSelectionDown(); })};
    std::vector<KeyCommand> commands{
        keyCommand(Qt::Key_Return, LocalizedString::singleSectionListViewKeyCommandsSelect,
                   [self] { self->selectHighlightedOption(); })};
    if (*row > 0)
        commands.push_back(keyCommand(Qt::Key_Up,
                                      LocalizedString::singleSectionListViewKeyCommandsHighlightPrevious,
                                      [self] { self->moveSelectionUp(); }));
    if (*row + 1 < rowCount())
        commands.push_back(keyCommand(Qt::Key_Down,
                                      LocalizedString::singleSectionListViewKeyCommandsHighlightNext,
                                      [self] { self->moveSelectionDown(); }));
    return commands;
}

void SingleSectionListViewBase::moveSelectionUp()
{
    const std::optional<int> row = highlightedRow();
    // Up on the top row, or with nothing highlighted, does nothing.
    if (!row || *row == 0)
        return;
    highlightRow(*listView_, *row - 1);
}

void SingleSectionListViewBase::moveSelectionDown()
{
    if (rowCount() == 0)
        return;
    const std::optional<int> row = highlightedRow();
    if (row && *row + 1 >= rowCount())
        return;
    // With nothing highlighted, Down highlights row 0; on the last row it does nothing, and on an
    // empty list it does nothing.
    highlightRow(*listView_, row ? *row + 1 : 0);
}

void SingleSectionListViewBase::selectHighlightedOption()
{
    if (const std::optional<int> row = highlightedRow())
        choose(*row);
}

void SingleSectionListViewBase::setRows(const std::vector<Row> &rows)
{
    {
        // The blocker silences itemSelectionChanged while the rows are rebuilt, so updateActions
        // runs once afterwards. Clearing drops any highlight, so the refilled list offers only
        // Down.
        const QSignalBlocker blocker(listView_);
        listView_->clear();
        for (const Row &row : rows) {
            auto *item = new QListWidgetItem(row.title, listView_);
            item->setData(Qt::DecorationRole, row.image);
            item->setData(selectedImageRole, row.selectedImage);
            item->setData(Qt::AccessibleTextRole, row.title);
        }
    }
    updateActions();
}

void SingleSectionListViewBase::apply(const Theme &theme)
{
    // Only the list's own colours change here; rows take the new theme when they are next painted.
    applyListTheme(*this, *listView_, theme);
}

void SingleSectionListViewBase::updateActions()
{
    const std::vector<KeyCommand> present = keyCommands();
    // The three actions made in the constructor stay; they are matched against the commands that
    // apply to the current highlight.
    updateKeyCommandActions({selectAction_, upAction_, downAction_}, present);
    // Down either starts the highlight or moves it on; its title says which.
    for (const KeyCommand &command : present) {
        // Only Down changes its title, between "highlight first" and "highlight next", so its
        // action takes the title of the command present.
        if (command.input == Qt::Key_Down)
            downAction_->setText(text(command.title));
    }
}

} // namespace orbiscribe
