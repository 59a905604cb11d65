// The title of a title-accessory row: wrapped text, with an info symbol after it when it has help.
#pragma once

#include <QAbstractButton>
#include <QColor>

namespace orbiscribe {

/// Text aligned to the leading and top edges, wrapping at word boundaries; the symbol stands
/// after the title, tinted with the tint colour, 4 points from the trailing edge.
class TitleButton final : public QAbstractButton
{
    Q_OBJECT

public:
    explicit TitleButton(QWidget *parent = nullptr);

    bool showsInfoSymbol() const { return showsInfoSymbol_; }
    void setShowsInfoSymbol(bool shows);
    void setTitleColor(const QColor &color);
    QColor titleColor() const { return titleColor_; }
    void setTintColor(const QColor &color);
    QColor tintColor() const { return tintColor_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int symbolSide() const;
    int textWidthFor(int width) const;
    QRect textRect(int width) const;

    bool showsInfoSymbol_ = false;
    QColor titleColor_;
    QColor tintColor_;
};

} // namespace orbiscribe
