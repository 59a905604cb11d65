// The progress row reads its accessibility value from the bar.
#include "foundation/ui/NamedProgressView.h"

#include "foundation/Theme.h"
#include "foundation/ui/ProgressView.h"
#include "foundation/ui/QtColor.h"

#include <QLocale>

#include <cmath>

namespace orbiscribe {

NamedProgressView::NamedProgressView(QWidget *parent)
    : NamedRow(parent)
    , progressView_(new ProgressView)
{
    setUpRow(*progressView_, /*interactive=*/false, /*controlWidth=*/100);
}

QString NamedProgressView::accessibilityValueFormatter(double fraction)
{
    const QLocale locale;
    return locale.toString(qlonglong(std::lround(fraction * 100))) + locale.percent();
}

QString NamedProgressView::accessibilityValue() const
{
    // Read live: a value copied once at setup would always say the bar is empty.
    return accessibilityValueFormatter(progressView_->progress());
}

void NamedProgressView::apply(const Theme &theme)
{
    NamedRow::apply(theme);
    progressView_->setTrackTintColor(toQColor(theme.progressTrackColor));
    progressView_->setProgressTintColor(toQColor(theme.progressColor));
}

} // namespace orbiscribe
