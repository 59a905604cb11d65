// The list draws each message with its time below it; errors in red, warnings in orange.
#include "support/ui/LogView.h"

#include "foundation/LocalizedString.h"
#include "foundation/Theme.h"
#include "foundation/ThemeManager.h"
#include "foundation/ui/KeyCommand.h"
#include "foundation/ui/LocalizedText.h"
#include "foundation/ui/QtColor.h"
#include "foundation/ui/ThemePalette.h"
#include "foundation/ui/TextStyles.h"

#include <QButtonGroup>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

namespace orbiscribe {

namespace {

// The padding is shared by paint and sizeHint, so the height reserved for a row matches what is
// drawn in it. For example, a 400-pixel row leaves 368 pixels for text, 16 on each side.
constexpr int rowPaddingVertical = 8;
constexpr int rowPaddingHorizontal = 16;
constexpr int lineSpacing = 4;

// Errors and warnings get fixed colours whatever the theme; debug messages use the theme's label
// colour passed in. The return after the switch covers a value that matches none of the cases.
QColor levelColor(LogLevel level, const QColor &label)
{
    switch (level) {
    case LogLevel::error:
        return QColor(255, 69, 58);
    case LogLevel::warning:
        return QColor(255, 159, 10);
    case LogLevel::debug:
        return label;
    }
    return label;
}

/// Two lines per row: the message, wrapped, and its time.
class LogMessageDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Set by LogView::apply on every theme change; rows are painted in white until the first theme
    // arrives.
    void setLabelColor(const QColor &color) { label_ = color; }

    // Draws inside the row rect inset by the padding. The message is word-wrapped in its level's
    // colour at the top, and the time is drawn in the label colour one line spacing below the
    // wrapped text. save/restore keeps this row's font and pen from leaking into the next row.
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        const QRect area = option.rect.adjusted(rowPaddingHorizontal, rowPaddingVertical,
                                                -rowPaddingHorizontal, -rowPaddingVertical);
        const QString content = index.data(Qt::DisplayRole).toString();
        const QString time = index.data(LogListModel::dateRole).toString();
        const auto level = LogLevel(index.data(LogListModel::levelRole).toInt());
        painter->save();
        painter->setFont(preferredFont(TextStyle::body));
        // Measured at the same width and with the same font as in sizeHint, so the wrapped height
        // agrees with the row height the list reserved.
        const QRect contentRect = contentBounds(content, area.width());
        painter->setPen(levelColor(level, label_));
        painter->drawText(QRect(area.topLeft(), contentRect.size()),
                          Qt::TextWordWrap | Qt::AlignLeft, content);
        painter->setPen(label_);
        painter->drawText(QRect(area.left(), area.top() + contentRect.height() + lineSpacing,
                                area.width(), painter->fontMetrics().height()),
                          Qt::AlignLeft, time);
        painter->restore();
    }

    // Height is wrapped message + lineSpacing + one line for the time + top and bottom padding.
    // For example, a two-line message 34 pixels tall with a 17-pixel line gives 34 + 4 + 17 + 16 =
    // 71. The text width has a floor of 80 pixels so a narrow or not yet laid out row still gets a
    // usable measurement.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const int width = std::max(80, option.rect.width() - 2 * rowPaddingHorizontal);
        const QRect content = contentBounds(index.data(Qt::DisplayRole).toString(), width);
        const int lineHeight = QFontMetrics(preferredFont(TextStyle::body)).height();
        return {width + 2 * rowPaddingHorizontal,
                content.height() + lineSpacing + lineHeight + 2 * rowPaddingVertical};
    }

private:
    // The 100000-pixel height acts as an unbounded box, so the returned rect's height is the full
    // wrapped height rather than a clipped one.
    static QRect contentBounds(const QString &content, int width)
    {
        return QFontMetrics(preferredFont(TextStyle::body))
            .boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap | Qt::AlignLeft, content);
    }

    QColor label_ = Qt::white;
};

} // namespace

// When the new list only appends to the current one, only the new tail is inserted, so the view
// keeps its scroll position and selection. The test compares only the first id and the id at the
// old last position, not every row. For example, current ids a,b,c and new ids a,b,c,d,e give
// extends, and rows 3 and 4 are inserted. An empty current list, a shorter list or a mismatched id
// resets the whole model.
void LogListModel::setMessages(const std::vector<LogRecorder::Message> &messages)
{
    const std::size_t old = messages_.size();
    const bool extends = old > 0 && messages.size() > old &&
                         messages[old - 1].id == messages_.back().id &&
                         messages.front().id == messages_.front().id;
    if (extends) {
        beginInsertRows({}, int(old), int(messages.size()) - 1);
        messages_.insert(messages_.end(), messages.begin() + std::ptrdiff_t(old), messages.end());
        endInsertRows();
        return;
    }
    beginResetModel();
    messages_ = messages;
    endResetModel();
}

int LogListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: only the invisible root has rows.
    return parent.isValid() ? 0 : int(messages_.size());
}

QVariant LogListModel::data(const QModelIndex &index, int role) const
{
    // Rows past the end, which can be asked for during a reset, answer with an empty variant.
    if (!index.isValid() || index.row() >= int(messages_.size()))
        return {};
    const LogRecorder::Message &message = messages_[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromStdString(message.content);
    // The screen reader reads the message and its time together, separated by a comma.
    case Qt::AccessibleTextRole:
        return QString::fromStdString(message.content) + QStringLiteral(", ") +
               logTimestamp(message.date);
    case levelRole:
        // The level travels as its raw integer; the delegate turns it back with LogLevel(int).
        return rawValue(message.level);
    case dateRole:
        return logTimestamp(message.date);
    default:
        return {};
    }
}

// The format is built once, with the locale that is current at the first call, and is reused for
// every later call. When the short time format has no seconds, the first "mm" gains ":ss". For
// example, "HH:mm" becomes "HH:mm:ss". A format with no "mm" stays unchanged.
QString logTimestamp(std::chrono::system_clock::time_point date)
{
    // One format for every row, made on first use: the locale's short date and its time with
    // seconds.
    static const QString timeFormat = [] {
        QString format = QLocale().timeFormat(QLocale::ShortFormat);
        if (!format.contains(QLatin1Char('s')))
            format.replace(QStringLiteral("mm"), QStringLiteral("mm:ss"));
        return format;
    }();
    // The conversion goes through whole milliseconds since the epoch, so any finer part of the
    // time is dropped.
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(milliseconds).toLocalTime();
    const QLocale locale;
    return locale.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(local.time(), timeFormat);
}

// centeredText_ and list_ are parented to content_ in the initializer list. This relies on
// content_ being declared before them in the header, because members are initialized in
// declaration order.
LogView::LogView(LogViewModel &viewModel, ThemeManager &themeManager, QWidget *parent)
    : QWidget(parent)
    , viewModel_(viewModel)
    , themeManager_(themeManager)
    , levels_(new QButtonGroup(this))
    , searchField_(new QLineEdit(this))
    , content_(new QStackedWidget(this))
    , centeredText_(new QLabel(content_))
    , list_(new QListView(content_))
{
    setWindowTitle(text(LocalizedString::logsTitle));
    setAutoFillBackground(true);

    auto *picker = new QWidget(this);
    picker->setAccessibleName(text(LocalizedString::logsFilterLevelTitle));
    auto *pickerLayout = new QHBoxLayout(picker);
    pickerLayout->setContentsMargins(8, 0, 8, 0);
    pickerLayout->setSpacing(0);
    // One checkable button per level, in this order. Each button's shortcut is Ctrl+Shift+ a digit
    // that is one more than the level's raw value, so raw value 0 gives Ctrl+Shift+1.
    const std::pair<LogLevel, LocalizedString> options[] = {
        {LogLevel::error, LocalizedString::logsFilterLevelError},
        {LogLevel::warning, LocalizedString::logsFilterLevelWarning},
        {LogLevel::debug, LocalizedString::logsFilterLevelDebug},
    };
    for (const auto &[level, title] : options) {
        auto *button = new QToolButton(picker);
        button->setText(text(title));
        button->setCheckable(true);
        button->setAutoRaise(false);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Qt::Key_1 through Qt::Key_9 are consecutive, so the addition gives a digit key only for
        // raw values 0 to 8.
        const KeyCommand command{Qt::Key(Qt::Key_1 + rawValue(level)),
                                 Qt::ControlModifier | Qt::ShiftModifier, title, title,
                                 [button] { button->click(); }};
        button->setToolTip(
            QKeySequence(command.modifiers | command.input).toString(QKeySequence::NativeText));
        addKeyCommandAction(*this, command);
        // The button id is the level's raw value, which lets idClicked turn the id back into a
        // level.
        levels_->addButton(button, rawValue(level));
        pickerLayout->addWidget(button);
    }
    levels_->setExclusive(true);
    // The model's current level must be one of the three added above, since button() returns null
    // for any other id.
    levels_->button(rawValue(viewModel_.logLevelValue()))->setChecked(true);
    // Ids that logLevel does not recognise are ignored. setLogLevel itself drops a level equal to
    // the current one.
    connect(levels_, &QButtonGroup::idClicked, this, [this](int id) {
        if (auto level = orbiscribe::logLevel(id))
            viewModel_.setLogLevel(*level);
    });

    searchField_->setPlaceholderText(text(LocalizedString::logsFilterSearchPlaceholder));
    searchField_->setAccessibleName(text(LocalizedString::logsFilterSearchPlaceholder));
    searchField_->setClearButtonEnabled(true);
    // The text is set before textChanged is connected, so filling in the stored search does not
    // send it back to the model.
    searchField_->setText(QString::fromStdString(viewModel_.regexValue()));
    // Every edit sends the whole text as the new regex; the model then filters the whole list
    // again under it.
    connect(searchField_, &QLineEdit::textChanged, this,
            [this](const QString &search) { viewModel_.setRegex(search.toStdString()); });

    centeredText_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    centeredText_->setWordWrap(true);
    centeredText_->setMargin(16);
    centeredText_->setFont(preferredFont(TextStyle::body));
    // Rows differ in height with their wrapped text, so uniform item sizes are off, and per-pixel
    // scrolling keeps tall rows from jumping.
    list_->setModel(&model_);
    list_->setItemDelegate(new LogMessageDelegate(list_));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setWordWrap(true);
    list_->setUniformItemSizes(false);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setAccessibleName(text(LocalizedString::logsTitle));
    content_->addWidget(centeredText_);
    content_->addWidget(list_);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(picker);
    auto *searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(8, 0, 8, 0);
    searchRow->addWidget(searchField_);
    layout->addLayout(searchRow);
    layout->addWidget(content_, 1);

    // Until the view is shown and subscribes, it shows the default state, which has no messages
    // and hides the search field.
    setMessageState(messageState_);
    themeManager_.subscribe(*this);
}

