// A cv::Mat allocator that maps large matrices with transparent huge pages.
#include "platform/imaging/FrameMemory.h"

#include <malloc.h>
#include <opencv2/core/mat.hpp>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <latch>
#include <mutex>
#include <optional>
#include <semaphore>
#include <thread>
#include <vector>

namespace orbiscribe {

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;
constexpr std::size_t kSmallestFrame = std::size_t(8) << 20;

std::size_t mappedLength(std::size_t bytes)
{
    return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}

// A mapping of `length` bytes (a multiple of the huge page) starting on a huge-page boundary,
// or nullptr.
void *mapAligned(std::size_t length)
{
    void *raw = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const auto address = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t start = (address + kHugePage - 1) & ~(kHugePage - 1);
    const std::size_t head = start - address;
    if (head > 0)
        munmap(raw, head);
    if (kHugePage - head > 0)
        munmap(reinterpret_cast<void *>(start + length), kHugePage - head);
    // Only advice: without huge pages the mapping is an ordinary one.
    madvise(reinterpret_cast<void *>(start), length, MADV_HUGEPAGE);
    return reinterpret_cast<void *>(start);
}

// Freed frame mappings kept for the next frames: a series allocates the same few sizes frame
// after frame, and a kept mapping's pages are already there, where a fresh one has the kernel
// fault in and zero every page again. Bounded, so memory stays flat however long the series:
// while a series runs, the mappings in use and kept together never exceed the most that were in
// use at once (or held when it began), so that keeping adds nothing to its peak; otherwise a few
// up to a fixed size.
class KeptMappings
{
public:
    /// A mapping of `length` bytes made from a kept one, or nullptr; either way `length` bytes
    /// are counted in use from now on, and a caller that maps none hands them back with
    /// `dropped`. One of the same length serves as it is; failing that, one of another length
    /// (a frame of another size, or the other pass of a stack) is cut or grown to it, so that
    /// only the pages it lacks are fresh.
    void *take(std::size_t length)
    {
        std::vector<Mapping> dropped;
        std::optional<Mapping> reused;
        {
            std::lock_guard lock(mutex_);
            inUse_ += length;
            mostInUse_ = std::max(mostInUse_, inUse_);
            auto found = std::ranges::find(kept_, length, &Mapping::length);
            if (found == kept_.end()) {
                // The smallest one long enough, or else the longest.
                found = std::ranges::min_element(kept_, {}, [length](const Mapping &mapping) {
                    return mapping.length >= length ? mapping.length - length
                                                    : SIZE_MAX - mapping.length;
                });
            }
            if (found != kept_.end()) {
                reused = *found;
                keptBytes_ -= found->length;
                kept_.erase(found);
            }
            dropBeyondBound(0, dropped);
        }
        unmap(dropped);
        if (!reused)
            return nullptr;
        return resized(*reused, length);
    }

    /// Counts `length` bytes out of use again, for a mapping that failed.
    void dropped(std::size_t length)
    {
        std::lock_guard lock(mutex_);
        inUse_ -= length;
    }

    /// Keeps the freed mapping, unmapping the earliest kept ones to make room; false when it
    /// alone exceeds the bound and the caller must unmap it.
    bool keep(void *address, std::size_t length)
    {
        std::vector<Mapping> dropped;
        bool kept = false;
        {
            std::lock_guard lock(mutex_);
            inUse_ -= length;
            if (length <= bound()) {
                dropBeyondBound(length, dropped);
                kept_.push_back({address, length});
                keptBytes_ += length;
                kept = true;
            }
        }
        unmap(dropped);
        return kept;
    }

    void release()
    {
        std::vector<Mapping> released;
        {
            std::lock_guard lock(mutex_);
            released.swap(kept_);
            keptBytes_ = 0;
            mostInUse_ = inUse_;
        }
        unmap(released);
    }

    void beginSeries()
    {
        std::lock_guard lock(mutex_);
        if (series_++ == 0)
            mostInUse_ = inUse_ + keptBytes_;
    }

    /// When this was the last series, every kept mapping is handed back.
    void endSeries()
    {
        std::vector<Mapping> dropped;
        {
            std::lock_guard lock(mutex_);
            if (--series_ == 0) {
                dropped.swap(kept_);
                keptBytes_ = 0;
                mostInUse_ = inUse_;
            }
        }
        unmap(dropped);
    }

    std::size_t keptBytes() const
    {
        std::lock_guard lock(mutex_);
        return keptBytes_;
    }

private:
    struct Mapping
    {
        void *address;
        std::size_t length;
    };
    // Outside a series, the latest freed buffers, about two grey 24-megapixel frames' worth:
    // enough for a view or a preview read again.
    static constexpr std::size_t kKeptMappings = 8;
    static constexpr std::size_t kKeptBytes = std::size_t(192) << 20;

