// The root view of the imageset processor: preview, progress, histogram and control column.
#include "pipelines/ui/ImagesetProcessorView.h"

#include "foundation/LocalizedString.h"
#include "foundation/Theme.h"
#include "foundation/ui/ActivityIndicator.h"
#include "foundation/ui/LocalizedText.h"
#include "foundation/ui/NamedSwitch.h"
#include "foundation/ui/ProgressView.h"
#include "foundation/ui/QtColor.h"
#include "foundation/ui/TextStyles.h"
#include "library/ui/ImageView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace orbiscribe {

namespace {

/// A 1-point line in the secondary background shade.
QWidget *separator(Qt::Orientation orientation, QWidget *parent)
{
    // The line is a bare widget painted only through its palette's Window role, so it needs
    // auto-fill to show at all. Only its thickness is fixed, so the layout stretches it along the
    // other axis.
    auto *line = new QWidget(parent);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, QColor(0x3a, 0x3a, 0x3c));
    line->setPalette(palette);
    if (orientation == Qt::Horizontal)
        line->setFixedHeight(1);
    else
        line->setFixedWidth(1);
    return line;
}

// The left inset shared by the message, estimate and left-out labels. It is taken off both sides
// of the preview width: a 600-point preview gives labels 568 points wide.
constexpr int messageInset = 16;
// The vertical gap between the bar and the message, and between the estimate and the left-out
// label.
constexpr int messageGap = 8;

} // namespace

