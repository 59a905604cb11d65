// Maps the ten theme roles onto Qt's palette roles.
#include "foundation/ui/ThemePalette.h"

#include "foundation/Theme.h"
#include "foundation/ui/QtColor.h"

namespace orbiscribe {

static QColor over(const QColor &top, const QColor &bottom)
{
    const double alpha = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * alpha + bottom.redF() * (1 - alpha)),
                            float(top.greenF() * alpha + bottom.greenF() * (1 - alpha)),
                            float(top.blueF() * alpha + bottom.blueF() * (1 - alpha)));
}

QPalette paletteFor(const Theme &theme)
{
    const QColor background = toQColor(theme.background);
    const QColor cell = over(toQColor(theme.cellColor), background);
    const QColor fill = over(toQColor(theme.selected), cell);
    const QColor label = toQColor(theme.label);
    const QColor accent = toQColor(theme.button);
    QColor dimmedLabel = label;
    dimmedLabel.setAlphaF(0.45f);

    QPalette palette;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, background);
        palette.setColor(group, QPalette::WindowText, label);
        palette.setColor(group, QPalette::Base, cell);
        palette.setColor(group, QPalette::AlternateBase, fill);
        palette.setColor(group, QPalette::Text, label);
        palette.setColor(group, QPalette::PlaceholderText, dimmedLabel);
        palette.setColor(group, QPalette::Button, cell);
        palette.setColor(group, QPalette::ButtonText, accent);
        palette.setColor(group, QPalette::BrightText, label);
        palette.setColor(group, QPalette::Highlight, accent);
        palette.setColor(group, QPalette::HighlightedText, label);
        palette.setColor(group, QPalette::Link, accent);
        palette.setColor(group, QPalette::ToolTipBase, cell);
        palette.setColor(group, QPalette::ToolTipText, label);
        palette.setColor(group, QPalette::Light, fill.lighter(130));
        palette.setColor(group, QPalette::Midlight, fill);
        palette.setColor(group, QPalette::Mid, over(toQColor(theme.progressTrackColor), cell));
        palette.setColor(group, QPalette::Dark, background.lighter(60));
        palette.setColor(group, QPalette::Shadow, Qt::black);
    }
    palette.setColor(QPalette::Disabled, QPalette::Window, background);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, dimmedLabel);
    palette.setColor(QPalette::Disabled, QPalette::Text, dimmedLabel);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, dimmedLabel);
    palette.setColor(QPalette::Disabled, QPalette::Base, cell);
    palette.setColor(QPalette::Disabled, QPalette::Button, cell);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, fill);
    palette.setColor(QPalette::Disabled, QPalette::Mid, fill);
    palette.setColor(QPalette::Disabled, QPalette::BrightText, dimmedLabel);
    return palette;
}

} // namespace orbiscribe
