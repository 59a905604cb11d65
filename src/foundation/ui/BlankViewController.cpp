// The blank screen subscribes once its view exists, which in Qt is at construction.
#include "foundation/ui/BlankViewController.h"

#include "foundation/Theme.h"
#include "foundation/ThemeManager.h"
#include "foundation/ui/QtColor.h"

namespace orbiscribe {

BlankViewController::BlankViewController(ThemeManager &themeManager, QWidget *parent)
    : QWidget(parent)
    , themeManager_(themeManager)
{
    setAutoFillBackground(true);
    themeManager_.subscribe(*this);
}

void BlankViewController::apply(const Theme &theme)
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, toQColor(theme.background));
    setPalette(palette);
}

} // namespace orbiscribe
