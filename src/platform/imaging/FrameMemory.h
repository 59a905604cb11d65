// Where frame-sized pixel buffers live: in transparent huge pages, so that a fresh 24-megapixel
// frame costs a few dozen page faults instead of tens of thousands.
#pragma once

namespace orbiscribe {

/// Makes every cv::Mat of 8 MiB or more that OpenCV allocates from now on a mapping of its own,
/// aligned to 2 MiB and advised to the kernel for transparent huge pages; smaller matrices and
/// matrices over caller-owned data are allocated as before. Stacking decodes, converts and
/// warps every frame into fresh buffers, and on a virtual machine faulting in their 4 KiB pages
/// one by one takes longer than the arithmetic. Call once at start-up, before any matrix of
/// that size exists; later calls do nothing. Where the kernel offers no huge pages the
/// mappings are ordinary ones.
void useHugePagesForFrames();

} // namespace orbiscribe
