// Makes OpenCV's large allocations fail, as they do when a frame does not fit in memory.
#pragma once

#include <opencv2/core.hpp>

#include <cstddef>

namespace orbiscribe::test {

/// While it lives, every new matrix of `limit` bytes or more fails with OpenCV's out-of-memory
/// exception; smaller ones are allocated as usual.
class FailingLargeAllocations final : public cv::MatAllocator
{
public:
    explicit FailingLargeAllocations(std::size_t limit)
        : limit_(limit)
        , previous_(cv::Mat::getDefaultAllocator())
    {
        cv::Mat::setDefaultAllocator(this);
    }
    ~FailingLargeAllocations() override { cv::Mat::setDefaultAllocator(previous_); }
    FailingLargeAllocations(const FailingLargeAllocations &) = delete;
    FailingLargeAllocations &operator=(const FailingLargeAllocations &) = delete;

    cv::UMatData *allocate(int dims, const int *sizes, int type, void *data, std::size_t *step,
                           cv::AccessFlag flags, cv::UMatUsageFlags usage) const override
    {
        std::size_t bytes = CV_ELEM_SIZE(type);
        for (int i = 0; i < dims; ++i)
            bytes *= std::size_t(sizes[i]);
        if (!data && bytes >= limit_)
            CV_Error(cv::Error::StsNoMem, "test: allocation refused");
        return cv::Mat::getStdAllocator()->allocate(dims, sizes, type, data, step, flags, usage);
    }
    bool allocate(cv::UMatData *data, cv::AccessFlag flags, cv::UMatUsageFlags usage) const override
    {
        return cv::Mat::getStdAllocator()->allocate(data, flags, usage);
    }
    void deallocate(cv::UMatData *data) const override
    {
        cv::Mat::getStdAllocator()->deallocate(data);
    }

private:
    std::size_t limit_;
    cv::MatAllocator *previous_;
};

} // namespace orbiscribe::test
