// Maps the ten theme roles onto Qt's palette roles.
#include "foundation/ui/ThemePalette.h"

#include "foundation/Theme.h"
#include "foundation/ui/FocusMark.h"
#include "foundation/ui/QtColor.h"

#include <QApplication>
#include <QEvent>
#include <QIconEngine>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOption>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

#include <cmath>

namespace orbiscribe {

QColor composited(const QColor &top, const QColor &bottom)
{
    const double alpha = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * alpha + bottom.redF() * (1 - alpha)),
                            float(top.greenF() * alpha + bottom.greenF() * (1 - alpha)),
                            float(top.blueF() * alpha + bottom.blueF() * (1 - alpha)));
}

double relativeLuminance(const QColor &color)
{
    const auto linear = [](double component) {
        return component <= 0.04045 ? component / 12.92
                                    : std::pow((component + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) +
           0.0722 * linear(color.blueF());
}

double contrastRatio(const QColor &a, const QColor &b)
{
    const double first = relativeLuminance(a);
    const double second = relativeLuminance(b);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

QColor legibleFaded(const QColor &label, const QColor &background, double alpha)
{
    for (; alpha < 1.0; alpha += 0.05) {
        QColor faded = label;
        faded.setAlphaF(float(alpha * label.alphaF()));
        const QColor shown = composited(faded, background);
        if (contrastRatio(shown, background) >= legibleContrast)
            return shown;
    }
    return composited(label, background);
}

QColor legibleFill(const QColor &fill, const QColor &under, const QColor &text)
{
    const QColor shownText = composited(text, under);
    for (double alpha = fill.alphaF(); alpha > 0.0; alpha -= 0.05) {
        QColor thinned = fill;
        thinned.setAlphaF(float(alpha));
        const QColor shown = composited(thinned, under);
        if (contrastRatio(shownText, shown) >= legibleContrast)
            return shown;
    }
    return under;
}

QColor legibleSelection(const Theme &theme)
{
    const QColor background = toQColor(theme.background);
    return legibleFill(toQColor(theme.selected),
                       composited(toQColor(theme.cellColor), background),
                       composited(toQColor(theme.label), background));
}

QColor dimmedLabel(const QColor &label, const QColor &under, const QColor &alsoOn)
{
    // Disabled texts are still read (what a running series shoots): dimmed, not hidden.
    for (double alpha = 0.45; alpha < 1.0; alpha += 0.05) {
        QColor faded = label;
        faded.setAlphaF(float(alpha * label.alphaF()));
        const QColor shown = composited(faded, under);
        if (contrastRatio(shown, under) >= legibleContrast &&
            contrastRatio(shown, alsoOn) >= legibleContrast)
            return shown;
    }
    return composited(label, under);
}

QPalette paletteFor(const Theme &theme)
{
    const QColor background = toQColor(theme.background);
    const QColor cell = composited(toQColor(theme.cellColor), background);
    const QColor fill = composited(toQColor(theme.selected), cell);
    const QColor label = composited(toQColor(theme.label), background);
    const QColor accent = composited(toQColor(theme.button), background);
    // Fields lie on the cell colour, buttons and labels on the background.
    const QColor dimmed = dimmedLabel(label, background, cell);

    QPalette palette;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, background);
        palette.setColor(group, QPalette::WindowText, label);
        palette.setColor(group, QPalette::Base, cell);
        palette.setColor(group, QPalette::AlternateBase, fill);
        palette.setColor(group, QPalette::Text, label);
        palette.setColor(group, QPalette::PlaceholderText, legibleFaded(label, cell, 0.6));
        // Buttons lie on the background, as the program's own do: a lighter face would take
        // the red titles below what can be read.
        palette.setColor(group, QPalette::Button, background);
        palette.setColor(group, QPalette::ButtonText, accent);
        palette.setColor(group, QPalette::BrightText, label);
        // Accents: switched-on tracks, focus, the default button; what lies on them is dark.
        palette.setColor(group, QPalette::Highlight, accent);
        palette.setColor(group, QPalette::HighlightedText, background);
        palette.setColor(group, QPalette::Link, accent);
        palette.setColor(group, QPalette::LinkVisited, accent);
        palette.setColor(group, QPalette::ToolTipBase, cell);
        palette.setColor(group, QPalette::ToolTipText, label);
        palette.setColor(group, QPalette::Light, fill.lighter(130));
        palette.setColor(group, QPalette::Midlight, fill);
        palette.setColor(group, QPalette::Mid, composited(toQColor(theme.progressTrackColor), cell));
        palette.setColor(group, QPalette::Dark, background.lighter(60));
        palette.setColor(group, QPalette::Shadow, Qt::black);
    }
    palette.setColor(QPalette::Disabled, QPalette::Window, background);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, dimmed);
    palette.setColor(QPalette::Disabled, QPalette::Text, dimmed);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, dimmed);
    palette.setColor(QPalette::Disabled, QPalette::PlaceholderText, dimmed);
    palette.setColor(QPalette::Disabled, QPalette::Base, cell);
    palette.setColor(QPalette::Disabled, QPalette::Button, background);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, fill);
    palette.setColor(QPalette::Disabled, QPalette::HighlightedText, dimmed);
    palette.setColor(QPalette::Disabled, QPalette::Mid, fill);
    palette.setColor(QPalette::Disabled, QPalette::BrightText, dimmed);
    palette.setColor(QPalette::Disabled, QPalette::Light, fill);
    palette.setColor(QPalette::Disabled, QPalette::Midlight, fill);
    palette.setColor(QPalette::Disabled, QPalette::Dark, background.lighter(60));
    palette.setColor(QPalette::Disabled, QPalette::Shadow, Qt::black);
    palette.setColor(QPalette::Disabled, QPalette::AlternateBase, fill);
    palette.setColor(QPalette::Disabled, QPalette::ToolTipBase, cell);
    palette.setColor(QPalette::Disabled, QPalette::ToolTipText, dimmed);
    palette.setColor(QPalette::Disabled, QPalette::Link, dimmed);
    return palette;
}

