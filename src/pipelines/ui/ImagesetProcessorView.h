// The root view of the imageset processor: preview, progress, histogram and control column.
#pragma once

#include "foundation/ThemeSubscriber.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QScrollArea;

namespace orbiscribe {

class ActivityIndicator;
class ImageView;
class NamedSwitch;
class ProgressView;

/// The preview fills the view with the progress bar over its top edge, the message line under
/// the bar and the spinner in the middle; the histogram strip runs under the preview. The
/// control column at the trailing edge is either collapsed to zero width or a third of the
/// view's width wide; the screen switches it. Main thread only.
class ImagesetProcessorView final : public QWidget, public ThemeSubscriber
{
    Q_OBJECT

public:
    static constexpr int histogramHeight = 200;

    explicit ImagesetProcessorView(QWidget *parent = nullptr);

    ImageView *imageView() const { return imageView_; }
    ProgressView *progressBar() const { return progressBar_; }
    QWidget *histogramSection() const { return histogramSection_; }
    QLabel *histogramImage() const { return histogramImage_; }
    QLabel *messageLabel() const { return messageLabel_; }
    /// How long the run still needs, under the message; empty while nothing can be said.
    QLabel *estimateLabel() const { return estimateLabel_; }
    void setEstimate(const QString &estimate);
    /// The chosen exposures the result leaves out, and why, under the estimate; hidden while
    /// it has nothing to say.
    QLabel *leftOutLabel() const { return leftOutLabel_; }
    void setLeftOut(const QString &leftOut);
    ActivityIndicator *spinner() const { return spinner_; }
    QWidget *controlSection() const { return controlSection_; }
    QWidget *controlContainer() const { return controlContainer_; }
    NamedSwitch *applyToAllFurtherImagesSwitch() const { return applyToAllFurtherImagesSwitch_; }
    QPushButton *continueButton() const { return continueButton_; }

    /// Sets the message line's text and fits the line to it.
    void setMessage(const QString &message);

    /// Widens the control column to a third of the view.
    void expandControlSection();
    /// Removes every view of the control container and collapses the column to zero width.
    void collapseControlSection();
    bool isControlSectionExpanded() const { return controlSectionExpanded_; }

    /// Background = background; message and switch = label; bar = progress and progress
    /// track; commit button = button.
    void apply(const Theme &theme) override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeOverlays();

    ImageView *imageView_;
    ProgressView *progressBar_;
    QWidget *histogramSection_;
    QLabel *histogramImage_;
    QLabel *messageLabel_;
    QLabel *estimateLabel_;
    QLabel *leftOutLabel_;
    ActivityIndicator *spinner_;
    QWidget *controlSection_;
    QScrollArea *controlScrollView_;
    QWidget *controlContainer_;
    NamedSwitch *applyToAllFurtherImagesSwitch_;
    QPushButton *continueButton_;
    bool controlSectionExpanded_ = false;
};

} // namespace orbiscribe
