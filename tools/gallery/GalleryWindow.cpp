// Paints the gallery's window frame and grouped sections.
#include "GalleryWindow.h"

#include "foundation/Theme.h"
#include "foundation/ui/QtColor.h"
#include "foundation/ui/TextStyles.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace orbiscribe {

// Also the layout's top margin, so the content begins just below the painted header.
static constexpr int headerHeight = 46;
static constexpr double windowRadius = 10;

GalleryWindow::GalleryWindow(const QString &title, const Theme &theme, QWidget *parent)
    : QWidget(parent)
    , title_(title)
    , headerColor_(toQColor(theme.cellColor))
    , borderColor_(QColor(255, 255, 255, 28))
    , backgroundColor_(toQColor(theme.background))
    , titleColor_(toQColor(theme.label))
    , content_(new QWidget(this))
    , contentLayout_(new QVBoxLayout(content_))
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto *outer = new QVBoxLayout(this);
    // The 1-pixel side and bottom margins keep the border stroke visible around the content; the
    // top margin reserves the header.
    outer->setContentsMargins(1, headerHeight, 1, 1);
    outer->addWidget(content_);
    contentLayout_->setContentsMargins(24, 20, 24, 24);
    contentLayout_->setSpacing(18);
}

void GalleryWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts 1-pixel strokes on pixel centres, so they are drawn crisp.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath window;
    window.addRoundedRect(frame, windowRadius, windowRadius);
    painter.fillPath(window, backgroundColor_);

    QPainterPath header;
    // The rounded rect runs 12 past the header and is clipped back to it, so only the top corners
    // round. Worked numbers: it is 58 tall and clipped at 46, which cuts away the lower 10-pixel
    // corners lying between 48 and 58.
    header.addRoundedRect(QRectF(frame.left(), frame.top(), frame.width(), headerHeight + 12),
                          windowRadius, windowRadius);
    QPainterPath headerClip;
    headerClip.addRect(QRectF(frame.left(), frame.top(), frame.width(), headerHeight));
    painter.fillPath(header.intersected(headerClip), headerColor_);
    painter.setPen(QPen(QColor(255, 255, 255, 18), 1));
    // At y 45.5 the divider covers pixel row 45, the last row of the header.
    painter.drawLine(QPointF(frame.left(), headerHeight - 0.5),
                     QPointF(frame.right(), headerHeight - 0.5));

    painter.setPen(titleColor_);
    painter.setFont(preferredFont(TextStyle::headline));
    painter.drawText(QRectF(0, 0, width(), headerHeight), Qt::AlignCenter, title_);

    // The close button, as dark desktops draw it: a round grey plate with a cross.
    const QPointF centre(width() - 26, headerHeight / 2.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 26));
    painter.drawEllipse(centre, 11, 11);
    painter.setPen(QPen(titleColor_, 1.6, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(centre + QPointF(-4, -4), centre + QPointF(4, 4));
    painter.drawLine(centre + QPointF(-4, 4), centre + QPointF(4, -4));

    // The border is stroked last so it lies over the background and header fills.
    painter.setPen(QPen(borderColor_, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(window);
}

// The card has no parent yet; adding it to the section's layout below reparents it.
GallerySection::GallerySection(const QString &caption, const Theme &theme, QWidget *parent)
    : QWidget(parent)
    , cardColor_(toQColor(theme.cellColor))
    , separatorColor_(toQColor(theme.separator))
    , card_(new QWidget)
    , rows_(new QVBoxLayout(card_))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // With an empty caption no label is made and the card is the only child.
    if (!caption.isEmpty()) {
        auto *captionLabel = new QLabel(caption.toUpper());
        QFont font = preferredFont(TextStyle::callout);
        font.setLetterSpacing(QFont::PercentageSpacing, 106);
        font.setWeight(QFont::DemiBold);
        captionLabel->setFont(font);
        QPalette palette = captionLabel->palette();
        QColor dimmed = toQColor(theme.label);
        dimmed.setAlphaF(0.55f);
        palette.setColor(QPalette::WindowText, dimmed);
        captionLabel->setPalette(palette);
        captionLabel->setContentsMargins(14, 0, 0, 0);
        layout->addWidget(captionLabel);
    }
    layout->addWidget(card_);
    rows_->setContentsMargins(16, 2, 16, 2);
    rows_->setSpacing(0);
}

void GallerySection::addRow(QWidget *row)
{
    // Each row is wrapped in a holder with 11 pixels of padding above and below. The holder is
    // recorded so paintEvent can draw separators.
    auto *holder = new QWidget;
    auto *holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 11, 0, 11);
    holderLayout->addWidget(row);
    rows_->addWidget(holder);
    rowWidgets_.push_back(holder);
}

void GallerySection::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(cardColor_);
    // The card's fill is painted on the section from the card's geometry, behind the rows.
    painter.drawRoundedRect(QRectF(card_->geometry()), 10, 10);
    painter.setPen(QPen(separatorColor_, 1));
    // Index 1 onwards draws a line above every row but the first. Holder geometry is in card
    // coordinates, so it is moved by the card's position. The line ends 16 past the row's right
    // edge, matching the card's right margin, so it reaches the card edge while staying indented
    // on the left.
    for (std::size_t index = 1; index < rowWidgets_.size(); ++index) {
        const QRect row = rowWidgets_[index]->geometry().translated(card_->pos());
        painter.drawLine(QPointF(row.left() + 0.5, row.top() + 0.5),
                         QPointF(row.right() + 16.5, row.top() + 0.5));
    }
}

} // namespace orbiscribe
