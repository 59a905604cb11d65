// Lays out and paints the wrapped title and its info symbol.
#include "foundation/ui/TitleButton.h"

#include <QFontMetrics>
#include <QPainter>

namespace orbiscribe {

// Space left free at the trailing edge, both in measuring and in painting.
static constexpr int trailingInset = 4;
static constexpr int symbolGap = 4;
// Measuring and painting share these flags, so the measured height matches the wrapped text that
// is drawn.
static constexpr int textFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

// The colours come from the palette until a theme sets them.
TitleButton::TitleButton(QWidget *parent)
    : QAbstractButton(parent)
    , titleColor_(palette().color(QPalette::WindowText))
    , tintColor_(palette().color(QPalette::Highlight))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // With height-for-width, a title that wraps at a narrow width is given the extra lines'
    // height.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The row overrides this with NoFocus while it has no help.
    setFocusPolicy(Qt::TabFocus);
}

void TitleButton::setShowsInfoSymbol(bool shows)
{
    showsInfoSymbol_ = shows;
    // Showing or hiding the symbol changes both the size hint and the width left for the text.
    updateGeometry();
    update();
}

void TitleButton::setTitleColor(const QColor &color)
{
    titleColor_ = color;
    update();
}

void TitleButton::setTintColor(const QColor &color)
{
    tintColor_ = color;
    update();
}

int TitleButton::symbolSide() const
{
    // Four fifths of the line height, rounded down: a 20-pixel line gives a 16-pixel symbol.
    return showsInfoSymbol_ ? fontMetrics().height() * 4 / 5 : 0;
}

int TitleButton::textWidthFor(int width) const
{
    const int symbol = showsInfoSymbol_ ? symbolSide() + symbolGap : 0;
    // Width 200 with a 16-pixel symbol gives 200 − 4 − (16 + 4) = 176. The result never drops
    // below 1, even when the button is narrower than the inset and symbol.
    return std::max(1, width - trailingInset - symbol);
}

QRect TitleButton::textRect(int width) const
{
    // The very tall rectangle leaves the height unlimited, so only the width decides where lines
    // break.
    return fontMetrics().boundingRect(QRect(0, 0, textWidthFor(width), 100000), textFlags, text());
}

QSize TitleButton::sizeHint() const
{
    // Flags 0 measure the title as one unwrapped line: its full width plus the symbol and the
    // inset.
    const QSize textSize = fontMetrics().size(0, text());
    const int symbol = showsInfoSymbol_ ? symbolSide() + symbolGap : 0;
    return {textSize.width() + symbol + trailingInset, std::max(textSize.height(), symbolSide())};
}

QSize TitleButton::minimumSizeHint() const
{
    // The minimum is about six average characters wide and one line high.
    return {fontMetrics().averageCharWidth() * 6, fontMetrics().height()};
}

int TitleButton::heightForWidth(int width) const
{
    return std::max(textRect(width).height(), symbolSide());
}

void TitleButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor color = titleColor_;
    // While pressed, the title is drawn at 60% of its alpha.
    if (isDown())
        color.setAlphaF(color.alphaF() * 0.6f);
    painter.setPen(color);
    const QRect area(0, 0, textWidthFor(width()), height());
    QRect drawn;
    painter.drawText(area, textFlags, text(), &drawn);
    if (hasFocus()) {
        painter.setPen(QPen(tintColor_, 1, Qt::DotLine));
        // A dotted focus ring around the drawn text, one pixel wider on each side.
        painter.drawRect(drawn.adjusted(-1, 0, 1, 0));
    }
    if (!showsInfoSymbol_)
        return;
    // The symbol follows the end of the last line of the title.
    const QFontMetrics metrics = fontMetrics();
    const int side = symbolSide();
    // drawn spans every line, so its right edge is that of the widest line.
    int x = drawn.right() + symbolGap;
    // A wrapped title is pulled back so the symbol stays inside the trailing inset. A single line
    // already fits, because the text width was reduced by the symbol and its gap.
    if (drawn.height() > metrics.height())
        x = std::min(width() - trailingInset - side, x);
    // The top of the last line plus half the room left around the symbol. A 20-pixel line with a
    // 16-pixel symbol puts it 2 + 1 pixels down.
    const int y = drawn.bottom() - metrics.height() + (metrics.height() - side) / 2 + 1;
    // Inset by 0.75 on each side, so the 1.3-wide pen stays inside the symbol's square.
    const QRectF circle(x + 0.75, y + 0.75, side - 1.5, side - 1.5);
    painter.setPen(QPen(tintColor_, 1.3));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(circle);
    painter.setPen(QPen(tintColor_, 1.6, Qt::SolidLine, Qt::RoundCap));
    const double middle = circle.center().x();
    // The stem runs from 45% of the side below the top to 22% above the bottom, and the dot sits
    // at 27%, giving an "i".
    painter.drawLine(QPointF(middle, circle.top() + side * 0.45),
                     QPointF(middle, circle.bottom() - side * 0.22));
    painter.drawPoint(QPointF(middle, circle.top() + side * 0.27));
}

} // namespace orbiscribe
