// Rows painted from the theme; the cameras section folds open and closed.
#include "navigation/ui/SidebarView.h"

#include "foundation/LocalizedString.h"
#include "foundation/Theme.h"
#include "foundation/ThemeManager.h"
#include "foundation/ui/LocalizedText.h"
#include "foundation/ui/QtColor.h"
#include "foundation/ui/Symbol.h"
#include "foundation/ui/TextStyles.h"
#include "foundation/ui/ThemePalette.h"

#include <QAction>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <optional>

namespace orbiscribe {

// Height of a row with no detail line, and of the title band at the top of a row that has one;
// detailTop and SectionHeaderView::sizeHint build on it.
static constexpr int rowHeight = 34;
// Where the line under a title starts (a camera being waited for, or not ready).
static constexpr int detailTop = rowHeight - 8;
// Icon size in pixels, used both when painting and when working out where the title and detail
// text start.
static constexpr int symbolSize = 18;

// Without a digit the row shows no shortcut. Digit 3 gives Ctrl plus Key_3 in the platform's
// native text, since Key_0 to Key_9 are consecutive key codes.
static QString shortcutText(std::optional<int> digit)
{
    if (!digit)
        return {};
    return QKeySequence(Qt::ControlModifier | Qt::Key(Qt::Key_0 + *digit))
        .toString(QKeySequence::NativeText);
}

// Holds the theme by reference. SidebarView passes its own Theme object, which apply overwrites in
// place before building new rows.
SelectableItemView::SelectableItemView(SidebarItem item, QString shortcut, const Theme &theme,
                                       bool selected, int indent, QWidget *parent)
    : QAbstractButton(parent)
    , item_(std::move(item))
    , shortcut_(std::move(shortcut))
    , theme_(theme)
    , selected_(selected)
    , indent_(indent)
{
    setText(QString::fromStdString(item_.title));
    setAccessibleName(text());
    setAccessibleDescription(orbiscribe::text(LocalizedString::sidebarAccessibilityShowScreenHint));
    setToolTip(shortcut_);
    setCursor(Qt::PointingHandCursor);
    // Tab focus only: a mouse click selects the row without moving the keyboard focus onto it.
    setFocusPolicy(Qt::TabFocus);
    QFont font = preferredFont(TextStyle::body);
    // The title is bold only for the selected entry that also has a router action.
    font.setBold(selected_ && item_.routerAction.has_value());
    setFont(font);
    // A detail line goes ahead of the hint in the accessible description and replaces the shortcut
    // tooltip. It also makes the layout ask heightForWidth, so a long reason can take several
    // lines.
    if (!item_.detail.empty()) {
        setAccessibleDescription(QString::fromStdString(item_.detail) + QStringLiteral(". ") +
                                 accessibleDescription());
        setToolTip(QString::fromStdString(item_.detail));
        QSizePolicy policy = sizePolicy();
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    // The retry button is a child of the row. resizeEvent places it, and heightForWidth makes room
    // for it under the detail.
    if (item_.offersRetry) {
        auto *retry = new QToolButton(this);
        retry->setObjectName(QStringLiteral("retryConnection"));
        retry->setText(orbiscribe::text(LocalizedString::sidebarCameraRetry));
        retry->setAccessibleName(retry->text() + QStringLiteral(" ") + text());
        retry->setCursor(Qt::PointingHandCursor);
        retry->setFont(preferredFont(TextStyle::callout));
        retryButton_ = retry;
    }
}

QSize SelectableItemView::sizeHint() const
{
    // Nominal width of 200. A row without a detail therefore asks for rowHeight, 34.
    return QSize(200, heightForWidth(200));
}

bool SelectableItemView::hasHeightForWidth() const
{
    return !item_.detail.empty();
}

// The line under the title wraps within the row (a reason can be long), with the retry button
// below it.
int SelectableItemView::heightForWidth(int width) const
{
    if (item_.detail.empty())
        return rowHeight;
    // Measured in a box 10000 pixels tall, so the wrap decides the height rather than the box.
    const QRect wrapped = QFontMetrics(preferredFont(TextStyle::callout))
                              .boundingRect(detailArea(width, 10000), Qt::TextWordWrap,
                                            detailText());
    // Adds the button's own height plus a 4 pixel gap above it, or nothing when there is no
    // button.
    const int button = retryButton_ ? retryButton_->sizeHint().height() + 4 : 0;
    // For example, a detail wrapping to 30 pixels with no button gives 26 + 30 + 8 = 64.
    return detailTop + wrapped.height() + button + 8;
}

QRect SelectableItemView::detailArea(int width, int height) const
{
    // Left edge is the 14 margin, the indent, the 18 pixel icon and a 10 gap: 54 for an indented
    // camera. At width 200 that leaves 200 - 54 - 14 = 132, and never less than 40.
    const int left = 14 + indent_ + symbolSize + 10;
    return QRect(left, detailTop, std::max(40, width - left - 14), height);
}

void SelectableItemView::resizeEvent(QResizeEvent *)
{
    // Only the retry button needs placing. The painted parts follow width() and height() on their
    // own.
    if (!retryButton_)
        return;
    const QSize size = retryButton_->sizeHint();
    // Bottom right, 12 from the right edge and 6 from the bottom, inside the height heightForWidth
    // reserved for it.
    retryButton_->setGeometry(width() - size.width() - 12, height() - size.height() - 6,
                              size.width(), size.height());
}

void SelectableItemView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset so the rounded fill keeps a margin of 6 at the sides and 2 above and below.
    const QRectF area = QRectF(rect()).adjusted(6, 2, -6, -2);
    // The colour the rows stand on: the cell colour composited over the background.
    const QColor sidebar = composited(toQColor(theme_.cellColor), toQColor(theme_.background));
    // The theme's highlight, as far as its label stays legible on it: a grey fill under a red
    // label of a night theme would take the title below what can be read.
    const QColor row =
        selected_ ? legibleFill(toQColor(theme_.highlighted), sidebar, toQColor(theme_.label))
                  : sidebar;
    if (selected_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(row);
        painter.drawRoundedRect(area, 6, 6);
    } else if (underMouse() || hasFocus()) {
        QColor hover = toQColor(theme_.highlighted);
        hover.setAlphaF(hover.alphaF() * 0.4);
        painter.setPen(Qt::NoPen);
        painter.setBrush(legibleFill(hover, sidebar, toQColor(theme_.label)));
        painter.drawRoundedRect(area, 6, 6);
    }
    const QColor accent = toQColor(theme_.button);
    const QString symbol =
        QString::fromStdString(selected_ ? item_.selectedImageName : item_.imageName);
    const int left = 14 + indent_;
    const QPixmap icon = symbolPixmap(symbol, accent, symbolSize, devicePixelRatioF());

    // With a detail, the icon and title centre on the top 34 pixel band instead of the whole row.
    const int titleHeight = item_.detail.empty() ? height() : rowHeight;
    painter.drawPixmap(QPoint(left, (titleHeight - symbolSize) / 2), icon);

    // Width subtracts the 10 gap after the icon and a 14 right margin.
    const QRect textArea(left + symbolSize + 10, 0, width() - left - symbolSize - 24, titleHeight);
    QFontMetrics metrics(font());
    // Room kept for the right-aligned shortcut plus an 8 gap, so the elided title stops short of
    // it.
    const int shortcutWidth = shortcut_.isEmpty() ? 0 : metrics.horizontalAdvance(shortcut_) + 8;
    painter.setPen(toQColor(theme_.label));
    painter.setFont(font());
    painter.drawText(textArea.adjusted(0, 0, -shortcutWidth, 0), Qt::AlignVCenter | Qt::AlignLeft,
                     metrics.elidedText(text(), Qt::ElideRight, textArea.width() - shortcutWidth));
    if (!item_.detail.empty()) {
        // Dimmer than the title, wrapped whole: the reason is what the photographer needs.
        painter.setFont(preferredFont(TextStyle::callout));
        painter.setPen(legibleFaded(toQColor(theme_.label), row, 0.3));
        // Drawn in the same area heightForWidth measured, from detailTop down, so the painted wrap
        // matches the height asked for.
        painter.drawText(detailArea(width(), height() - detailTop),
                         Qt::AlignTop | Qt::AlignLeft | Qt::TextWordWrap, detailText());
    }
    if (!shortcut_.isEmpty()) {
        // Dimmer than the title, yet legible on the row, selected or not.
        painter.setPen(legibleFaded(toQColor(theme_.label), row, 0.45));
        QFont small = preferredFont(TextStyle::callout);
        painter.setFont(small);
        painter.drawText(textArea, Qt::AlignVCenter | Qt::AlignRight, shortcut_);
    }
}

namespace {

/// The cameras section's label: a disclosure chevron, the section's symbol and its title.
class SectionHeaderView final : public QAbstractButton
{
public:
    // The checked state stands for the cameras list being open. Its toggled signal drives
    // SidebarView::setExpandCamerasList.
    SectionHeaderView(const SidebarItem &item, const Theme &theme, bool selected, bool expanded,
                      QWidget *parent)
        : QAbstractButton(parent)
        , symbol_(QString::fromStdString(selected ? item.selectedImageName : item.imageName))
        , theme_(theme)
    {
        setObjectName(QStringLiteral("camerasSection"));
        setText(QString::fromStdString(item.title));
        setAccessibleName(text());
        setCheckable(true);
        setChecked(expanded);
        setCursor(Qt::PointingHandCursor);
        setFont(preferredFont(TextStyle::headline));
    }

