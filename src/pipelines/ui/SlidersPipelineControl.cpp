// The manual stage's controls: a column of named sliders, one per adjustment.
#include "pipelines/ui/SlidersPipelineControl.h"

#include "foundation/LocalizedString.h"
#include "foundation/Theme.h"
#include "foundation/ThemeManager.h"
#include "foundation/ui/LocalizedText.h"
#include "foundation/ui/QtColor.h"
#include "foundation/ui/Symbol.h"
#include "foundation/ui/TextStyles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cassert>
#include <cmath>

namespace orbiscribe {

namespace {

// The same size is used in pixels for the rendered symbol pixmap and for the label's fixed size.
constexpr int iconSize = 16;

// Icon labels start hidden, and a hidden widget takes no room in the row's layout. A row with no
// icons therefore gives the whole track to its slider until showIcon reveals a label.
QLabel *iconLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setFixedSize(iconSize, iconSize);
    label->hide();
    return label;
}

// If the name is empty or no such symbol exists, the label is left as it was, so an icon never
// shown stays hidden.
void showIcon(QLabel &label, const QString &name, const QColor &color)
{
    if (name.isEmpty() || !hasSymbol(name))
        return;
    label.setPixmap(symbolPixmap(name, color, iconSize));
    label.show();
}

} // namespace

VerticalNamedSlider::VerticalNamedSlider(SliderConfig config, ThemeManager &themeManager,
                                         QWidget *parent)
    : QWidget(parent)
    , config_(std::move(config))
    , label_(new QLabel(this))
    , slider_(new QSlider(Qt::Horizontal, this))
    , minimumIcon_(iconLabel(this))
    , maximumIcon_(iconLabel(this))
{
    // setValue divides by maximum − minimum, so an empty or inverted range would divide by zero or
    // flip the thumb.
    assert(config_.maximum > config_.minimum && "slider range is empty");
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(2);
    stack->addWidget(label_);
    auto *track = new QHBoxLayout;
    track->setContentsMargins(0, 0, 0, 0);
    track->addWidget(minimumIcon_);
    track->addWidget(slider_, 1);
    track->addWidget(maximumIcon_);
    stack->addLayout(track);

    label_->setFont(preferredFont(TextStyle::body));
    label_->setText(text(config_.title));
    // The row reads as its slider: only the slider is an accessibility element.
    label_->setAccessibleName(QString());
    slider_->setAccessibleName(text(config_.accessibilityLabel));
    // With steps = 1000, the arrow keys move 10 steps (1% of the range) and Page Up/Down moves 100
    // steps (10%).
    slider_->setRange(0, steps);
    slider_->setSingleStep(steps / 100);
    slider_->setPageStep(steps / 10);
    // Not continuous: a drag previews once, on release; keys preview at each step.
    slider_->setTracking(false);
    // The default is applied before the valueChanged connection exists, and setValue blocks
    // signals anyway, so building a row never calls its action.
    setValue(config_.defaultValue);
    // Tracking is off, so this fires on thumb release or on a key step, never during a drag.
    connect(slider_, &QSlider::valueChanged, this, [this](int step) {
        // After the user moves the thumb, value_ is quantised to 1/1000 of the range. Only
        // setValue keeps an exact value.
        value_ = valueAtStep(step);
        if (config_.action)
            config_.action();
    });

    themeManager.subscribe(*this);
}

// The two ends return the exact bounds, so float rounding of fraction × range cannot miss the
// minimum or maximum. For example, on the hue range step 1000 gives exactly 6.283185.
float VerticalNamedSlider::valueAtStep(int step) const
{
    if (step == slider_->minimum())
        return config_.minimum;
    if (step == slider_->maximum())
        return config_.maximum;
    // A step in between maps linearly. For the gamma range 0…3, step 333 gives 0.333 × 3 = 0.999.
    const float fraction = float(step) / float(steps);
    return config_.minimum + fraction * (config_.maximum - config_.minimum);
}

void VerticalNamedSlider::setValue(float value)
{
    // Kept exactly, so that a default such as gamma 1 (a third of the way) stays 1 and leaves
    // the exposure untouched until the user moves the slider.
    value_ = std::clamp(value, config_.minimum, config_.maximum);
    // Gamma 1 on 0…3 gives a fraction of 1/3, and the thumb goes to lround(333.33) = 333. value_
    // stays 1 rather than the 0.999 that step 333 would read back.
    const float fraction = (value_ - config_.minimum) / (config_.maximum - config_.minimum);
    // Blocking the slider's signals keeps this programmatic move from reaching the valueChanged
    // handler and the row's action.
    const QSignalBlocker blocker(slider_);
    slider_->setValue(int(std::lround(fraction * float(steps))));
}

