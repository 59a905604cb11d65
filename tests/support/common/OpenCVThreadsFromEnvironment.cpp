// Linked into every test program of a ThreadSanitizer build. OpenCV reads OPENCV_FOR_THREADS_NUM
// only when its thread count is reset; until then its loops run on its own pool, which is not
// built with the sanitizer: every value a pool thread wrote is then reported (and suppressed)
// at each read, which slows a star-field test from seconds to most of an hour. With the count
// reset, `make test SANITIZE=thread` runs the loops on the calling thread.
#include <opencv2/core/utility.hpp>

namespace {

[[maybe_unused]] const bool threadsFromEnvironment = [] {
    cv::setNumThreads(-1);
    return true;
}();

} // namespace