/// A stock icon's image in two colours: each pixel's brightness, as a share of the icon's
/// brightest, picks its colour between `dark` and `bright`; its alpha is kept.
static QImage inThemeColours(const QImage &stock, const QColor &dark, const QColor &bright)
{
    QImage image = stock.convertToFormat(QImage::Format_ARGB32);
    int brightest = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(line[x]) > 0)
                brightest = std::max(brightest, qGray(line[x]));
    }
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // An icon all of one dark shade is a silhouette: it takes the bright colour whole.
            const double t = brightest == 0 ? 1.0 : double(qGray(line[x])) / brightest;
            const auto mix = [t](int from, int to) {
                return int(std::lround(from + (to - from) * t));
            };
            line[x] = qRgba(mix(dark.red(), bright.red()), mix(dark.green(), bright.green()),
                            mix(dark.blue(), bright.blue()), qAlpha(line[x]));
        }
    }
    image.setDevicePixelRatio(stock.devicePixelRatio());
    return image;
}

namespace {

/// The image of a stock icon in the theme's colours: its bright parts in the button colour, its
/// dark parts in the background's. The colours are read from the application's palette each time
/// the icon is drawn, so an icon made before a change of theme follows it.
QPixmap themedPixmap(const QPixmap &stock, QIcon::Mode mode)
{
    if (stock.isNull())
        return stock;
    const QPalette palette = QApplication::palette();
    const QPalette::ColorGroup group =
        mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active;
    return QPixmap::fromImage(inThemeColours(stock.toImage(),
                                             palette.color(group, QPalette::Window),
                                             palette.color(group, QPalette::ButtonText)));
}

/// A stock icon (a message box's triangle, a file dialog's folder), drawn in the theme's colours.
class ThemedIconEngine final : public QIconEngine
{
public:
    explicit ThemedIconEngine(QIcon stock)
        : stock_(std::move(stock))
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap shown = pixmap(rect.size() * ratio, mode, state);
        shown.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect, shown);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return themedPixmap(stock_.pixmap(size, 1.0, mode, state), mode);
    }

    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return stock_.actualSize(size, mode, state);
    }

    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return stock_.availableSizes(mode, state);
    }

    bool isNull() override { return stock_.isNull(); }
    QIconEngine *clone() const override { return new ThemedIconEngine(stock_); }

private:
    QIcon stock_;
};

/// Qt's own style, which paints from the palette (a desktop's style may not), with menus
/// framed in the theme's button colour: a menu opened over the sidebar, both dark, would
/// otherwise have no edge. Its stock icons take the theme's colours (a yellow warning triangle
/// would glare at night). Its checked buttons and its focus ring are its own too: Fusion
/// shows a checked button a shade darker than its face, and the face is the background (black
/// in a night theme, where darker is the same black), and draws no focus on flat buttons.
class ThemedStyle final : public QProxyStyle
{
public:
    ThemedStyle()
        : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
    {
    }

