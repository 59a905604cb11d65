// The highlight and colours that the program's list widgets share.
#include "foundation/ui/ListHighlight.h"

#include "foundation/Theme.h"
#include "foundation/ui/QtColor.h"
#include "foundation/ui/ThemePalette.h"

#include <QListWidget>

namespace orbiscribe {

// Only the first selected item counts, which is the one highlighted row in a SingleSelection list;
// the result is nullopt when nothing is selected, never a negative row.
std::optional<int> highlightedRow(const QListWidget &list)
{
    const QList<QListWidgetItem *> selected = list.selectedItems();
    if (selected.isEmpty())
        return std::nullopt;
    return list.row(selected.front());
}

void highlightRow(QListWidget &list, int row)
{
    // Clearing first leaves exactly one selected row, even in lists that allow several.
    list.clearSelection();
    QListWidgetItem *item = list.item(row);
    list.setCurrentItem(item);
    item->setSelected(true);
    list.scrollToItem(item, QAbstractItemView::PositionAtCenter);
}

void applyListTheme(QWidget &owner, QListWidget &list, const Theme &theme)
{
    // The owner, the list and its viewport each get the same palette, so no area shows a different
    // background; autofill makes each widget paint that background itself.
    for (QWidget *view : {&owner, static_cast<QWidget *>(&list), list.viewport()}) {
        QPalette palette = view->palette();
        palette.setColor(QPalette::Window, toQColor(theme.background));
        palette.setColor(QPalette::Base, toQColor(theme.background));
        palette.setColor(QPalette::Highlight, legibleSelection(theme));
        view->setPalette(palette);
        view->setAutoFillBackground(true);
    }
}

} // namespace orbiscribe