    // The bytes that may be kept now.
    std::size_t bound() const
    {
        if (series_ > 0)
            return mostInUse_ > inUse_ ? mostInUse_ - inUse_ : 0;
        return kKeptBytes;
    }

    // Moves the earliest kept mappings to `dropped` until `incoming` more bytes fit the bound.
    void dropBeyondBound(std::size_t incoming, std::vector<Mapping> &dropped)
    {
        const std::size_t most = bound();
        while (!kept_.empty() &&
               ((series_ == 0 && kept_.size() + (incoming > 0 ? 1 : 0) > kKeptMappings) ||
                keptBytes_ + incoming > most)) {
            dropped.push_back(kept_.front());
            keptBytes_ -= kept_.front().length;
            kept_.erase(kept_.begin());
        }
    }

    // `mapping` made `length` bytes long, or nullptr (and unmapped) where the system refuses.
    static void *resized(const Mapping &mapping, std::size_t length)
    {
        auto *start = static_cast<std::uint8_t *>(mapping.address);
        if (mapping.length >= length) {
            if (mapping.length > length)
                munmap(start + length, mapping.length - length);
            return start;
        }
        // The kept pages move to the start of a fresh mapping of the whole length, on the same
        // huge-page boundaries; the rest is faulted in as usual.
        void *grown = mapAligned(length);
        if (grown != nullptr &&
            mremap(start, mapping.length, mapping.length, MREMAP_MAYMOVE | MREMAP_FIXED, grown) ==
                MAP_FAILED) {
            munmap(grown, length);
            grown = nullptr;
        }
        if (grown == nullptr)
            munmap(start, mapping.length);
        return grown;
    }

    static void unmap(const std::vector<Mapping> &mappings)
    {
        for (const Mapping &mapping : mappings)
            munmap(mapping.address, mapping.length);
    }

    mutable std::mutex mutex_;
    std::vector<Mapping> kept_;
    std::size_t keptBytes_ = 0;
    // Bytes of the mappings handed out and not yet freed, and the most of those and the kept
    // ones together that a series may hold.
    std::size_t inUse_ = 0;
    std::size_t mostInUse_ = 0;
    int series_ = 0;
};

class HugePageAllocator final : public cv::MatAllocator
{
public:
    cv::UMatData *allocate(int dims, const int *sizes, int type, void *data, std::size_t *step,
                           cv::AccessFlag flags, cv::UMatUsageFlags usage) const override
    {
        std::size_t total = CV_ELEM_SIZE(type);
        for (int i = 0; i < dims; ++i)
            total *= std::size_t(sizes[i]);
        if (data != nullptr || total < kSmallestFrame)
            return cv::Mat::getStdAllocator()->allocate(dims, sizes, type, data, step, flags,
                                                        usage);
        void *mapped = kept_.take(mappedLength(total));
        if (mapped == nullptr)
            mapped = mapAligned(mappedLength(total));
        if (mapped == nullptr) {
            kept_.dropped(mappedLength(total));
            return cv::Mat::getStdAllocator()->allocate(dims, sizes, type, data, step, flags,
                                                        usage);
        }
        // Rows packed one after another, as the standard allocator lays them out.
        std::size_t stride = CV_ELEM_SIZE(type);
        for (int i = dims - 1; i >= 0; --i) {
            if (step != nullptr)
                step[i] = stride;
            stride *= std::size_t(sizes[i]);
        }
        auto *made = new cv::UMatData(this);
        made->data = made->origdata = static_cast<uchar *>(mapped);
        made->size = total;
        return made;
    }

    bool allocate(cv::UMatData *data, cv::AccessFlag, cv::UMatUsageFlags) const override
    {
        return data != nullptr;
    }

    void deallocate(cv::UMatData *data) const override
    {
        if (data == nullptr)
            return;
        if (!kept_.keep(data->origdata, mappedLength(data->size)))
            munmap(data->origdata, mappedLength(data->size));
        delete data;
    }

    void releaseKept() const { kept_.release(); }
    void beginSeries() const { kept_.beginSeries(); }
    void endSeries() const { kept_.endSeries(); }
    std::size_t keptBytes() const { return kept_.keptBytes(); }

private:
    mutable KeptMappings kept_;
};

// The allocator once installed; never destroyed.
std::atomic<HugePageAllocator *> installedAllocator = nullptr;

} // namespace

