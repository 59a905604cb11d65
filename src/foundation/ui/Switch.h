// An on/off switch drawn as a sliding knob in a rounded track.
#pragma once

#include <QAbstractButton>

class QVariantAnimation;

namespace orbiscribe {

/// `valueChanged` is the switch's control event: the user flipped it, or an owner sent the
/// event on its behalf. Setting the state in code sends nothing.
class Switch final : public QAbstractButton
{
    Q_OBJECT

public:
    explicit Switch(QWidget *parent = nullptr);

    bool isOn() const { return isChecked(); }
    void setOn(bool on, bool animated);
    /// Sends the value-changed event, as a flip by the user does.
    void sendValueChanged() { emit valueChanged(); }

    QSize sizeHint() const override;

signals:
    void valueChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &position) const override;

private:
    void animateKnob(bool animated);

    QVariantAnimation *knobAnimation_;
    double knobPosition_ = 0.0;
};

} // namespace orbiscribe
