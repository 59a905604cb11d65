// An empty screen in the theme's background colour: placeholder content of the split view.
#pragma once

#include "foundation/ThemeSubscriber.h"

#include <QWidget>

namespace orbiscribe {

class ThemeManager;

class BlankViewController final : public QWidget, public ThemeSubscriber
{
    Q_OBJECT

public:
    explicit BlankViewController(ThemeManager &themeManager, QWidget *parent = nullptr);

    /// Background = the theme's background.
    void apply(const Theme &theme) override;

private:
    ThemeManager &themeManager_;
};

} // namespace orbiscribe
