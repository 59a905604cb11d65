// Our own particle emitter: cells born along the top edge, moved and spun on a frame timer.
#include "foundation/ui/ConfettiView.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

#include <cmath>
#include <numbers>

namespace orbiscribe {

namespace {

// The side of the square image each shape particle is drawn in.
constexpr double shapeSide = 12.0;
constexpr double textPointSize = 16.0;

/// Cubic Bézier timing curve through (0, 0), (x1, y1), (x2, y2), (1, 1).
double bezierTiming(double progress, double x1, double y1, double x2, double y2)
{
    // One coordinate of the cubic Bézier at parameter s, with its end values fixed at 0 and 1.
    const auto at = [](double s, double p1, double p2) {
        const double inverse = 1 - s;
        return 3 * inverse * inverse * s * p1 + 3 * inverse * s * s * p2 + s * s * s;
    };
    double low = 0;
    double high = 1;
    // Bisects for the s whose x equals progress, which needs x to rise with s (true with control x
    // values in [0, 1]); 40 halvings narrow s to 2^-40, and y is then read at that s.
    for (int step = 0; step < 40; ++step) {
        const double middle = (low + high) / 2;
        if (at(middle, x1, x2) < progress)
            low = middle;
        else
            high = middle;
    }
    return at((low + high) / 2, y1, y2);
}

double easeIn(double progress)
{
    return bezierTiming(progress, 0.42, 0.0, 1.0, 1.0);
}

double easeOut(double progress)
{
    return bezierTiming(progress, 0.0, 0.0, 0.58, 1.0);
}

/// The keyframes 1, 0, 0 at key times 0, 0.5, 1.
double birthRateKeyframes(double progress)
{
    // Full rate at the start, falling linearly to nothing by the half-way key time; for example
    // 0.25 gives 0.5 and any value from 0.5 on gives 0.
    return progress < 0.5 ? 1.0 - 2.0 * progress : 0.0;
}

QImage tinted(const QImage &source, const QColor &color)
{
    // In premultiplied form every channel, alpha included, is scaled by the tint over 255, so
    // colour stays consistent with alpha; a white opaque pixel tinted (255, 0, 0, 128) becomes
    // (255, 0, 0, 128).
    QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = row[x];
            row[x] = qRgba(qRed(pixel) * color.red() / 255, qGreen(pixel) * color.green() / 255,
                           qBlue(pixel) * color.blue() / 255, qAlpha(pixel) * color.alpha() / 255);
        }
    }
    return image;
}

QImage textImage(const QString &text)
{
    QFont font;
    // textPointSize is applied as a pixel size.
    font.setPixelSize(int(textPointSize));
    const QFontMetrics metrics(font);
    // At least 1 by 1, so empty text still gives an image rather than a null one that paintEvent
    // would skip.
    const QSize size = metrics.size(Qt::TextSingleLine, text).expandedTo(QSize(1, 1));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(QPoint(0, 0), size), Qt::AlignLeft | Qt::AlignTop, text);
    return image;
}

// Position in widget coordinates, velocity in points per second, angle in radians, and cell an
// index into its layer's cells.
struct Particle
{
    QPointF position;
    QPointF velocity;
    double angle = 0;
    double spin = 0;
    double scale = 1;
    double age = 0;
    std::size_t cell = 0;
};

} // namespace

// One per emit_ call; pendingBirths holds each cell's fractional births carried between ticks, an
// empty animationDuration means endless emission, and fadeElapsed is set once fading has begun.
struct ConfettiView::Layer
{
    std::vector<EmitterCell> cells;
    std::vector<double> pendingBirths;
    std::vector<Particle> particles;
    std::optional<double> animationDuration;
    double elapsed = 0;
    double birthRate = 1;
    double opacity = 1;
    std::optional<double> fadeElapsed;
    bool removed = false;
};

QPainterPath ConfettiView::Shape::path(const QRectF &rect) const
{
    QPainterPath outline;
    outline.setFillRule(Qt::WindingFill);
    switch (kind_) {
    case Kind::custom:
        outline = customPath_;
        // Assigning the custom path replaces the outline's fill rule, so winding is set again;
        // this path ignores rect and is used in the 12 by 12 image's own coordinates.
        outline.setFillRule(Qt::WindingFill);
        break;
    case Kind::circle:
        outline.addEllipse(rect);
        break;
    case Kind::triangle:
        outline.moveTo(rect.center().x(), rect.top());
        outline.lineTo(rect.bottomRight());
        outline.lineTo(rect.bottomLeft());
        outline.closeSubpath();
        break;
    case Kind::square:
        outline.addRect(rect);
        break;
    }
    return outline;
}

