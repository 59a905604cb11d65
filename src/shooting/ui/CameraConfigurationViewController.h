// The camera configuration's list of every property the camera reports.
#pragma once

#include "camera/CameraPropertyList.h"
#include "foundation/ui/KeyCommand.h"
#include "navigation/Screen.h"
#include "shooting/ui/SingleSectionListView.h"

#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;

namespace orbiscribe {

class AnyCamera;
class Camera;
class ThemeManager;

/// One row of the property list: the property's display name and its PTP code.
struct PropertyName
{
    std::string name;
    int propertyCode = 0;

    std::string title() const { return name; }
    QIcon image() const { return {}; }
    QIcon selectedImage() const { return {}; }

    friend bool operator==(const PropertyName &, const PropertyName &) = default;
};

/// The primary column of the configuration window: every property of the camera at the time
/// the screen was made, in code order. Choosing one shows its detail in the secondary column
/// of the split view that holds the screen; Escape and the close button end the whole
/// configuration. Main thread only.
class CameraConfigurationViewController final : public QWidget
{
public:
    /// Builds the detail screen of a property for the camera, with the property's name.
    using DetailFactory = std::function<Screen(const CameraPropertyList &,
                                               std::shared_ptr<Camera>, const std::string &)>;

    CameraConfigurationViewController(std::shared_ptr<AnyCamera> camera,
                                      ThemeManager &themeManager, DetailFactory detailFactory,
                                      QWidget *parent = nullptr);
    ~CameraConfigurationViewController() override;

    SingleSectionListView<PropertyName> *listView() const { return view_; }
    QToolButton *closeButton() const { return closeButton_; }

    /// Every property of the camera, in code order.
    std::vector<PropertyName> propertyNames() const;
    /// Puts the property's detail into the secondary column; nothing when the camera no longer
    /// has the property or no split view holds the screen.
    void showDetail(const PropertyName &property);
    /// Dismisses the presented configuration; nothing when it is not presented.
    void close();

    /// Escape, always.
    std::vector<KeyCommand> keyCommands() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    std::shared_ptr<AnyCamera> camera_;
    SingleSectionListView<PropertyName> *view_;
    DetailFactory detailFactory_;
    /// Moves into the navigation bar, which may go first.
    QPointer<QToolButton> closeButton_;
    QAction *dismissAction_;
};

} // namespace orbiscribe
