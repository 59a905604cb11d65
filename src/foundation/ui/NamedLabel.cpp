// The value row reads its accessibility value from the content label.
#include "foundation/ui/NamedLabel.h"

#include "foundation/Theme.h"
#include "foundation/ui/QtColor.h"
#include "foundation/ui/TextStyles.h"

#include <QLabel>

namespace orbiscribe {

NamedLabel::NamedLabel(QWidget *parent)
    : NamedRow(parent)
    , contentLabel_(new QLabel)
{
    contentLabel_->setFont(preferredFont(TextStyle::body));
    setUpRow(*contentLabel_, /*interactive=*/false);
    contentLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

QString NamedLabel::accessibilityValue() const
{
    // Read live: a value copied once at setup would stay empty, as owners fill it in later.
    return contentLabel_->text();
}

void NamedLabel::apply(const Theme &theme)
{
    NamedRow::apply(theme);
    QPalette palette = contentLabel_->palette();
    palette.setColor(QPalette::WindowText, toQColor(theme.label));
    contentLabel_->setPalette(palette);
}

} // namespace orbiscribe