QImage ConfettiView::Shape::image(const QColor &fill) const
{
    QImage image{int(shapeSide), int(shapeSide), QImage::Format_ARGB32_Premultiplied};
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path(QRectF(0, 0, shapeSide, shapeSide)), fill);
    return image;
}

ConfettiView::ConfettiView(TimerFactory timerFactory, QWidget *parent, std::uint32_t seed)
    : QWidget(parent)
    , timerFactory_(std::move(timerFactory))
    , random_(seed)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    // Covers the parent now; event() refits it on each later reparent.
    if (parent)
        setGeometry(parent->rect());
}

ConfettiView::~ConfettiView()
{
    // The timer's callback captures this, so it is stopped before the view goes.
    if (timer_)
        timer_->invalidate();
}

ConfettiView::EmitterCell ConfettiView::makeEmitterCell(const Content &content)
{
    EmitterCell cell;
    cell.birthRate = 50;
    cell.lifetime = 10;
    // 50 births a second times 10 seconds gives 500 points a second; spreads below halve each
    // range on each side, so speeds run from 250 to 750, directions from pi minus pi/8 to pi plus
    // pi/8, spin within ±8pi a second and scale from 0.5 to 1.
    cell.velocity = cell.birthRate * cell.lifetime;
    cell.velocityRange = cell.velocity / 2;
    cell.emissionLongitude = std::numbers::pi;
    cell.emissionRange = std::numbers::pi / 4;
    cell.spinRange = 8 * std::numbers::pi;
    cell.scaleRange = 0.25f;
    cell.scale = 1 - cell.scaleRange;
    if (const auto *shape = std::get_if<ShapeContent>(&content)) {
        cell.contents = shape->shape.image(shape->color);
    } else if (const auto *image = std::get_if<ImageContent>(&content)) {
        // An image is tinted only when a colour is given; otherwise it is used as it is.
        cell.contents = image->color ? tinted(image->image, *image->color) : image->image;
    } else if (const auto *text = std::get_if<TextContent>(&content)) {
        cell.contents = textImage(text->text);
    }
    return cell;
}

void ConfettiView::emit_(const std::vector<Content> &contents, double seconds)
{
    auto layer = std::make_unique<Layer>();
    for (const Content &content : contents)
        layer->cells.push_back(makeEmitterCell(content));
    // Every cell starts with no births owed; at 50 a second and a 1/60 step, 0.83 accrues per
    // tick, so each cell's first particle appears on the second tick.
    layer->pendingBirths.assign(layer->cells.size(), 0.0);
    // An infinite or NaN duration leaves the layer unanimated at full rate; a negative one becomes
    // 0, which fades it on the first tick.
    if (std::isfinite(seconds))
        layer->animationDuration = std::max(seconds, 0.0);
    layers_.push_back(std::move(layer));
    startTimerIfNeeded();
    update();
}

std::size_t ConfettiView::cellCount(std::size_t emitter) const
{
    // at() throws std::out_of_range for an emitter index past the end.
    return layers_.at(emitter)->cells.size();
}

double ConfettiView::birthRate(std::size_t emitter) const
{
    return layers_.at(emitter)->birthRate;
}

bool ConfettiView::isFading(std::size_t emitter) const
{
    return layers_.at(emitter)->fadeElapsed.has_value();
}

std::size_t ConfettiView::particleCount() const
{
    std::size_t count = 0;
    for (const auto &layer : layers_)
        count += layer->particles.size();
    return count;
}

void ConfettiView::startTimerIfNeeded()
{
    // Without a factory no timer runs, so nothing moves or fades.
    if (timer_ || !timerFactory_)
        return;
    timer_ = timerFactory_(frameInterval, /*repeats=*/true, [this] { tick(); });
}

