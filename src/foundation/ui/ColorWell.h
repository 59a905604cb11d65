// A colour swatch that opens a colour dialog and reports the colour the user picks.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QColorDialog>
#include <QPointer>

namespace orbiscribe {

/// `valueChanged` fires when the user picks a colour in the dialog; setting one in code sends
/// nothing. The accessibility value is the colour as "#rrggbb".
class ColorWell final : public QAbstractButton
{
    Q_OBJECT

public:
    explicit ColorWell(QWidget *parent = nullptr);

    QColor selectedColor() const { return selectedColor_; }
    void setSelectedColor(const QColor &color);
    QString accessibilityValue() const;
    /// The dialog open now, if any.
    QColorDialog *colorDialog() const { return dialog_; }

    QSize sizeHint() const override;

signals:
    void valueChanged();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void openDialog();

    QColor selectedColor_ = Qt::white;
    QPointer<QColorDialog> dialog_;
};

} // namespace orbiscribe
