// The no-camera screen: one card for the camera-control authorization, with its next step.
#pragma once

#include "foundation/ThemeSubscriber.h"
#include "platform/reactive/AnyCancellable.h"
#include "shooting/ui/ZeroCamerasViewModel.h"

#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace orbiscribe {

class ActivityIndicator;
class CardView;
class ThemeManager;

/// Its navigation title is "Looking for Cameras". Each time it comes on screen it asks the
/// finder for authorization again; while shown it follows the finder's status. Main thread.
class ZeroCamerasView final : public QWidget, public ThemeSubscriber
{
    Q_OBJECT

public:
    ZeroCamerasView(ThemeManager &themeManager, ZeroCamerasViewModel &viewModel,
                    QWidget *parent = nullptr);

    const std::optional<ZeroCameraViewData> &viewData() const { return viewData_; }
    /// Shows the card (a status without content is ignored before it gets here).
    void setViewData(const ZeroCameraViewData &data);
    void apply(const Theme &theme) override;

    CardView *card() const { return card_; }
    QPushButton *actionButton() const { return button_; }
    ActivityIndicator *activityIndicator() const { return spinner_; }
    QLabel *titleLabel() const { return title_; }
    QLabel *detailLabel() const { return detail_; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    ThemeManager &themeManager_;
    ZeroCamerasViewModel &viewModel_;
    std::optional<ZeroCameraViewData> viewData_;
    AnyCancellable statusSubscription_;
    CardView *card_;
    ActivityIndicator *spinner_;
    QLabel *title_;
    QLabel *detail_;
    QPushButton *button_;
};

} // namespace orbiscribe
