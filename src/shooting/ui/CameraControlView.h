// The shooting screen's view: a scrolling column of titled rows, the series buttons, the
// progress of a running series, an error label, and a "Reconfigure camera" button beneath.
#pragma once

#include "foundation/ThemeSubscriber.h"
#include "foundation/ui/TitleAccessoryUIView.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace orbiscribe {

enum class LocalizedString;
class ActivityIndicator;
class CollectionDirectoryPicker;
class ProgressView;
class Switch;

/// The start and end buttons side by side.
class ExposureControl final : public QWidget
{
    Q_OBJECT

public:
    explicit ExposureControl(QWidget *parent = nullptr);

    QPushButton *startButton() const { return startButton_; }
    QPushButton *cancelButton() const { return cancelButton_; }

private:
    QPushButton *startButton_;
    QPushButton *cancelButton_;
};

/// The progress of a running series: bar, count and time left, or a spinner for a series
/// without a fixed count.
class ExposureInformation final : public QWidget
{
    Q_OBJECT

public:
    explicit ExposureInformation(QWidget *parent = nullptr);

    ProgressView *progress() const { return progress_; }
    QLabel *currentProgress() const { return currentProgress_; }
    QLabel *estimatedTimeRemaining() const { return estimatedTimeRemaining_; }
    ActivityIndicator *indefiniteProgressIndicator() const { return indefiniteProgressIndicator_; }

    void setIndefinite(bool indefinite);

private:
    QVBoxLayout *stackView_;
    ProgressView *progress_;
    QLabel *currentProgress_;
    QLabel *estimatedTimeRemaining_;
    ActivityIndicator *indefiniteProgressIndicator_;
};

/// A centred headline over a centred body text, both wrapping.
class MessageView final : public QWidget
{
    Q_OBJECT

public:
    MessageView(LocalizedString title, LocalizedString message, QWidget *parent = nullptr);

    QLabel *titleLabel() const { return titleLabel_; }
    QLabel *messageLabel() const { return messageLabel_; }

private:
    QLabel *titleLabel_;
    QLabel *messageLabel_;
};

/// Builds, lays out and recolours; its controller fills, enables and wires everything.
/// Main thread only.
class CameraControlView final : public QWidget, public ThemeSubscriber
{
    Q_OBJECT

public:
    explicit CameraControlView(QWidget *parent = nullptr);

    QScrollArea *scrollView() const { return scrollView_; }
    TitleAccessoryUIView<QLabel> *timeOfDay() const { return timeOfDay_; }
    TitleAccessoryUIView<ProgressView> *batteryLevel() const { return batteryLevel_; }
    TitleAccessoryUIView<Switch> *mirrorLockup() const { return mirrorLockup_; }
    TitleAccessoryUIView<QPushButton> *exposureMode() const { return exposureMode_; }
    TitleAccessoryUIView<QPushButton> *isoSpeed() const { return isoSpeed_; }
    TitleAccessoryUIView<QPushButton> *aperture() const { return aperture_; }
    TitleAccessoryUIView<QPushButton> *shutterSpeed() const { return shutterSpeed_; }
    TitleAccessoryUIView<QLineEdit> *bulbDuration() const { return bulbDuration_; }
    TitleAccessoryUIView<QPushButton> *imageFormat() const { return imageFormat_; }
    TitleAccessoryUIView<QLineEdit> *exposureCount() const { return exposureCount_; }
    TitleAccessoryUIView<QLineEdit> *timelapseSecondsPerFrame() const
    {
        return timelapseSecondsPerFrame_;
    }
    TitleAccessoryUIView<CollectionDirectoryPicker> *collectionName() const
    {
        return collectionName_;
    }
    /// Below the collection row: where the series' frames go and what they are called.
    QLabel *collectionFolder() const { return collectionFolder_; }
    MessageView *unableToTakePhotosMessage() const { return unableToTakePhotosMessage_; }
    QLabel *errorLabel() const { return errorLabel_; }
    /// How many frames wait unsaved, why and where; hidden while none does.
    QLabel *unsavedFramesLabel() const { return unsavedFramesLabel_; }
    ExposureControl *exposureControl() const { return exposureControl_; }
    QPushButton *previewButton() const { return previewButton_; }
    ExposureInformation *exposureInformation() const { return exposureInformation_; }
    QPushButton *propertyReassignButton() const { return propertyReassignButton_; }

    /// Every titled row, in the column's order.
    std::vector<TitleAccessoryRow *> rows() const;

    /// Rows take their own colours; values and buttons = button; texts = label; battery bar =
    /// batteryLevel; series bar = progressColor; tracks = progressTrackColor.
    void apply(const Theme &theme) override;

private:
    void layoutViews();

    QScrollArea *scrollView_;
    TitleAccessoryUIView<QLabel> *timeOfDay_;
    TitleAccessoryUIView<ProgressView> *batteryLevel_;
    TitleAccessoryUIView<Switch> *mirrorLockup_;
    TitleAccessoryUIView<QPushButton> *exposureMode_;
    TitleAccessoryUIView<QPushButton> *isoSpeed_;
    TitleAccessoryUIView<QPushButton> *aperture_;
    TitleAccessoryUIView<QPushButton> *shutterSpeed_;
    TitleAccessoryUIView<QLineEdit> *bulbDuration_;
    TitleAccessoryUIView<QPushButton> *imageFormat_;
    TitleAccessoryUIView<QLineEdit> *exposureCount_;
    TitleAccessoryUIView<QLineEdit> *timelapseSecondsPerFrame_;
    TitleAccessoryUIView<CollectionDirectoryPicker> *collectionName_;
    QLabel *collectionFolder_;
    MessageView *unableToTakePhotosMessage_;
    QLabel *errorLabel_;
    QLabel *unsavedFramesLabel_;
    ExposureControl *exposureControl_;
    QPushButton *previewButton_;
    ExposureInformation *exposureInformation_;
    QPushButton *propertyReassignButton_;
};

} // namespace orbiscribe