// viewModel_ is bound to *viewModel before ownedViewModel_ takes the pointer. Moving the
// unique_ptr leaves the object at the same address, so the reference stays valid.
LogView::LogView(std::unique_ptr<LogViewModel> viewModel, ThemeManager &themeManager,
                 QWidget *parent)
    : LogView(*viewModel, themeManager, parent)
{
    ownedViewModel_ = std::move(viewModel);
}

LogView::~LogView()
{
    // The subscription goes before the model it came from.
    subscription_.cancel();
}

// Null for a level without a button.
QToolButton *LogView::levelButton(LogLevel level) const
{
    return qobject_cast<QToolButton *>(levels_->button(rawValue(level)));
}

// The view subscribes only while visible. messageStates delivers the current state at once, so
// each show brings the screen up to date, and assigning the new token replaces any earlier one.
void LogView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    subscription_ = viewModel_.messageStates(
        [this](const LogViewModel::MessageState &state) { setMessageState(state); });
}

// Cancelled before hiding, so a hidden view neither receives states nor keeps the model filtering
// for it.
void LogView::hideEvent(QHideEvent *event)
{
    subscription_.cancel();
    QWidget::hideEvent(event);
}

// The state is stored first, so messageState() reflects what is on screen.
void LogView::setMessageState(const LogViewModel::MessageState &state)
{
    messageState_ = state;
    using Kind = LogViewModel::MessageStateKind;
    // Without any message there is nothing to search; otherwise the field stays put.
    searchField_->setVisible(state.kind != Kind::noMessages);
    switch (state.kind) {
    case Kind::noMessages:
        centeredText_->setText(text(LocalizedString::logsEmptyStateTitle));
        content_->setCurrentWidget(centeredText_);
        // The rows are cleared even while hidden, so old rows never flash when the list page comes
        // back.
        model_.setMessages({});
        break;
    case Kind::filteredAll:
        centeredText_->setText(text(LocalizedString::logsNoneMatchFilterTitle));
        content_->setCurrentWidget(centeredText_);
        model_.setMessages({});
        break;
    case Kind::messages:
        // The rows are filled before the list page is made current, so it never appears with the
        // previous state's rows.
        model_.setMessages(state.messages);
        content_->setCurrentWidget(list_);
        break;
    }
}

// Both the view's palette and the list's are set, because the list keeps its own palette. The
// delegate paints with its own label colour rather than the palette, so it is updated directly and
// the viewport repainted. The static_cast holds because the constructor installed a
// LogMessageDelegate.
void LogView::apply(const Theme &theme)
{
    const QColor background = toQColor(theme.background);
    const QColor label = toQColor(theme.label);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::Base, background);
    palette.setColor(QPalette::WindowText, label);
    palette.setColor(QPalette::Text, label);
    setPalette(palette);
    QPalette listPalette = list_->palette();
    listPalette.setColor(QPalette::Base, background);
    listPalette.setColor(QPalette::Text, label);
    listPalette.setColor(QPalette::Highlight, legibleSelection(theme));
    list_->setPalette(listPalette);
    static_cast<LogMessageDelegate *>(list_->itemDelegate())->setLabelColor(label);
    list_->viewport()->update();
}

} // namespace orbiscribe
