// Times star detection (blob detector, as the star stage calls it) on a generated 6000 x 4000
// frame, on one thread and on every core, and prints wall and CPU time.
#include "analysis/OpenCVHelpers.h"
#include "fixtures/starfield/StarField.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

struct Timing
{
    double wallSeconds = 0;
    double cpuSeconds = 0;
    std::size_t starCount = 0;
    bool failed = false;
};

double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

Timing timeDetection(const orbiscribe::Image &image)
{
    const auto wallStart = std::chrono::steady_clock::now();
    // Process CPU time counts every OpenCV worker, so on all cores it can exceed the wall time.
    const double cpuStart = processCpuSeconds();
    const auto stars = orbiscribe::starsAtMost(image, 40, 0);
    Timing timing;
    timing.cpuSeconds = processCpuSeconds() - cpuStart;
    timing.wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    timing.failed = !stars;
    timing.starCount = stars ? stars->size() : 0;
    return timing;
}

void report(const char *label, int threads, const std::vector<Timing> &runs)
{
    // Reports the run with the shortest wall time, together with that run's CPU time and star
    // count.
    const auto fastest = std::ranges::min_element(runs, {}, &Timing::wallSeconds);
    std::printf("%-10s threads %2d  wall %7.3f s  cpu %7.3f s  stars %zu%s  (best of %zu)\n", label,
                threads, fastest->wallSeconds, fastest->cpuSeconds, fastest->starCount,
                fastest->failed ? " FAILED" : "", runs.size());
}

} // namespace

int main(int argc, char **argv)
{
    // The first argument sets the number of runs, at least 1; a missing or non-numeric value gives
    // 3 and 1 respectively.
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

    orbiscribe::test::StarFieldOptions options;
    options.width = 6000;
    options.height = 4000;
    options.starCount = 2000;
    options.seed = 42;
    const auto generationStart = std::chrono::steady_clock::now();
    const orbiscribe::test::StarFieldFrame frame = orbiscribe::test::StarField(options).render();
    std::printf(
        "generated %dx%d frame with %zu stars in %.2f s\n", options.width, options.height,
        frame.stars.size(),
        std::chrono::duration<double>(std::chrono::steady_clock::now() - generationStart).count());

    // OpenCV's thread count is read before it is changed. If it is already 1, both passes run on
    // one thread under the same label.
    const int defaultThreads = cv::getNumThreads();
    for (const int threads : {1, defaultThreads}) {
        cv::setNumThreads(threads);
        std::vector<Timing> runs;
        for (int run = 0; run < repetitions; ++run)
            runs.push_back(timeDetection(frame.image));
        // Prints the count OpenCV reports after the change, which may differ from the one asked
        // for.
        report(threads == 1 ? "one core" : "all cores", cv::getNumThreads(), runs);
    }
    return 0;
}