    void setMenuFrame(const QColor &color) { menuFrame_ = color; }
    void setCheckedFill(const QColor &color) { checkedFill_ = color; }

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        if (element == PE_FrameMenu && menuFrame_.isValid()) {
            painter->save();
            painter->setPen(menuFrame_);
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
            painter->restore();
            return;
        }
        if ((element == PE_PanelButtonTool || element == PE_PanelButtonCommand) &&
            (option->state & State_On) && checkedFill_.isValid()) {
            drawChecked(*option, *painter);
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        if (element == CE_FocusFrame) {
            drawFocusRing(*option, *painter);
            return;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

    int pixelMetric(PixelMetric metric, const QStyleOption *option,
                    const QWidget *widget) const override
    {
        if (metric == PM_FocusFrameHMargin || metric == PM_FocusFrameVMargin)
            return focusRingWidth;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

    QIcon standardIcon(StandardPixmap icon, const QStyleOption *option,
                       const QWidget *widget) const override
    {
        const QIcon stock = QProxyStyle::standardIcon(icon, option, widget);
        return stock.isNull() ? stock : QIcon(new ThemedIconEngine(stock));
    }

    QPixmap standardPixmap(StandardPixmap icon, const QStyleOption *option,
                           const QWidget *widget) const override
    {
        return themedPixmap(QProxyStyle::standardPixmap(icon, option, widget), QIcon::Normal);
    }

    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        // Above its control, so that a control that paints its whole face still shows it.
        if (hint == SH_FocusFrame_AboveWidget)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

private:
    static constexpr int focusRingWidth = 2;

    /// The chosen one of a row of buttons (a segment of a switch, a pressed-in tool): the
    /// selection fill under a hairline in the button colour, which shows the choice where the
    /// fill is close to the background.
    void drawChecked(const QStyleOption &option, QPainter &painter) const
    {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(checkedFill_);
        painter.setPen(QPen(option.palette.color(QPalette::ButtonText), 1));
        painter.drawRoundedRect(QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        painter.restore();
    }

    /// The ring lies in the frame's margin around the control, in the highlight colour.
    void drawFocusRing(const QStyleOption &option, QPainter &painter) const
    {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(option.palette.color(QPalette::Highlight), focusRingWidth));
        painter.setBrush(Qt::NoBrush);
        const double inset = focusRingWidth / 2.0;
        painter.drawRoundedRect(QRectF(option.rect).adjusted(inset, inset, -inset, -inset), 5, 5);
        painter.restore();
    }

    QColor menuFrame_;
    QColor checkedFill_;
};

} // namespace

void applyApplicationTheme(const Theme &theme)
{
    auto *style = dynamic_cast<ThemedStyle *>(QApplication::style());
    if (!style) {
        style = new ThemedStyle;
        QApplication::setStyle(style);
    }
    style->setMenuFrame(composited(toQColor(theme.button), toQColor(theme.background)));
    // A checked button's title, in the button colour, stays legible on its fill.
    style->setCheckedFill(legibleFill(toQColor(theme.selected), toQColor(theme.background),
                                      composited(toQColor(theme.button), toQColor(theme.background))));
    markKeyboardFocus();
    const QPalette palette = paletteFor(theme);
    QApplication::setPalette(palette);
    // A desktop theme may give classes palettes of their own (menus, lists, fields, message
    // boxes), which the application's palette does not replace: each is set here. Where a
    // choice or a text is selected (lists, menus, pop-ups, fields), the selection is the
    // theme's selected colour under the label, so that the chosen entry reads like the rest.
    QPalette selecting = palette;
    const QColor background = toQColor(theme.background);
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        selecting.setColor(group, QPalette::Highlight, legibleSelection(theme));
        selecting.setColor(group, QPalette::HighlightedText,
                           composited(toQColor(theme.label), background));
    }
    for (const char *className : {"QAbstractButton", "QToolButton", "QCheckBox", "QRadioButton",
                                  "QMessageBoxLabel", "QTabBar", "QLabel", "QGroupBox",
                                  "QProgressBar"})
        QApplication::setPalette(palette, className);
    // Handles are drawn in the button colour: a shade lighter than the background, to be found.
    QPalette handles = palette;
    const QColor cell = composited(toQColor(theme.cellColor), background);
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        handles.setColor(group, QPalette::Button, composited(toQColor(theme.selected), cell));
    for (const char *className : {"QScrollBar", "QSlider"})
        QApplication::setPalette(handles, className);
    // Qt passes a new application palette on to the widgets that exist only once its event loop
    // runs; the window is built, and the theme first applied, before that.
    QEvent change(QEvent::ApplicationPaletteChange);
    for (QWidget *widget : QApplication::allWidgets())
        QCoreApplication::sendEvent(widget, &change);
    for (const char *className : {"QAbstractItemView", "QHeaderView", "QMenu", "QMenuBar",
                                  "QTextEdit", "QTextControl", "QPlainTextEdit", "QLineEdit",
                                  "QComboBox"})
        QApplication::setPalette(selecting, className);
}

} // namespace orbiscribe
