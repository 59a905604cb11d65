// A title-accessory row over one control type.
#pragma once

#include "foundation/ui/TitleAccessoryRow.h"

#include <functional>

namespace orbiscribe {

/// `Accessory` is any widget with a plain constructor; the row makes it and owns it.
template <class Accessory> class TitleAccessoryUIView final : public TitleAccessoryRow
{
public:
    explicit TitleAccessoryUIView(QWidget *parent = nullptr)
        : TitleAccessoryRow(parent)
        , accessory_(new Accessory)
    {
        layoutViews(*accessory_);
    }

    /// Lays the row out, then lets the owner configure the new control once.
    explicit TitleAccessoryUIView(const std::function<void(Accessory &)> &configure,
                                  QWidget *parent = nullptr)
        : TitleAccessoryUIView(parent)
    {
        if (configure)
            configure(*accessory_);
    }

    Accessory *accessory() const { return accessory_; }

private:
    Accessory *accessory_;
};

} // namespace orbiscribe