    // Fixed height. The header never wraps.
    QSize sizeHint() const override { return QSize(200, rowHeight); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QColor button = toQColor(theme_.button);
        const int chevron = 12;
        // A down chevron while the section is open, a right chevron while it is folded.
        painter.drawPixmap(QPoint(14, (height() - chevron) / 2),
                           symbolPixmap(isChecked() ? QStringLiteral("chevron.down")
                                                    : QStringLiteral("chevron.right"),
                                        button, chevron, devicePixelRatioF()));
        const int left = 14 + chevron + 8;
        painter.drawPixmap(QPoint(left, (height() - symbolSize) / 2),
                           symbolPixmap(symbol_, button, symbolSize, devicePixelRatioF()));
        painter.setPen(toQColor(theme_.label));
        painter.setFont(font());
        painter.drawText(QRect(left + symbolSize + 10, 0, width() - left - symbolSize - 20, height()),
                         Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    QString symbol_;
    const Theme &theme_;
};

} // namespace

// Takes its own copy of the current theme. The rows refer to that copy, not to the manager's.
SidebarView::SidebarView(SidebarViewModel &sidebarViewModel, ThemeManager &themeManager,
                         bool expandCamerasList, QWidget *parent)
    : QWidget(parent)
    , sidebarViewModel_(sidebarViewModel)
    , themeManager_(themeManager)
    , expandCamerasList_(expandCamerasList)
    , theme_(std::make_unique<Theme>(themeManager.theme()))
    , list_(new QWidget)
    , listLayout_(new QVBoxLayout(list_))
{
    setWindowTitle(text(LocalizedString::appName));
    setAutoFillBackground(true);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(0);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // Tab goes to the rows; the list itself would be a stop that shows nothing.
    scroll->setFocusPolicy(Qt::NoFocus);
    // The list takes the viewport's width, so rows are laid out, and detail lines wrapped, at the
    // width actually shown.
    scroll->setWidgetResizable(true);
    scroll->setWidget(list_);
    // Transparent, so the Window colour that apply sets on this widget shows behind the rows.
    scroll->viewport()->setAutoFillBackground(false);
    list_->setAutoFillBackground(false);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(scroll, 1);

    // Window-wide, like a menu's key equivalents: they work wherever the focus is.
    for (int digit = 0; digit <= 9; ++digit) {
        auto *action = new QAction(this);
        action->setShortcut(QKeySequence(Qt::ControlModifier | Qt::Key(Qt::Key_0 + digit)));
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, [this, digit] { chooseByDigit(digit); });
        addAction(action);
        shortcutActions_.push_back(action);
    }

