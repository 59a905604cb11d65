// One camera property in detail, and the role the program gives it.
#include "shooting/ui/CameraConfigurationDetailViewController.h"

#include "camera/Camera.h"
#include "camera/CameraPropertyAssociator.h"
#include "foundation/LocalizedString.h"
#include "foundation/Theme.h"
#include "foundation/ThemeManager.h"
#include "foundation/ui/FocusReturn.h"
#include "foundation/ui/ListSelectionScreen.h"
#include "foundation/ui/LocalizedText.h"
#include "foundation/ui/NamedSwitch.h"
#include "foundation/ui/QtColor.h"
#include "foundation/ui/Switch.h"
#include "foundation/ui/TextStyles.h"
#include "foundation/ui/TitleButton.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace orbiscribe {

namespace {

// Ctrl+Shift+A opens the role list. The lambda holds the raw screen pointer.
KeyCommand assignCommand(CameraConfigurationDetailViewController *screen)
{
    return makeKeyCommand(Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier,
                          LocalizedString::cameraConfigurationDetailAssignKeyCommand,
                          [screen] { screen->showListSelection(); });
}

/// Where a popup of `size` goes beside `anchor` (global coordinates): above it, else to its
/// right, else to its left; never below, where it would point up at the button.
QPoint popupPosition(const QRect &anchor, QSize size, const QRect &available)
{
    const int gap = 6;
    // The max keeps the upper bound at or above the lower one when the popup is wider than the
    // available area, because std::clamp needs lo ≤ hi. In that case the popup starts at the
    // area's left edge.
    const auto clampX = [&](int x) {
        return std::clamp(x, available.left(), std::max(available.left(), available.right() - size.width()));
    };
    const auto clampY = [&](int y) {
        return std::clamp(y, available.top(), std::max(available.top(), available.bottom() - size.height()));
    };
    // With the anchor's top at 500, a height of 300 and a gap of 6, the popup's top goes at 194,
    // right-aligned with the anchor, provided the area starts at or above 194.
    if (anchor.top() - gap - size.height() >= available.top())
        return {clampX(anchor.right() - size.width()), anchor.top() - gap - size.height()};
    if (anchor.right() + gap + size.width() <= available.right())
        return {anchor.right() + gap, clampY(anchor.center().y() - size.height() / 2)};
    // This is the last resort. It is not checked for room, and only its left edge is kept inside
    // the area.
    return {std::max(available.left(), anchor.left() - gap - size.width()),
            clampY(anchor.center().y() - size.height() / 2)};
}

/// What the value line shows: for the battery, the camera's own level, which the shooting
/// screen's bar shows too (a camera's list for it may count in steps of its own, or hold labels
/// that its value does not reach); for any other property, and for a battery whose level the
/// camera does not give, the property's current label.
QString currentValueText(const CameraPropertyList &property, const Camera &camera)
{
    constexpr std::uint16_t batteryLevelCode = 0x5001;
    const int level = camera.batteryLevel();
    // A level below 1 is taken to mean the camera gives none, so the property's own label is
    // shown.
    if (property.code != batteryLevelCode || level < 1)
        return QString::fromStdString(property.currentLabel());
    // The level is capped at 100: a reported 120 shows as 100 with the locale's percent sign.
    return QLocale().toString(std::min(level, 100)) + QLocale().percent();
}

} // namespace

std::string roleText(AssociatedProperty property)
{
    return localized(displayText(property));
}

// The list holds every role in the order of allAssociatedProperties. The current role also sets
// the label.
SelectionListContents<AssociatedProperty> roleListContents(AssociatedProperty current)
{
    SelectionListContents<AssociatedProperty> contents;
    contents.currentLabel = roleText(current);
    for (const AssociatedProperty role : allAssociatedProperties)
        contents.values.push_back({role, roleText(role)});
    return contents;
}

void outlineRoleList(QWidget &list, const QColor &color)
{
    // Only a ListSelectionScreen gets the frame. Any other widget is left as it is.
    auto *selection = dynamic_cast<ListSelectionScreen *>(&list);
    if (!selection)
        return;
    QListWidget &table = *selection->tableView();
    // The plain box frame is drawn in the palette's WindowText colour, which is set just below.
    table.setFrameStyle(QFrame::Box | QFrame::Plain);
    QPalette palette = table.palette();
    palette.setColor(QPalette::WindowText, color);
    table.setPalette(palette);
}

