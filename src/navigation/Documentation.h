// The documentation pages the router can show.
#pragma once

namespace orbiscribe {

/// The case index feeds RouterAction's hash.
enum class Documentation { useExternalCamera };

} // namespace orbiscribe