// The overlays are children of this view and stay outside every layout; placeOverlays positions
// them by hand. The control container, the switch and the continue button start without a parent
// and get one once the content layout takes them in.
ImagesetProcessorView::ImagesetProcessorView(QWidget *parent)
    : QWidget(parent)
    , imageView_(new ImageView(this))
    , progressBar_(new ProgressView(this))
    , histogramSection_(new QWidget(this))
    , histogramImage_(new QLabel(histogramSection_))
    , messageLabel_(new QLabel(this))
    , estimateLabel_(new QLabel(this))
    , leftOutLabel_(new QLabel(this))
    , spinner_(new ActivityIndicator(this))
    , controlSection_(new QWidget(this))
    , controlScrollView_(new QScrollArea(controlSection_))
    , controlContainer_(new QWidget)
    , applyToAllFurtherImagesSwitch_(new NamedSwitch(
          LocalizedString::imageProcessorApplyToAllSwitchTitle,
          LocalizedString::imageProcessorApplyToAllSwitchAccessibilityLabel, false, {}))
    , continueButton_(new QPushButton(text(LocalizedString::imageProcessorCommitChangeTitle)))
{
    // Without auto-fill, the Window colour that apply sets would not paint the background.
    setAutoFillBackground(true);
    imageView_->setAccessibleName(text(LocalizedString::imageProcessorPreviewerAccessibilityLabel));
    histogramImage_->setAccessibleName(
        text(LocalizedString::imageProcessorHistogramAccessibilityLabel));
    histogramImage_->setFixedHeight(histogramHeight);
    histogramImage_->setScaledContents(true);
    messageLabel_->setFont(preferredFont(TextStyle::body));
    messageLabel_->setWordWrap(true);
    // The message and estimate let clicks and scrolling through to the preview beneath, so the
    // image can still be zoomed and panned under them.
    messageLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    estimateLabel_->setFont(preferredFont(TextStyle::callout));
    estimateLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    leftOutLabel_->setObjectName(QStringLiteral("leftOut"));
    leftOutLabel_->setFont(preferredFont(TextStyle::callout));
    leftOutLabel_->setWordWrap(true);
    leftOutLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // It lies over the result, which may be bright where the names are: on a backdrop of its own.
    leftOutLabel_->setAutoFillBackground(true);
    leftOutLabel_->setContentsMargins(8, 6, 8, 6);
    // Stays hidden until setLeftOut receives text; an empty backdrop would otherwise sit over the
    // preview.
    leftOutLabel_->hide();
    continueButton_->setAccessibleName(
        text(LocalizedString::imageProcessorCommitChangeAccessibilityLabel));
    continueButton_->setDefault(true);

    // Preview over histogram on the leading side, the control column on the trailing side.
    auto *columns = new QHBoxLayout(this);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);
    // The preview takes all the height the histogram strip leaves over.
    auto *leading = new QVBoxLayout;
    leading->setSpacing(0);
    leading->addWidget(imageView_, 1);
    leading->addWidget(histogramSection_);
    // Stretch 1 lets the leading column take whatever width the control section's fixed width
    // leaves.
    columns->addLayout(leading, 1);
    columns->addWidget(controlSection_);

    auto *histogram = new QVBoxLayout(histogramSection_);
    histogram->setContentsMargins(0, 0, 0, 0);
    histogram->setSpacing(0);
    histogram->addWidget(separator(Qt::Horizontal, histogramSection_));
    histogram->addWidget(histogramImage_);

    auto *control = new QHBoxLayout(controlSection_);
    control->setContentsMargins(0, 0, 0, 0);
    control->setSpacing(0);
    control->addWidget(separator(Qt::Vertical, controlSection_));
    control->addWidget(controlScrollView_, 1);
    controlScrollView_->setFrameShape(QFrame::NoFrame);
    // Tab goes to the controls inside; the column itself would be a stop that shows nothing.
    controlScrollView_->setFocusPolicy(Qt::NoFocus);
    // The content follows the viewport's width, so the horizontal bar can never be needed while
    // the column width is fixed.
    controlScrollView_->setWidgetResizable(true);
    controlScrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    // Neither the content nor the viewport paints, so the view's own background shows through the
    // column.
    content->setAutoFillBackground(false);
    auto *rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 0, 0, 16);
    rows->setSpacing(8);
    // The layout attaches itself to the container. collapseControlSection and the screen that adds
    // stage controls both reach it through controlContainer_->layout().
    new QVBoxLayout(controlContainer_);
    controlContainer_->layout()->setContentsMargins(0, 0, 0, 0);
    rows->addWidget(controlContainer_);
    auto *switchRow = new QHBoxLayout;
    switchRow->setContentsMargins(16, 0, 16, 0);
    switchRow->addWidget(applyToAllFurtherImagesSwitch_);
    rows->addLayout(switchRow);
    auto *buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(16, 0, 16, 0);
    buttonRow->addWidget(continueButton_);
    rows->addLayout(buttonRow);
    // The stretch keeps the switch and button directly under the controls instead of spread down
    // the column.
    rows->addStretch(1);
    controlScrollView_->setWidget(content);
    controlScrollView_->viewport()->setAutoFillBackground(false);

    // The bar, the message and the spinner lie over the preview.
    progressBar_->raise();
    messageLabel_->raise();
    estimateLabel_->raise();
    leftOutLabel_->raise();
    spinner_->raise();
    // The view starts collapsed, in step with controlSectionExpanded_ being false.
    controlSection_->setFixedWidth(0);
    controlSection_->hide();
}

void ImagesetProcessorView::setMessage(const QString &message)
{
    // A new text can wrap to a different number of lines, so the labels below it must be placed
    // again.
    messageLabel_->setText(message);
    placeOverlays();
}

void ImagesetProcessorView::setEstimate(const QString &estimate)
{
    estimateLabel_->setText(estimate);
    placeOverlays();
}

void ImagesetProcessorView::setLeftOut(const QString &leftOut)
{
    leftOutLabel_->setText(leftOut);
    // Empty text hides the label, so its translucent backdrop never shows as an empty box.
    leftOutLabel_->setVisible(!leftOut.isEmpty());
    placeOverlays();
}

void ImagesetProcessorView::expandControlSection()
{
    controlSectionExpanded_ = true;
    // Integer division: a 1000-point view gives a 333-point column. resizeEvent keeps the width a
    // third from then on.
    controlSection_->setFixedWidth(width() / 3);
    controlSection_->show();
    placeOverlays();
}