CameraPropertyDetailView::CameraPropertyDetailView(ThemeManager &themeManager, QWidget *parent)
    : QWidget(parent)
    , currentValue_(new QLabel)
    , readOnly_(new NamedSwitch)
    , labels_(new SingleSectionListView<PropertyContent>(ListAppearance::plain, themeManager))
    , currentConfiguration_(new TitleAccessoryUIView<QPushButton>([](QPushButton &button) {
        button.setFont(preferredFont(TextStyle::body));
        button.setFlat(true);
        button.setCursor(Qt::PointingHandCursor);
    }))
{
    // Without auto-fill, the Window colour set in apply would not paint the background.
    setAutoFillBackground(true);
    currentValue_->setFont(preferredFont(TextStyle::body));
    currentValue_->setWordWrap(true);

    // The switch only reports: neither it nor a tap on its row changes anything.
    readOnly_->label()->setText(text(LocalizedString::cameraConfigurationPropertyReadOnlyTitle));
    readOnly_->setAccessibilityLabel(text(LocalizedString::cameraConfigurationPropertyReadOnlyTitle));
    // Disabling the switch alone would still let a click on its row reach it. The transparent
    // attribute stops that.
    readOnly_->switch_()->setEnabled(false);
    readOnly_->setAttribute(Qt::WA_TransparentForMouseEvents);

    currentConfiguration_->setIsAccessibilityElement(true);
    currentConfiguration_->setAccessibilityLabel(
        text(LocalizedString::cameraConfigurationCurrentPropertyAccessibilityLabel));
    currentConfiguration_->labelButton()->setText(
        text(LocalizedString::cameraConfigurationCurrentProperty));
    currentConfiguration_->setHelpText(std::nullopt);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(8);
    layout->addWidget(currentValue_);
    layout->addWidget(readOnly_);
    // The list of labels takes the stretch, so it gets the spare height between the value line and
    // the role row.
    layout->addWidget(labels_, 1);
    layout->addWidget(currentConfiguration_);

    // Both this view and the switch are registered, because apply here does not recolour the
    // switch.
    themeManager.subscribe(*this);
    themeManager.subscribe(*readOnly_);
}

void CameraPropertyDetailView::apply(const Theme &theme)
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, toQColor(theme.background));
    setPalette(palette);

    QPalette valuePalette = currentValue_->palette();
    valuePalette.setColor(QPalette::WindowText, toQColor(theme.label));
    currentValue_->setPalette(valuePalette);

    // Only the button's text colour is set here. The rest of the row's theming is left to its own
    // apply.
    QPushButton &button = *currentConfiguration_->accessory();
    QPalette buttonPalette = button.palette();
    buttonPalette.setColor(QPalette::ButtonText, toQColor(theme.button));
    button.setPalette(buttonPalette);
    currentConfiguration_->apply(theme);
}

CameraConfigurationDetailViewController::CameraConfigurationDetailViewController(
    ThemeManager &themeManager, CameraPropertyList propertyList,
    std::shared_ptr<CameraPropertyAssociator> associator, std::shared_ptr<Camera> camera,
    const std::string &name, ListSelectionFactory listSelectionFactory, QWidget *parent)
    : QWidget(parent)
    , view_(new CameraPropertyDetailView(themeManager, this))
    , propertyList_(std::move(propertyList))
    , cameraPropertyAssociator_(std::move(associator))
    , camera_(std::move(camera))
    , listSelectionFactory_(std::move(listSelectionFactory))
{
    setWindowTitle(QString::fromStdString(name));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);

    // The view is filled before the button is connected, so setting the first role triggers no
    // choice.
    view_->currentValue()->setText(currentValueText(propertyList_, *camera_));
    view_->readOnly()->setOn(propertyList_.readOnly);
    std::vector<PropertyContent> labels;
    labels.reserve(propertyList_.labels.size());
    for (const std::string &label : propertyList_.labels)
        labels.push_back({label});
    view_->labels()->setItems(std::move(labels));
    showAssociation(currentAssociation());

    connect(associationButton(), &QPushButton::clicked, this,
            &CameraConfigurationDetailViewController::showListSelection);
    // Returning true reports the activation as handled once the list is opened.
    view_->currentConfiguration()->onAccessibilityActivate = [this] {
        showListSelection();
        return true;
    };
    // The action is kept as a member.
    assignAction_ = addKeyCommandAction(*this, assignCommand(this));
}