void ConfettiView::tick()
{
    // Each tick advances a fixed 1/60 second rather than measured time, so late timer firings slow
    // the animation.
    const double step = frameInterval;
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const auto spread = [&](double range) { return (unit(random_) - 0.5) * range; };
    std::vector<Layer *> completed;
    for (const auto &layer : layers_) {
        layer->elapsed += step;
        if (layer->animationDuration && !layer->fadeElapsed) {
            const double duration = *layer->animationDuration;
            const double progress = duration > 0 ? std::min(layer->elapsed / duration, 1.0) : 1.0;
            // The multiplier follows the eased progress through the keyframes; with duration 2 and
            // elapsed 1, progress 0.5 eases to about 0.316 and the rate to about 0.37.
            layer->birthRate = birthRateKeyframes(easeIn(progress));
            // The small margin absorbs rounding in the summed 1/60 steps, so a one-second emitter
            // completes on its 60th tick, not its 61st.
            if (layer->elapsed + 1e-9 >= duration)
                completed.push_back(layer.get());
        }
        for (Particle &particle : layer->particles) {
            particle.position += particle.velocity * step;
            particle.angle += particle.spin * step;
            particle.age += step;
        }
        // Particles leave once they reach their cell's lifetime, 10 seconds for every made cell.
        std::erase_if(layer->particles, [&layer](const Particle &particle) {
            return particle.age >= layer->cells[particle.cell].lifetime;
        });
        // A fading layer keeps moving its particles but births none; opacity falls along ease-out
        // over fadeDuration, and the layer is marked for removal at the end.
        if (layer->fadeElapsed) {
            *layer->fadeElapsed += step;
            layer->opacity = 1.0 - easeOut(std::min(*layer->fadeElapsed / fadeDuration, 1.0));
            layer->removed = *layer->fadeElapsed + 1e-9 >= fadeDuration;
            continue;
        }
        for (std::size_t index = 0; index < layer->cells.size(); ++index) {
            const EmitterCell &cell = layer->cells[index];
            // Births owed accrue fractionally, and the loop below emits one particle per whole
            // unit, so the average rate is the cell's rate times the layer's multiplier.
            layer->pendingBirths[index] += cell.birthRate * layer->birthRate * step;
            for (; layer->pendingBirths[index] >= 1.0; layer->pendingBirths[index] -= 1.0) {
                const double angle = cell.emissionLongitude + spread(cell.emissionRange);
                const double speed = cell.velocity + spread(2 * cell.velocityRange);
                // A longitude of pi points into the view, away from the top edge.
                Particle particle;
                // Born at a random point along the top edge.
                particle.position = QPointF(unit(random_) * width(), 0.0);
                // Angle 0 points up and pi straight down, since widget y grows downward.
                particle.velocity = QPointF(std::sin(angle), -std::cos(angle)) * speed;
                particle.spin = spread(2 * cell.spinRange);
                particle.scale = cell.scale + spread(2 * cell.scaleRange);
                particle.cell = index;
                layer->particles.push_back(particle);
            }
        }
    }
    // Fading starts after the loop, so its first step comes on the next tick; fadeOut hides and
    // detaches the whole view, not only this layer.
    for (Layer *layer : completed)
        fadeOut(*layer);
    // Layers whose fade has finished are dropped here, the only place layers_ shrinks.
    std::erase_if(layers_, [](const auto &layer) { return layer->removed; });
    update();
    if (!layers_.empty())
        return;
    // With no emitters left the timer stops and is reset, so a later emit_ starts a fresh one.
    timer_->invalidate();
    timer_.reset();
    // fadeOut detached the view, so nothing owns it and it frees itself; a view that still has a
    // parent is left to that parent.
    if (!parentWidget())
        deleteLater();
}

void ConfettiView::fadeOut(Layer &layer)
{
    layer.fadeElapsed = 0.0;
    layer.birthRate = 0.0;
    hide();
    setParent(nullptr);
}

bool ConfettiView::event(QEvent *event)
{
    // Reparenting to null also sends ParentChange; parentWidget() is then null, so only a real new
    // parent is refitted.
    if (event->type() == QEvent::ParentChange && parentWidget()) {
        setGeometry(parentWidget()->rect());
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    return QWidget::event(event);
}

void ConfettiView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const auto &layer : layers_) {
        // A layer's opacity applies to every one of its particles.
        painter.setOpacity(layer->opacity);
        for (const Particle &particle : layer->particles) {
            const QImage &image = layer->cells[particle.cell].contents;
            // A cell with a null image, such as one made from an empty ImageContent, draws
            // nothing.
            if (image.isNull())
                continue;
            painter.save();
            painter.translate(particle.position);
            // Particle angles are radians; QPainter rotates in degrees.
            painter.rotate(qRadiansToDegrees(particle.angle));
            painter.scale(particle.scale, particle.scale);
            // Drawn centred on the particle's position, so rotation and scaling pivot on its
            // centre.
            painter.drawImage(QPointF(-image.width() / 2.0, -image.height() / 2.0), image);
            painter.restore();
        }
    }
}

} // namespace orbiscribe
