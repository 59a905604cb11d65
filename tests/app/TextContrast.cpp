/*
 * Finds texts in a window whose colours do not stand apart enough to read. textRegions walks the
 * window and its child widgets and collects each shown text with its place in window coordinates.
 * illegibleTexts renders the window at twice its size and counts the colours inside each place. It
 * takes the commonest colour as the background and the colour with the highest contrast to it as
 * the text, and reports texts whose best contrast stays under legibleContrast.
 * textsMeasuredLastTime and describe then report on the last call and its findings.
 */
#include "TextContrast.h"

#include "foundation/ui/ThemePalette.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTextEdit>
#include <QToolButton>

#include <algorithm>
#include <unordered_map>

namespace orbiscribe::test {

namespace {

// Rendering at twice the logical size gives thin glyph strokes enough pixels to count.
constexpr int scale = 2;
// Glyph pixels of a text at twice the size: a colour drawn in fewer is an edge, not the text.
constexpr int minimumGlyphPixels = 6;

// Reset at the start of each illegibleTexts call and raised once per measured region, so a caller
// can tell that the check looked at any text at all.
int measured = 0;

struct Region
{
    QString text;
    QString widget;
    // Converted to image pixels by multiplying by scale, e.g. (10,5) 40x12 becomes (20,10) 80x24.
    QRect rect; // window coordinates
};

// Drops the '&' mnemonic markers and collapses runs of whitespace, so "&Save  all" is stored as
// "Save all", and a text of only markers or spaces counts as empty.
QString plain(QString text)
{
    text.remove(QLatin1Char('&'));
    return text.simplified();
}

// Gives the class name, plus "#name" when the widget has an object name, e.g. "QPushButton#save".
QString describeWidget(const QWidget &widget)
{
    QString name = QString::fromLatin1(widget.metaObject()->className());
    if (!widget.objectName().isEmpty())
        name += QLatin1Char('#') + widget.objectName();
    return name;
}

/// Where `widget` can be seen in its window, `inner` inset from its edges (past frames and
/// focus rings), limited to `area` (widget coordinates).
QRect visibleArea(const QWidget &widget, QRect area, int inner)
{
    // Insets all four sides, e.g. a 100x30 rect at 0,0 with inner 4 becomes 92x22 at 4,4, before
    // it is clipped to what is visible.
    area = area.adjusted(inner, inner, -inner, -inner);
    const QRect seen = widget.visibleRegion().boundingRect();
    area &= seen;
    if (area.isEmpty())
        return {};
    return QRect(widget.mapTo(widget.window(), area.topLeft()), area.size());
}

void addRegion(std::vector<Region> &regions, const QWidget &widget, const QString &text,
               const QRect &area, int inner = 0)
{
    const QString shown = plain(text);
    if (shown.isEmpty())
        return;
    const QRect rect = visibleArea(widget, area, inner);
    // Too thin an area holds too few pixels to tell a glyph from an edge.
    if (rect.width() < 4 || rect.height() < 4)
        return;
    regions.push_back({shown, describeWidget(widget), rect});
}

void itemRegions(std::vector<Region> &regions, QAbstractItemView &view, bool disabledToo)
{
    QAbstractItemModel *model = view.model();
    if (!model)
        return;
    QWidget *viewport = view.viewport();
    // Caps the work at 200 rows and 8 columns per view, so cells past those bounds are never
    // measured.
    const int rows = std::min(model->rowCount(view.rootIndex()), 200);
    const int columns = std::min(model->columnCount(view.rootIndex()), 8);
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column) {
            const QModelIndex index = model->index(row, column, view.rootIndex());
            // A cell that holds a widget is skipped here; that widget is measured in its own right
            // by textRegions.
            if (view.indexWidget(index))
                continue;
            const QString text = index.data(Qt::DisplayRole).toString();
            if (text.isEmpty() || (!disabledToo && !(model->flags(index) & Qt::ItemIsEnabled)))
                continue;
            // A row cut by the viewport's edge may show only its padding, no glyph of its text:
            // only rows in view whole are measured.
            const QRect cell = view.visualRect(index);
            if (cell.isEmpty() || !viewport->rect().contains(cell))
                continue;
            addRegion(regions, *viewport, text, cell, 1);
        }
}

std::vector<Region> textRegions(QWidget &window, bool disabledToo)
{
    std::vector<Region> regions;
    // The window itself is put first so its own text, e.g. a label used as a window, is measured
    // too.
    QList<QWidget *> widgets = window.findChildren<QWidget *>();
    widgets.prepend(&window);
    for (QWidget *widget : widgets) {
        // Children inside their own top-level windows, such as menus, belong to another render and
        // are left out.
        if (widget->window() != &window || !widget->isVisible() ||
            (!disabledToo && !widget->isEnabled()))
            continue;
        if (auto *label = qobject_cast<QLabel *>(widget)) {
            // A label showing a picture has no text pixels to measure, even if its text is set.
            if (label->pixmap().isNull() && !label->text().isEmpty())
                addRegion(regions, *label, label->text(), label->contentsRect());
        } else if (auto *field = qobject_cast<QLineEdit *>(widget)) {
            // A combo box's own field is measured as the combo box.
            if (!qobject_cast<QComboBox *>(field->parentWidget()))
                addRegion(regions, *field,
                          field->text().isEmpty() ? field->placeholderText() : field->text(),
                          field->rect(), 4);
        } else if (auto *combo = qobject_cast<QComboBox *>(widget)) {
            addRegion(regions, *combo, combo->currentText(), combo->rect(), 4);
        } else if (auto *tool = qobject_cast<QToolButton *>(widget)) {
            if (tool->toolButtonStyle() != Qt::ToolButtonIconOnly)
                addRegion(regions, *tool, tool->text(), tool->rect(), 2);
        } else if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
            addRegion(regions, *button, button->text(), button->rect(), 3);
        } else if (auto *text = qobject_cast<QTextEdit *>(widget)) {
            addRegion(regions, *text->viewport(), text->toPlainText(), text->viewport()->rect());
        } else if (auto *plainText = qobject_cast<QPlainTextEdit *>(widget)) {
            addRegion(regions, *plainText->viewport(), plainText->toPlainText(),
                      plainText->viewport()->rect());
        } else if (auto *tabs = qobject_cast<QTabBar *>(widget)) {
            for (int i = 0; i < tabs->count(); ++i)
                if (tabs->isTabEnabled(i))
                    addRegion(regions, *tabs, tabs->tabText(i), tabs->tabRect(i), 2);
        } else if (auto *menu = qobject_cast<QMenu *>(widget)) {
            for (QAction *action : menu->actions())
                if (action->isVisible() && (disabledToo || action->isEnabled()) &&
                    !action->isSeparator())
                    addRegion(regions, *menu, action->text(), menu->actionGeometry(action), 1);
        } else if (auto *menuBar = qobject_cast<QMenuBar *>(widget)) {
            for (QAction *action : menuBar->actions())
                if (action->isVisible())
                    addRegion(regions, *menuBar, action->text(), menuBar->actionGeometry(action),
                              1);
        }
        // Kept outside the if-chain so that any item view is measured by its cells; headers are
        // excluded.
        if (auto *view = qobject_cast<QAbstractItemView *>(widget);
            view && !qobject_cast<QHeaderView *>(view))
            itemRegions(regions, *view, disabledToo);
    }
    return regions;
}

