// The highlight and colours that the program's list widgets share.
#pragma once

#include <optional>

class QListWidget;
class QWidget;

namespace orbiscribe {

struct Theme;

/// The first selected row, if any.
std::optional<int> highlightedRow(const QListWidget &list);
/// Makes the row the only selected and current one, scrolled to the middle.
void highlightRow(QListWidget &list, int row);
/// Paints `owner`, the list and its viewport in the theme's background; the highlight is the
/// theme's selected colour.
void applyListTheme(QWidget &owner, QListWidget &list, const Theme &theme);

} // namespace orbiscribe