CameraConfigurationDetailViewController::~CameraConfigurationDetailViewController()
{
    // This hides a popup still open and schedules its deletion, so it does not outlive the screen.
    releaseList();
}

AssociatedProperty CameraConfigurationDetailViewController::currentAssociation() const
{
    // A camera without an identifier always gets the default role, and the associator is not
    // asked. Otherwise the associator answers, with the default as its fallback.
    const AssociatedProperty fallback = defaultProperty(*camera_, propertyList_.code);
    if (!camera_->identifier())
        return fallback;
    return cameraPropertyAssociator_->associatedProperty(propertyList_.code, *camera_, fallback);
}

void CameraConfigurationDetailViewController::showAssociation(AssociatedProperty property)
{
    const QString role = QString::fromStdString(roleText(property));
    associationButton()->setText(role);
    view_->currentConfiguration()->setAccessibilityValue(role);
}

void CameraConfigurationDetailViewController::showListSelection()
{
    // A second click or key press while the list is open does nothing.
    if (presentedList_)
        return;
    QPointer<CameraConfigurationDetailViewController> self(this);
    Screen list = listSelectionFactory_(roleListContents(currentAssociation()),
                                        [self](const AssociatedProperty &role) {
                                            // A choice made after the screen went is dropped.
                                            if (self)
                                                self->assign(role);
                                        });
    // The factory may give no screen, and then nothing opens.
    if (!list)
        return;
    // A popup window of its own: a choice, Escape or a click outside closes it. A window
    // without decoration: a line in the button's colour sets it off from the screen under it.
    list->setParent(this, Qt::Popup);
    outlineRoleList(*list, associationButton()->palette().color(QPalette::ButtonText));
    const int rows = int(allAssociatedProperties.size());
    // The list is at least 240 wide, or as wide as the button if that is wider. Its height is 44
    // per row plus 12, so 6 roles would give 276.
    const QSize size(std::max(240, associationButton()->width()), rows * 44 + 12);
    list->resize(size);
    QPushButton &button = *associationButton();
    const QRect anchor(button.mapToGlobal(QPoint(0, 0)), button.size());
    // The button's screen is used, else the primary screen. Without either, a 4000-pixel square
    // centred on the button stands as the area.
    const QScreen *screen = button.screen() ? button.screen() : QApplication::primaryScreen();
    const QRect available =
        screen ? screen->availableGeometry() : QRect(anchor.center() - QPoint(2000, 2000), QSize(4000, 4000));
    list->move(popupPosition(anchor, size, available));
    // The filter learns when the popup hides, however it was closed.
    list->installEventFilter(this);
    // Chosen or left, the keyboard goes back to the button that opened the list.
    giveFocusBackOnClose(*list, button);
    // Only a raw pointer is kept. Ownership passes to the Qt parent, and releaseList deletes the
    // list.
    presentedList_ = list.get();
    presentedList_->show();
    presentedList_->setFocus(Qt::PopupFocusReason);
}

bool CameraConfigurationDetailViewController::eventFilter(QObject *watched, QEvent *event)
{
    // Every event is passed on unchanged. The filter only watches for the popup's Hide.
    if (presentedList_ && watched == presentedList_ && event->type() == QEvent::Hide)
        releaseList();
    return QWidget::eventFilter(watched, event);
}

void CameraConfigurationDetailViewController::releaseList()
{
    if (!presentedList_)
        return;
    QWidget *list = presentedList_;
    // The pointer is cleared and the filter removed before hiding, so the Hide event from hide()
    // does not re-enter this method.
    presentedList_ = nullptr;
    list->removeEventFilter(this);
    list->hide();
    // Later: the choice that closes the list comes from inside it.
    list->deleteLater();
}

void CameraConfigurationDetailViewController::assign(AssociatedProperty property)
{
    // The list closes first, and the button shows the new role before the associator stores it for
    // this camera and property code.
    releaseList();
    showAssociation(property);
    cameraPropertyAssociator_->associate(propertyList_.code, property, *camera_);
}

std::vector<KeyCommand> CameraConfigurationDetailViewController::keyCommands() const
{
    // The const_cast gives the command the same mutable pointer the screen's own action uses.
    return {assignCommand(const_cast<CameraConfigurationDetailViewController *>(this))};
}

} // namespace orbiscribe
