// Where frame-sized pixel buffers live: in transparent huge pages, so that a fresh 24-megapixel
// frame costs a few dozen page faults instead of tens of thousands.
#pragma once

#include <cstddef>

namespace orbiscribe {

/// Makes every cv::Mat of 8 MiB or more that OpenCV allocates from now on a mapping of its own,
/// aligned to 2 MiB and advised to the kernel for transparent huge pages; smaller matrices and
/// matrices over caller-owned data are allocated as before. Stacking decodes, converts and
/// warps every frame into fresh buffers, and on a virtual machine faulting in their 4 KiB pages
/// one by one takes longer than the arithmetic. A freed mapping is kept (a few, up to a bound)
/// for the next matrix, whose pages are then there already and not zeroed again: one of the
/// same size as it is, else one of another size cut or grown to it. Call once at start-up, before any matrix of that size exists; later calls do
/// nothing. Where the kernel offers no huge pages the mappings are ordinary ones.
void useHugePagesForFrames();

/// Hands back to the kernel the frame buffers that useHugePagesForFrames keeps for the next
/// frames (a bounded few, so that a series does not fault in and zero every frame's pages
/// again): call when a run over a series ends. Does nothing before useHugePagesForFrames.
void releaseKeptFrameMemory();

/// The memory of a run over a series of frames (a stack with its star search, a timelapse),
/// held for as long as the run holds its buffers. While one exists, the frame buffers that
/// useHugePagesForFrames keeps for the next frames are bounded by what the frames need at once
/// instead of by a fixed few: the buffers in use and kept together never exceed the most that
/// were in use at once since the first one began (or were held then), so a series of frames of
/// one size reuses its buffers, whatever the number of workers, and its peak stays what it would
/// be without keeping any; and the heap keeps the working buffers its threads free (see
/// keepWorkingBuffersInHeap), so that no frame faults in fresh pages for its decoders, its
/// search or its encoder. When the last one ends, the run's memory is given back: every kept
/// buffer, and what the heap holds free, so that the program returns to about where it was
/// before the run. May nest and be made on any thread.
class FrameSeriesMemory
{
public:
    FrameSeriesMemory();
    ~FrameSeriesMemory();
    FrameSeriesMemory(const FrameSeriesMemory &) = delete;
    FrameSeriesMemory &operator=(const FrameSeriesMemory &) = delete;

private:
    bool began_ = false;
};

/// The bytes of freed frame buffers kept now for the next frames.
std::size_t keptFrameMemoryBytes();

/// Lets the heap keep freed working buffers (below 16 MiB) for the next frame instead of handing
/// them back to the kernel, where each would cost thousands of page faults again, while a
/// FrameSeriesMemory exists; larger ones are mapped and handed back, so that memory follows the
/// frames in flight. `workers` is the number of threads that search or warp frames side by
/// side: each gets an arena of its own. Searching a frame allocates and frees dozens of such
/// buffers, and on a virtual machine the default heap made star detection three times slower;
/// a timelapse decodes every frame into fresh buffers. Call at start-up, before any thread.
void keepWorkingBuffersInHeap(int workers);

} // namespace orbiscribe
