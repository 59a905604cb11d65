// A plain panel with rounded corners in one colour, behind cards and alerts.
#pragma once

#include <QColor>
#include <QWidget>

namespace orbiscribe {

class CardView final : public QWidget
{
    Q_OBJECT

public:
    explicit CardView(QWidget *parent = nullptr, double cornerRadius = 4);

    QColor color() const { return color_; }
    void setColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double cornerRadius_;
    QColor color_ = Qt::transparent;
};

/// Paints `color` as a rounded rectangle over the whole of `widget`.
void paintRoundedBackground(QWidget &widget, const QColor &color, double cornerRadius);

} // namespace orbiscribe
