// A thin progress bar with a filled part and a track.
#pragma once

#include <QColor>
#include <QWidget>

namespace orbiscribe {

class ProgressView final : public QWidget
{
    Q_OBJECT

public:
    explicit ProgressView(QWidget *parent = nullptr);

    /// A fraction from 0 to 1; values outside are clamped.
    float progress() const { return progress_; }
    void setProgress(float progress);
    QColor progressTintColor() const { return progressTintColor_; }
    void setProgressTintColor(const QColor &color);
    QColor trackTintColor() const { return trackTintColor_; }
    void setTrackTintColor(const QColor &color);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    float progress_ = 0.0f;
    QColor progressTintColor_ = QColor(0x4f, 0x8c, 0xff);
    QColor trackTintColor_ = QColor(0x44, 0x44, 0x4a);
};

} // namespace orbiscribe