    // Any change of entries or selection replaces every row.
    sidebarViewModel_.setOnChange([this] { rebuild(); });
    themeManager_.subscribe(*this);
}

SidebarView::~SidebarView() = default;

void SidebarView::setExpandCamerasList(bool expand)
{
    expandCamerasList_ = expand;
    rebuild();
}

std::vector<SelectableItemView *> SidebarView::rows() const
{
    // The layout's rows: rows a rebuild took out wait there for their deletion.
    std::vector<SelectableItemView *> rows;
    // Skips the header, which is not a SelectableItemView, and the trailing stretch, which has no
    // widget.
    for (int index = 0; index < listLayout_->count(); ++index)
        if (auto *row = qobject_cast<SelectableItemView *>(listLayout_->itemAt(index)->widget()))
            rows.push_back(row);
    return rows;
}

void SidebarView::chooseByDigit(int digit)
{
    const auto &items = sidebarViewModel_.items();
    // Selects the first entry with that digit that has a router action. Entries without one are
    // passed over.
    for (const auto &item : flattenedItems(items)) {
        if (SidebarViewModel::keyboardShortcutDigit(items, item) == digit && item.routerAction) {
            sidebarViewModel_.select(item);
            return;
        }
    }
}

void SidebarView::rebuild()
{
    // The keyboard stays on the row it chose (Return or Space), which this rebuild replaces.
    std::optional<SidebarItem> focusedItem;
    // Remembered by value, since the row itself is about to go.
    for (SelectableItemView *row : rows())
        if (row->hasFocus())
            focusedItem = row->item();
    // Empties the layout, the stretch included. Deleting a layout item does not delete its widget,
    // so widgets are scheduled separately.
    while (QLayoutItem *child = listLayout_->takeAt(0)) {
        if (QWidget *widget = child->widget()) {
            // Later: the row being clicked may be the one that asked for this rebuild.
            widget->hide();
            widget->deleteLater();
        }
        delete child;
    }
    const auto &items = sidebarViewModel_.items();
    // Rows and the header compare their item with this for equality to decide whether they are
    // drawn selected.
    const auto &selected = sidebarViewModel_.selectedItem();
    const auto addRow = [&](const SidebarItem &item, int indent) {
        auto *row = new SelectableItemView(
            item, shortcutText(SidebarViewModel::keyboardShortcutDigit(items, item)), *theme_,
            selected == item, indent, list_);
        connect(row, &QAbstractButton::clicked, this,
                [this, item] { sidebarViewModel_.select(item); });
        // Restores focus on the new row whose item equals the one that had it.
        if (focusedItem == item)
            row->setFocus(Qt::OtherFocusReason);
        if (QAbstractButton *retry = row->retryButton())
            connect(retry, &QAbstractButton::clicked, this,
                    [this, item] { sidebarViewModel_.retryConnection(item); });
        listLayout_->addWidget(row);
    };
    // Entries with subitems become a folding header. All others become plain rows.
    for (const auto &item : items) {
        if (!item.subitems) {
            addRow(item, 0);
            continue;
        }
        // The cameras section: a header that folds its cameras in and out.
        auto *header = new SectionHeaderView(item, *theme_, selected == item, expandCamerasList_,
                                             list_);
        // Toggling rebuilds from inside the header's own signal, which is another reason the
        // rebuild hides and defers deletion instead of deleting at once.
        connect(header, &QAbstractButton::toggled, this,
                [this](bool expand) { setExpandCamerasList(expand); });
        listLayout_->addWidget(header);
        // While folded, the cameras get no rows, so rows() leaves them out. When shown they are
        // indented by 12.
        if (expandCamerasList_)
            for (const auto &subitem : *item.subitems)
                addRow(subitem, 12);
    }
    // Pushes the rows to the top when the list is shorter than the view.
    listLayout_->addStretch(1);
}

void SidebarView::apply(const Theme &theme)
{
    *theme_ = theme;
    QPalette palette = this->palette();
    // Window colours the background that autoFillBackground paints behind the transparent list.
    palette.setColor(QPalette::Window, toQColor(theme.cellColor));
    palette.setColor(QPalette::WindowText, toQColor(theme.label));
    setPalette(palette);
    rebuild();
}

} // namespace orbiscribe
