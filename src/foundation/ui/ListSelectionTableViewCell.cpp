// The cell's label may grow past the trailing inset before the other edges give way.
#include "foundation/ui/ListSelectionTableViewCell.h"

#include "foundation/ui/LayoutHelpers.h"
#include "foundation/ui/TextStyles.h"

#include <QLabel>

namespace orbiscribe {

ListSelectionTableViewCell::ListSelectionTableViewCell(QWidget *parent)
    : QWidget(parent)
    , label_(new QLabel(this))
{
    fillSuperview(*label_, {}, EdgeInsets{8, 16, 8, 16},
                  EdgePriorities{layoutPriorityRequired, layoutPriorityRequired,
                                 layoutPriorityRequired, layoutPriorityDefaultHigh});
    label_->setFont(preferredFont(TextStyle::body));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

} // namespace orbiscribe
