// The warp's row kernel for any processor of the architecture.
#include "pipelines/detail/WarpRows.h"

namespace orbiscribe::detail::baseline {
#include "pipelines/detail/WarpRows.simd.h"
} // namespace orbiscribe::detail::baseline