QString hex(QRgb rgb)
{
    return QColor(rgb).name();
}

} // namespace

std::vector<IllegibleText> illegibleTexts(QWidget &window, bool disabledToo)
{
    QImage image(window.size() * scale, QImage::Format_RGB32);
    // With the device pixel ratio set, render draws in logical coordinates while filling every
    // pixel of the doubled image.
    image.setDevicePixelRatio(scale);
    // Whatever the window leaves unpainted shows as magenta, which no text reads well on.
    image.fill(QColor(255, 0, 255));
    window.render(&image);

    std::vector<IllegibleText> illegible;
    measured = 0;
    for (const Region &region : textRegions(window, disabledToo)) {
        const QRect pixels(region.rect.topLeft() * scale, region.rect.size() * scale);
        const QRect inside = pixels & image.rect();
        if (inside.isEmpty())
            continue;
        std::unordered_map<QRgb, int> counts;
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            // The alpha byte is masked off so that colours equal in RGB count together.
            const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = inside.left(); x <= inside.right(); ++x)
                ++counts[line[x] & 0xffffff];
        }
        // The commonest colour in the area is taken as its background; text covers fewer pixels
        // than what surrounds it.
        const auto background =
            std::ranges::max_element(counts, {}, [](const auto &entry) { return entry.second; })
                ->first;
        QRgb text = background;
        double contrast = 1;
        // A colour counted fewer than minimumGlyphPixels times is treated as an antialiased edge.
        // If no other colour qualifies, contrast stays 1 and the region is reported with text and
        // background the same.
        for (const auto &[colour, count] : counts) {
            if (count < minimumGlyphPixels || colour == background)
                continue;
            const double ratio = contrastRatio(QColor(colour), QColor(background));
            if (ratio > contrast) {
                contrast = ratio;
                text = colour;
            }
        }
        // Counted whether or not the region passes; regions clipped wholly outside the image are
        // not counted.
        ++measured;
        if (contrast < legibleContrast)
            illegible.push_back({region.text, region.widget, contrast, hex(text), hex(background)});
    }
    return illegible;
}

int textsMeasuredLastTime()
{
    return measured;
}

// One line per text, its text cut to 60 characters and its contrast to two decimals, e.g. "
// "Save" (QPushButton#save): 2.31:1, #777777 on #888888".
std::string describe(const std::vector<IllegibleText> &texts)
{
    std::string out;
    for (const IllegibleText &text : texts)
        out += "  \"" + text.text.left(60).toStdString() + "\" (" + text.widget.toStdString() +
               "): " + QString::number(text.contrast, 'f', 2).toStdString() + ":1, " +
               text.textColor.toStdString() + " on " + text.backgroundColor.toStdString() + "\n";
    return out;
}

} // namespace orbiscribe::test
