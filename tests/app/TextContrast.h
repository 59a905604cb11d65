// Finds the texts of a window that cannot be read: each visible text's colour against what it is
// painted on, measured in the window as it is drawn.
#pragma once

#include <QString>

#include <string>
#include <vector>

class QWidget;

namespace orbiscribe::test {

/// One text that fails the contrast rule, described for a failure message.
struct IllegibleText
{
    QString text;
    QString widget;
    double contrast = 1;
    QString textColor;
    QString backgroundColor;
};

/// Draws `window` (a top-level widget) and checks every visible, enabled text in it: labels,
/// buttons, fields and their placeholders, combo boxes, list rows, text pages, menus and tabs.
/// A text's background is the colour most of its area is painted in; its colour is the one,
/// among those its glyphs are drawn in, that stands out most from it. Texts of disabled controls
/// are checked only with `disabledToo`: what a running series locks is still read.
std::vector<IllegibleText> illegibleTexts(QWidget &window, bool disabledToo = false);

/// How many texts `illegibleTexts` looked at in its last call, so that a check that finds
/// nothing to measure does not pass unnoticed.
int textsMeasuredLastTime();

std::string describe(const std::vector<IllegibleText> &texts);

} // namespace orbiscribe::test