void useHugePagesForFrames()
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        // Never destroyed: matrices may outlive every static object.
        static auto *allocator = new HugePageAllocator;
        installedAllocator = allocator;
        cv::Mat::setDefaultAllocator(allocator);
    });
}

void releaseKeptFrameMemory()
{
    if (HugePageAllocator *allocator = installedAllocator.load())
        allocator->releaseKept();
}

namespace {

// Whether keepWorkingBuffersInHeap was called (with how many arenas), and how many runs
// (FrameSeriesMemory) are going.
std::mutex runMutex;
bool heapKeepsBuffers = false;
int heapArenas = 1;
int runs = 0;

// Keeping: freed memory stays in the arenas up to a gigabyte, and each arena grows by 64 MiB at
// a time. Otherwise the heap's own defaults: what is freed at an arena's top goes back.
void setHeapKeeping(bool keeping)
{
    mallopt(M_TRIM_THRESHOLD, keeping ? 1 << 30 : 128 << 10);
    mallopt(M_TOP_PAD, keeping ? 64 << 20 : 128 << 10);
}

// Hands back what the heap holds free, once it no longer keeps working buffers. malloc_trim
// gives back the main arena's top and the free pages inside every arena, but not the top of the
// other arenas, where most of what a worker or the encoder freed lies: only a free in such an
// arena trims its top. So threads, each started once the one before has its arena, free a block
// in the arena they are given: a new thread takes an arena of a thread that has ended (a
// timelapse's preparer) first, then a fresh one up to the limit, then every arena in turn, so
// twice as many threads as arenas reach all of them, also those of threads that live on (the
// encoder's queue, the pool's workers).
void giveBackHeap(int arenas)
{
    malloc_trim(0);
    if (arenas <= 1)
        return;
    // Large enough to trim on its own, small enough to come from the arena.
    constexpr std::size_t kTrimmingBlock = std::size_t(128) << 10;
    std::counting_semaphore<> hasArena(0);
    std::latch mayFree(1);
    std::vector<std::jthread> threads;
    try {
        threads.reserve(std::size_t(2 * arenas));
        for (int k = 0; k < 2 * arenas; ++k) {
            threads.emplace_back([&hasArena, &mayFree] {
                // Volatile, so that the compiler keeps a block nobody reads.
                void *volatile block = std::malloc(kTrimmingBlock);
                hasArena.release();
                mayFree.wait();
                std::free(block);
            });
            hasArena.acquire();
        }
    } catch (const std::exception &) {
        // No thread or memory to spare: the arenas not reached give their tops back with their
        // next frees.
    }
    mayFree.count_down();
}

} // namespace

FrameSeriesMemory::FrameSeriesMemory()
{
    {
        std::lock_guard lock(runMutex);
        if (runs++ == 0 && heapKeepsBuffers)
            setHeapKeeping(true);
    }
    if (HugePageAllocator *allocator = installedAllocator.load()) {
        allocator->beginSeries();
        began_ = true;
    }
}

FrameSeriesMemory::~FrameSeriesMemory()
{
    // Once installed, the allocator stays. The last run to end gives its memory back: the frame
    // buffers kept for the next frames, and what the heap's arenas hold free (the workers'
    // buffers, the decoders' and the encoder's), which the heap would otherwise hold until the
    // program ends.
    if (began_)
        installedAllocator.load()->endSeries();
    bool last = false;
    int arenas = 1;
    {
        std::lock_guard lock(runMutex);
        last = --runs == 0;
        if (last && heapKeepsBuffers) {
            setHeapKeeping(false);
            arenas = heapArenas;
        }
    }
    if (last)
        giveBackHeap(arenas);
}

std::size_t keptFrameMemoryBytes()
{
    const HugePageAllocator *allocator = installedAllocator.load();
    return allocator != nullptr ? allocator->keptBytes() : 0;
}

void keepWorkingBuffersInHeap(int workers)
{
    // One arena per worker, and the main thread's own: fewer and two workers share one, which
    // then holds two frames' buffers at its peak or they queue on its lock; more and
    // short-lived arenas hand their memory back and fault it in again.
    const int arenas = std::max(1, workers) + 1;
    mallopt(M_ARENA_MAX, arenas);
    // Frame-sized buffers kept in the arenas instead would leave every arena holding a frame's
    // worth whether or not it was working on one, and memory would grow with the core count.
    mallopt(M_MMAP_THRESHOLD, 16 << 20);
    std::lock_guard lock(runMutex);
    heapKeepsBuffers = true;
    heapArenas = arenas;
    setHeapKeeping(runs > 0);
}

} // namespace orbiscribe
