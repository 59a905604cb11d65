// One camera property in detail, and the role the program gives it.
#pragma once

#include "camera/AssociatedProperty.h"
#include "camera/CameraPropertyList.h"
#include "foundation/ThemeSubscriber.h"
#include "foundation/ui/KeyCommand.h"
#include "foundation/ui/SelectionListContents.h"
#include "foundation/ui/TitleAccessoryUIView.h"
#include "navigation/Screen.h"
#include "shooting/ui/SingleSectionListView.h"

#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QAction;
class QLabel;

namespace orbiscribe {

class Camera;
class CameraPropertyAssociator;
class NamedSwitch;
class ThemeManager;

/// One label of a property's allowed values. Rows are told apart by their position, so a
/// property whose labels repeat a text keeps every row.
struct PropertyContent
{
    std::string name;

    std::string title() const { return name; }
    QIcon image() const { return {}; }
    QIcon selectedImage() const { return {}; }

    friend bool operator==(const PropertyContent &, const PropertyContent &) = default;
};

/// The current value, the read-only switch, the value labels and the role row, top to bottom.
class CameraPropertyDetailView final : public QWidget, public ThemeSubscriber
{
public:
    /// Subscribes itself and the switch to the theme manager.
    explicit CameraPropertyDetailView(ThemeManager &themeManager, QWidget *parent = nullptr);

    QLabel *currentValue() const { return currentValue_; }
    NamedSwitch *readOnly() const { return readOnly_; }
    SingleSectionListView<PropertyContent> *labels() const { return labels_; }
    TitleAccessoryUIView<QPushButton> *currentConfiguration() const
    {
        return currentConfiguration_;
    }

    void apply(const Theme &theme) override;

private:
    QLabel *currentValue_;
    NamedSwitch *readOnly_;
    SingleSectionListView<PropertyContent> *labels_;
    TitleAccessoryUIView<QPushButton> *currentConfiguration_;
};

/// The secondary column of the configuration window for one property, as it was when the
/// screen was made. The role row's button (and Ctrl+Shift+A) opens the list of roles as a
/// popup beside or above the button; a choice is stored for the camera (when it has an
/// identifier) and shown. Main thread only.
class CameraConfigurationDetailViewController final : public QWidget
{
public:
    /// Builds the list of roles; the callback receives the chosen one.
    using ListSelectionFactory =
        std::function<Screen(SelectionListContents<AssociatedProperty>,
                             std::function<void(const AssociatedProperty &)>)>;

    CameraConfigurationDetailViewController(ThemeManager &themeManager,
                                            CameraPropertyList propertyList,
                                            std::shared_ptr<CameraPropertyAssociator> associator,
                                            std::shared_ptr<Camera> camera, const std::string &name,
                                            ListSelectionFactory listSelectionFactory,
                                            QWidget *parent = nullptr);
    ~CameraConfigurationDetailViewController() override;

    CameraPropertyDetailView *view() const { return view_; }
    QPushButton *associationButton() const { return view_->currentConfiguration()->accessory(); }
    const CameraPropertyList &propertyList() const { return propertyList_; }

    /// The stored role of the property for this camera, else its default role.
    AssociatedProperty currentAssociation() const;
    /// Opens the list of roles, the current one highlighted.
    void showListSelection();
    /// Closes the list, shows the role and stores it.
    void assign(AssociatedProperty property);
    /// The open list of roles, if any.
    QWidget *presentedList() const { return presentedList_; }

    /// Ctrl+Shift+A, always.
    std::vector<KeyCommand> keyCommands() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showAssociation(AssociatedProperty property);
    /// Lets go of the list once it is closed (by a choice, Escape or a click outside).
    void releaseList();

    CameraPropertyDetailView *view_;
    CameraPropertyList propertyList_;
    std::shared_ptr<CameraPropertyAssociator> cameraPropertyAssociator_;
    std::shared_ptr<Camera> camera_;
    ListSelectionFactory listSelectionFactory_;
    QPointer<QWidget> presentedList_;
    QAction *assignAction_;
};

/// The role's text, as the configuration screens show it.
std::string roleText(AssociatedProperty property);
/// The six roles in their order, the current one's text as the current label.
SelectionListContents<AssociatedProperty> roleListContents(AssociatedProperty current);
/// Draws a line in `color` around the role list, a popup without decoration of its own.
void outlineRoleList(QWidget &list, const QColor &color);

} // namespace orbiscribe
