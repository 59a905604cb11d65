// The warp's row kernel for x86-64 processors of the last decade: eight-float registers and
// fused multiply-adds (x86-64-v3).
#include "pipelines/detail/WarpRows.h"

#if defined(__x86_64__)
// Only the kernel is built for the level, not what the headers above define (see WarpRows.h).
#pragma GCC push_options
#pragma GCC target("arch=x86-64-v3")
namespace orbiscribe::detail::avx2fma {
#include "pipelines/detail/WarpRows.simd.h"
} // namespace orbiscribe::detail::avx2fma
#pragma GCC pop_options
#endif