// The icon pixmaps are rendered in the theme's label colour, so they are redrawn on each theme
// application along with the palettes.
void VerticalNamedSlider::apply(const Theme &theme)
{
    QPalette labelPalette = label_->palette();
    labelPalette.setColor(QPalette::WindowText, toQColor(theme.label));
    label_->setPalette(labelPalette);

    const QColor progress = toQColor(theme.progressColor);
    QPalette sliderPalette = slider_->palette();
    sliderPalette.setColor(QPalette::Highlight, progress);
    sliderPalette.setColor(QPalette::Button, progress);
    sliderPalette.setColor(QPalette::Base, toQColor(theme.progressTrackColor));
    slider_->setPalette(sliderPalette);

    showIcon(*minimumIcon_, config_.icons.first, toQColor(theme.label));
    showIcon(*maximumIcon_, config_.icons.second, toQColor(theme.label));
}

// The configs are moved into rows. sliders_ keeps the rows in config order, which values(),
// colorAdjustment and setColorAdjustment index by position.
SlidersPipelineControl::SlidersPipelineControl(ThemeManager &themeManager,
                                               std::vector<SliderConfig> configs, QWidget *parent)
    : QWidget(parent)
{
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(8, 8, 8, 0);
    stack->setSpacing(8);
    for (auto &config : configs) {
        // Each row is a child of this widget, so Qt deletes it with the control. sliders_ holds
        // non-owning pointers.
        auto *row = new VerticalNamedSlider(std::move(config), themeManager, this);
        stack->addWidget(row);
        sliders_.push_back(row);
    }
}

std::vector<float> SlidersPipelineControl::values() const
{
    std::vector<float> values;
    for (const VerticalNamedSlider *row : sliders_)
        values.push_back(row->value());
    return values;
}

std::vector<SlidersPipelineControl::SliderConfig>
SlidersPipelineControl::colorAdjustmentConfigs(const std::function<void()> &action)
{
    // The exposure and brightness rows share these two end symbols. The other rows show no icons.
    const std::pair<QString, QString> light{QStringLiteral("light.min"),
                                            QStringLiteral("light.max")};
    // Just under 2π as a 32-bit float: a full turn would be the same as none.
    constexpr float fullTurn = 6.283185f;
    // Each row lists its title, accessibility label, minimum, maximum, default and icons, then the
    // shared action. The defaults are exposure 0, saturation 1, brightness 0, contrast 1, hue 0
    // and gamma 1.
    return {
        {LocalizedString::processerPipelineExposureTitle,
         LocalizedString::processerPipelineExposureTitle, -5, 5, 0, light, action},
        {LocalizedString::processerPipelineSaturationTitle,
         LocalizedString::processerPipelineSaturationTitle,
         0,
         2,
         1,
         {},
         action},
        {LocalizedString::processerPipelineBrightnessTitle,
         LocalizedString::processerPipelineBrightnessTitle, -1, 1, 0, light, action},
        {LocalizedString::processerPipelineContrastTitle,
         LocalizedString::processerPipelineContrastTitle,
         0,
         2,
         1,
         {},
         action},
        {LocalizedString::processerPipelineHueTitle,
         LocalizedString::processerPipelineHueTitle,
         0,
         fullTurn,
         0,
         {},
         action},
        {LocalizedString::processerPipelineGammaTitle,
         LocalizedString::processerPipelineGammaTitle,
         0,
         3,
         1,
         {},
         action},
    };
}

ColorAdjustment SlidersPipelineControl::colorAdjustment() const
{
    const std::vector<float> v = values();
    assert(v.size() == 6 && "the colour adjustment has six rows");
    // The adjustment is built by position, in the same order that setColorAdjustment reads by
    // name. This holds only for controls made from colorAdjustmentConfigs.
    return ColorAdjustment{v[0], v[1], v[2], v[3], v[4], v[5]};
}

void SlidersPipelineControl::setColorAdjustment(const ColorAdjustment &adjustment)
{
    assert(sliders_.size() == 6 && "the colour adjustment has six rows");
    const float values[] = {adjustment.exposure, adjustment.saturation, adjustment.brightness,
                            adjustment.contrast, adjustment.hue,        adjustment.gamma};
    // Each value is clamped to its row's range. setValue blocks signals, so restoring an
    // adjustment calls no action.
    for (std::size_t i = 0; i < sliders_.size(); ++i)
        sliders_[i]->setValue(values[i]);
}

} // namespace orbiscribe