void ImagesetProcessorView::collapseControlSection()
{
    // A control belongs to one stage: it leaves the section now and is deleted once its own
    // signal (which may have led here) has returned.
    while (QLayoutItem *item = controlContainer_->layout()->takeAt(0)) {
        if (QWidget *control = item->widget()) {
            control->hide();
            control->deleteLater();
        }
        delete item;
    }
    controlSectionExpanded_ = false;
    controlSection_->setFixedWidth(0);
    // Hidden, not only narrowed: its switch and button would stay Tab stops no one can see.
    controlSection_->hide();
    placeOverlays();
}

// The window colour, label text colour, left-out backdrop, bar tints, spinner colour and button
// text are all set from one theme.
void ImagesetProcessorView::apply(const Theme &theme)
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, toQColor(theme.background));
    setPalette(palette);

    for (QWidget *label :
         {static_cast<QWidget *>(messageLabel_), static_cast<QWidget *>(estimateLabel_),
          static_cast<QWidget *>(leftOutLabel_),
          static_cast<QWidget *>(applyToAllFurtherImagesSwitch_->label())}) {
        QPalette labelPalette = label->palette();
        labelPalette.setColor(QPalette::WindowText, toQColor(theme.label));
        label->setPalette(labelPalette);
    }
    QPalette backdrop = leftOutLabel_->palette();
    QColor shade = toQColor(theme.background);
    // The backdrop is the background colour at 80% opacity, so the result still shows faintly
    // behind the names.
    shade.setAlphaF(0.8f);
    backdrop.setColor(QPalette::Window, shade);
    leftOutLabel_->setPalette(backdrop);
    progressBar_->setProgressTintColor(toQColor(theme.progressColor));
    progressBar_->setTrackTintColor(toQColor(theme.progressTrackColor));
    spinner_->setColor(toQColor(theme.label));

    QPalette buttonPalette = continueButton_->palette();
    buttonPalette.setColor(QPalette::ButtonText, toQColor(theme.button));
    continueButton_->setPalette(buttonPalette);
}

void ImagesetProcessorView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A fixed width does not follow the view by itself, so a third is computed again on each
    // resize while the column is expanded.
    if (controlSectionExpanded_)
        controlSection_->setFixedWidth(width() / 3);
    placeOverlays();
}

void ImagesetProcessorView::placeOverlays()
{
    // This is the width not taken by the column: at 900 points expanded, 900 − 300 = 600. The bar
    // spans only the preview.
    const int previewWidth = width() - (controlSectionExpanded_ ? width() / 3 : 0);
    const int barHeight = progressBar_->sizeHint().height();
    progressBar_->setGeometry(0, 0, previewWidth, barHeight);
    const int labelWidth = std::max(0, previewWidth - 2 * messageInset);
    const int labelHeight = messageLabel_->heightForWidth(labelWidth);
    // Taking the larger value keeps an empty message at least its size-hint height, so the
    // estimate below it does not jump.
    const int messageHeight = std::max(labelHeight, messageLabel_->sizeHint().height());
    messageLabel_->setGeometry(messageInset, barHeight + messageGap, labelWidth, messageHeight);
    // The estimate sits 2 points under the message's bottom edge.
    const int estimateTop = barHeight + messageGap + messageHeight + 2;
    const int estimateHeight = estimateLabel_->sizeHint().height();
    estimateLabel_->setGeometry(messageInset, estimateTop, labelWidth, estimateHeight);
    // As wide as its longest line, no wider than the preview allows.
    int longestLine = 0;
    for (const QString &line : leftOutLabel_->text().split(QLatin1Char('\n')))
        longestLine = std::max(longestLine, leftOutLabel_->fontMetrics().horizontalAdvance(line));
    const QMargins margins = leftOutLabel_->contentsMargins();
    const int leftOutWidth =
        std::min(labelWidth, longestLine + margins.left() + margins.right() + 2);
    leftOutLabel_->setGeometry(messageInset, estimateTop + estimateHeight + messageGap,
                               leftOutWidth, leftOutLabel_->heightForWidth(leftOutWidth));
    // The spinner is centred on the whole view, not on the preview alone.
    const QSize spinnerSize = spinner_->sizeHint();
    spinner_->setGeometry((width() - spinnerSize.width()) / 2,
                          (height() - spinnerSize.height()) / 2, spinnerSize.width(),
                          spinnerSize.height());
}

} // namespace orbiscribe
