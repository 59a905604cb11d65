// The handle by which the router and the split view hold screens.
#pragma once

#include <memory>

class QWidget;

namespace orbiscribe {

/// A screen is shared by whoever shows or keeps it (the split view's column, the router's
/// lazily built screens). The navigation logic only passes the handle on; the split view
/// parents the widget while it shows it and lets go of it when it is replaced.
using Screen = std::shared_ptr<QWidget>;

} // namespace orbiscribe
