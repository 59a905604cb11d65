// The camera configuration's list of every property the camera reports.
#include "shooting/ui/CameraConfigurationViewController.h"

#include "camera/AnyCamera.h"
#include "foundation/LocalizedString.h"
#include "foundation/ui/LayoutHelpers.h"
#include "foundation/ui/LocalizedText.h"
#include "navigation/ui/DefaultSplitViewController.h"
#include "navigation/ui/NavigationController.h"

#include <QAction>
#include <QDialog>
#include <QHBoxLayout>
#include <QShowEvent>
#include <QStyle>
#include <QToolButton>

namespace orbiscribe {

namespace {

KeyCommand dismissCommand(CameraConfigurationViewController *screen)
{
    return makeKeyCommand(Qt::Key_Escape, Qt::NoModifier, LocalizedString::genericDismiss,
                          [screen] { screen->close(); });
}

} // namespace

CameraConfigurationViewController::CameraConfigurationViewController(
    std::shared_ptr<AnyCamera> camera, ThemeManager &themeManager, DetailFactory detailFactory,
    QWidget *parent)
    : QWidget(parent)
    , camera_(std::move(camera))
    , view_(new SingleSectionListView<PropertyName>(ListAppearance::plain, themeManager, {}, this))
    , detailFactory_(std::move(detailFactory))
    , closeButton_(new QToolButton)
{
    setWindowTitle(text(LocalizedString::cameraConfigurationTitle));
    view_->setOnSelect([this](const PropertyName &property) { showDetail(property); });
    fillSuperview(*view_);
    view_->setItems(propertyNames());
    setFocusProxy(view_);
    // Room for the title beside the close button, and for the makers' longer property names.
    setMinimumWidth(400);

    closeButton_->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    closeButton_->setAutoRaise(true);
    closeButton_->setAccessibleName(text(LocalizedString::genericDismiss));
    closeButton_->setToolTip(text(LocalizedString::genericDismiss));
    connect(closeButton_, &QToolButton::clicked, this, [this] { close(); });

    dismissAction_ = addKeyCommandAction(*this, dismissCommand(this));
}

CameraConfigurationViewController::~CameraConfigurationViewController()
{
    // The button sits in the navigation bar once shown; it goes with the screen.
    delete closeButton_.data();
}

std::vector<PropertyName> CameraConfigurationViewController::propertyNames() const
{
    std::vector<PropertyName> names;
    // The properties come keyed by code, so the list is in code order on every run.
    for (const auto &[code, property] : camera_->properties())
        names.push_back({camera_->propertyName(static_cast<std::uint16_t>(code)), code});
    return names;
}

void CameraConfigurationViewController::showDetail(const PropertyName &property)
{
    const CameraProperties properties = camera_->properties();
    const auto found = properties.find(property.propertyCode);
    if (found == properties.end())
        return;
    auto *splitView = splitViewControllerOf(this);
    if (!splitView)
        return;
    splitView->setViewController(detailFactory_(found->second, camera_, property.name),
                                 SplitViewColumn::secondary);
    splitView->showColumn(SplitViewColumn::secondary);
}

void CameraConfigurationViewController::close()
{
    auto *splitView = splitViewControllerOf(this);
    if (!splitView)
        return;
    // Presented means the split view sits in a dialog over the window that presented it.
    auto *presentation = qobject_cast<QDialog *>(splitView->window());
    if (!presentation || !presentation->parentWidget())
        return;
    presentation->close();
}

std::vector<KeyCommand> CameraConfigurationViewController::keyCommands() const
{
    return {dismissCommand(const_cast<CameraConfigurationViewController *>(this))};
}

void CameraConfigurationViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The close button goes to the leading edge of the navigation bar, once it has one.
    if (auto *navigation = navigationControllerOf(this);
        navigation && closeButton_ && closeButton_->parentWidget() != navigation->leadingAccessory()) {
        QWidget *leading = navigation->leadingAccessory();
        leading->layout()->addWidget(closeButton_);
        leading->show();
    }
    if (!event->spontaneous())
        view_->setFocus(Qt::OtherFocusReason);
}

} // namespace orbiscribe
