// A transparent overlay that throws confetti from its top edge and then takes itself away.
#pragma once

#include "platform/dispatch/AppleTimer.h"

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QWidget>

#include <memory>
#include <optional>
#include <random>
#include <variant>
#include <vector>

namespace orbiscribe {

/// Never takes input. Each `emit_` adds an emitter along the top edge; after its duration the
/// emitter fades for a second and the view leaves its superview (and is deleted once every
/// emitter has faded, as nobody holds it any more). Driven by the injected timer factory, on
/// the main thread.
class ConfettiView final : public QWidget
{
    Q_OBJECT

public:
    /// The outline of a shape particle within its 12 by 12 point square.
    class Shape
    {
    public:
        enum class Kind { custom, circle, triangle, square };

        static Shape custom(QPainterPath path) { return Shape(Kind::custom, std::move(path)); }
        static Shape circle() { return Shape(Kind::circle, {}); }
        static Shape triangle() { return Shape(Kind::triangle, {}); }
        static Shape square() { return Shape(Kind::square, {}); }

        Kind kind() const { return kind_; }
        QPainterPath path(const QRectF &rect) const;
        /// The shape filled with `fill` (non-zero winding) in a 12 by 12 point image.
        QImage image(const QColor &fill) const;

    private:
        Shape(Kind kind, QPainterPath path)
            : kind_(kind)
            , customPath_(std::move(path))
        {}

        Kind kind_;
        QPainterPath customPath_;
    };

    struct ShapeContent
    {
        Shape shape;
        QColor color;
    };
    struct ImageContent
    {
        QImage image;
        std::optional<QColor> color;
    };
    struct TextContent
    {
        QString text;
    };
    using Content = std::variant<ShapeContent, ImageContent, TextContent>;

    /// One emitter cell per content; the values every cell starts from.
    struct EmitterCell
    {
        float birthRate = 50;
        float lifetime = 10;
        float velocity = 0;
        float velocityRange = 0;
        double emissionLongitude = 0;
        double emissionRange = 0;
        double spinRange = 0;
        float scale = 1;
        float scaleRange = 0;
        QImage contents;
    };

    static constexpr double frameInterval = 1.0 / 60.0;
    static constexpr double fadeDuration = 1.0;

    explicit ConfettiView(TimerFactory timerFactory, QWidget *parent = nullptr,
                          std::uint32_t seed = std::random_device{}());
    ~ConfettiView() override;

    /// Emits the contents for `seconds`; a duration that is not finite emits for as long as
    /// the view exists. (Named with an underscore: `emit` is a keyword of Qt.)
    void emit_(const std::vector<Content> &contents, double seconds);

    static EmitterCell makeEmitterCell(const Content &content);

    /// Emitters still present (emitting or fading), oldest first.
    std::size_t emitterCount() const { return layers_.size(); }
    std::size_t cellCount(std::size_t emitter) const;
    /// The emitter's current birth-rate multiplier (1 while unanimated).
    double birthRate(std::size_t emitter) const;
    bool isFading(std::size_t emitter) const;
    std::size_t particleCount() const;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    struct Layer;

    void tick();
    void fadeOut(Layer &layer);
    void startTimerIfNeeded();

    TimerFactory timerFactory_;
    std::shared_ptr<AppleTimer> timer_;
    std::vector<std::unique_ptr<Layer>> layers_;
    std::mt19937 random_;
};

} // namespace orbiscribe
