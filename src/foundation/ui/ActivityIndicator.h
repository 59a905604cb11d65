// A spinning activity indicator.
#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace orbiscribe {

/// Hidden while stopped; turns only while it is on screen.
class ActivityIndicator final : public QWidget
{
    Q_OBJECT

public:
    explicit ActivityIndicator(QWidget *parent = nullptr, int diameter = 37);

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    /// The animation runs (the indicator animates and is on screen).
    bool isTurning() const;

    void setColor(const QColor &color);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QVariantAnimation *rotation_;
    int diameter_;
    bool animating_ = false;
    double angle_ = 0;
    QColor color_ = QColor(0xee, 0xdd, 0xd9);
};

} // namespace orbiscribe
