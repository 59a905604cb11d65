// The warp's row kernel for x86-64 processors with eight-float registers (AVX).
#include "pipelines/detail/WarpRows.h"

#if defined(__x86_64__)
// Only the kernel is built for the level, not what the headers above define (see WarpRows.h).
#pragma GCC push_options
#pragma GCC target("avx")
namespace orbiscribe::detail::avx {
#include "pipelines/detail/WarpRows.simd.h"
} // namespace orbiscribe::detail::avx
#pragma GCC pop_options
#endif
