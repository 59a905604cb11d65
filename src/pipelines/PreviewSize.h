// How large the pipelines make the pictures they show while they work.
#pragma once

namespace orbiscribe {

/// Longest side, in pixels, of a progress preview: plenty for a screen, small beside a frame.
inline constexpr int kPreviewLongestSide = 1600;

} // namespace orbiscribe
