// The manual stage's controls: a column of named sliders, one per adjustment.
#pragma once

#include "foundation/ThemeSubscriber.h"
#include "pipelines/ColorAdjustment.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <utility>
#include <vector>

class QLabel;
class QSlider;
class QVBoxLayout;

namespace orbiscribe {

enum class LocalizedString;
class ThemeManager;

/// One slider row: a title above a horizontal slider over a float range. Qt sliders count in
/// whole steps, so the range is divided into `steps` of them; the value is read on release
/// (and at each key press), never while the thumb is dragged. Main thread only.
class VerticalNamedSlider final : public QWidget, public ThemeSubscriber
{
    Q_OBJECT

public:
    struct SliderConfig
    {
        LocalizedString title;
        LocalizedString accessibilityLabel;
        float minimum = 0;
        float maximum = 1;
        float defaultValue = 0;
        /// Symbol names shown at the minimum and maximum ends; empty for none.
        std::pair<QString, QString> icons;
        /// Called when the user has changed the value.
        std::function<void()> action;
    };

    static constexpr int steps = 1000;

    VerticalNamedSlider(SliderConfig config, ThemeManager &themeManager, QWidget *parent = nullptr);

    QLabel *label() const { return label_; }
    QSlider *slider() const { return slider_; }
    const SliderConfig &config() const { return config_; }

    float value() const { return value_; }
    /// Moves the thumb to the step nearest `value` (clamped to the range) without calling the
    /// action.
    void setValue(float value);

    /// Title = label; thumb and filled track = progress; empty track = progress track.
    void apply(const Theme &theme) override;

private:
    float valueAtStep(int step) const;

    SliderConfig config_;
    float value_ = 0;
    QLabel *label_;
    QSlider *slider_;
    QLabel *minimumIcon_;
    QLabel *maximumIcon_;
};

/// The rows in config order, in a column with 8 points between them.
class SlidersPipelineControl final : public QWidget
{
    Q_OBJECT

public:
    using SliderConfig = VerticalNamedSlider::SliderConfig;

    SlidersPipelineControl(ThemeManager &themeManager, std::vector<SliderConfig> configs,
                           QWidget *parent = nullptr);

    /// The current value of every row, in row order.
    std::vector<float> values() const;
    const std::vector<VerticalNamedSlider *> &sliders() const { return sliders_; }

    /// The manual stage's six rows (exposure, saturation, brightness, contrast, hue, gamma),
    /// each calling `action` when the user moves it.
    static std::vector<SliderConfig> colorAdjustmentConfigs(const std::function<void()> &action);
    /// The six values of colorAdjustmentConfigs' rows as an adjustment.
    ColorAdjustment colorAdjustment() const;
    /// Shows the adjustment's values on colorAdjustmentConfigs' rows, calling no action.
    void setColorAdjustment(const ColorAdjustment &adjustment);

private:
    std::vector<VerticalNamedSlider *> sliders_;
};

} // namespace orbiscribe
