// Level-by-level blob search restricted to the regions that can still hold blobs.
#include "analysis/BlobDetector.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

namespace orbiscribe {

namespace {

// One blob candidate at one threshold level: its centroid, its median distance to the contour
// points as radius, and a confidence that is always 1 in this file.
struct Center
{
    cv::Point2d location;
    double radius = 0;
    double confidence = 1;
};

struct LevelResult
{
    std::vector<Center> centers;
    std::vector<cv::Rect> outerBoxes; // every contour's box, blob or not
};

// The blobs of one contour list, filtered as the library filters them, in list order.
void blobsOfContours(const std::vector<std::vector<cv::Point>> &contours,
                     const cv::SimpleBlobDetector::Params &parameters, std::vector<Center> &out)
{
    // Contours that fail a filter are skipped. The rest are appended to `out` in list order, so
    // the caller's contour order becomes the centre order.
    for (const auto &contour : contours) {
        Center center;
        center.confidence = 1;
        const cv::Moments moments = cv::moments(contour);
        // The area is the zeroth moment, and it is kept only when it lies in the half-open range
        // [minArea, maxArea).
        if (parameters.filterByArea) {
            const double area = moments.m00;
            if (area < parameters.minArea || area >= parameters.maxArea)
                continue;
        }
        if (parameters.filterByCircularity) {
            const double area = moments.m00;
            const double perimeter = cv::arcLength(contour, true);
            // The ratio is 1 for a perfect circle and smaller for ragged shapes, and it is kept
            // only within [minCircularity, maxCircularity).
            const double ratio = 4 * CV_PI * area / (perimeter * perimeter);
            if (ratio < parameters.minCircularity || ratio >= parameters.maxCircularity)
                continue;
        }
        // Checked even when area filtering is off, because the centroid below divides by m00. A
        // nonzero m00 also means the contour has points, so the median indices are in range.
        if (moments.m00 == 0.0)
            continue;
        center.location = cv::Point2d(moments.m10 / moments.m00, moments.m01 / moments.m00);
        std::vector<double> distances;
        distances.reserve(contour.size());
        for (const cv::Point &point : contour) {
            const cv::Point2d p = point;
            distances.push_back(cv::norm(center.location - p));
        }
        // The radius is the median distance. For 4 sorted distances {1,2,3,4} the indices are 1
        // and 2, giving 2.5. For 3 distances both indices are 1.
        std::sort(distances.begin(), distances.end());
        center.radius =
            (distances[(distances.size() - 1) / 2] + distances[distances.size() / 2]) / 2.;
        out.push_back(center);
    }
}

// Merges overlapping rectangles until none overlap; each result contains every region that
// touched any of its parts.
std::vector<cv::Rect> disjointClusters(std::vector<cv::Rect> boxes)
{
    // A pass can merge a box into one that an earlier result already passed over, so passes repeat
    // until one merges nothing.
    bool merged = true;
    while (merged) {
        merged = false;
        // Boxes are sorted by x. Every box after i then starts at or right of boxes[i].x, so
        // current.x never moves left while it grows.
        std::sort(boxes.begin(), boxes.end(), [](const cv::Rect &a, const cv::Rect &b) {
            return a.x < b.x || (a.x == b.x && a.y < b.y);
        });
        std::vector<cv::Rect> result;
        std::vector<bool> used(boxes.size(), false);
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            if (used[i])
                continue;
            cv::Rect current = boxes[i];
            bool grew = true;
            // A merge widens current, and that can make earlier-skipped boxes in the scan overlap
            // it. The scan restarts until current stops growing.
            while (grew) {
                grew = false;
                for (std::size_t j = i + 1; j < boxes.size(); ++j) {
                    if (used[j])
                        continue;
                    // The remaining boxes start at or beyond current's right edge, so none can
                    // overlap it.
                    if (boxes[j].x >= current.x + current.width)
                        break;
                    // Only a positive intersection area merges. Boxes that merely share an edge,
                    // such as (0,0,10,10) and (10,0,5,5), stay apart.
                    if ((current & boxes[j]).area() > 0) {
                        current |= boxes[j];
                        used[j] = true;
                        grew = true;
                        merged = true;
                    }
                }
            }
            result.push_back(current);
        }
        boxes = std::move(result);
    }
    return boxes;
}

// These buffers are reused for every region of every level, so they are not reallocated per
// search.
struct Scratch
{
    cv::Mat binary;
    std::vector<std::vector<cv::Point>> contours;
};

// Thresholds and traces the level inside the regions, and puts the contours in the order the
// library's list-mode search gives for the whole frame: reverse raster order of their first
// point.
LevelResult findLevel(const cv::Mat &grey, double threshold, const std::vector<cv::Rect> &regions,
                      const cv::SimpleBlobDetector::Params &parameters, Scratch &scratch)
{
    // The first point is kept apart for sorting because the points are moved into the contour
    // list.
    struct Found
    {
        cv::Point start;
        std::vector<cv::Point> points;
    };
    std::vector<Found> found;
    for (const cv::Rect &region : regions) {
        // The threshold works on a view of the region only. Pixels strictly above the threshold
        // become 255.
        cv::threshold(grey(region), scratch.binary, threshold, 255, cv::THRESH_BINARY);
        scratch.contours.clear();
        // The region's top-left offset puts the contour points in whole-frame coordinates, which
        // the sort and the boxes rely on.
        cv::findContours(scratch.binary, scratch.contours, cv::RETR_LIST, cv::CHAIN_APPROX_NONE,
                         region.tl());
        for (auto &contour : scratch.contours)
            found.push_back({contour.front(), std::move(contour)});
    }
    // Sorts by descending y, then descending x of the first point. Being stable, it keeps equal
    // starts in region order and then trace order.
    std::stable_sort(found.begin(), found.end(), [](const Found &a, const Found &b) {
        return a.start.y > b.start.y || (a.start.y == b.start.y && a.start.x > b.start.x);
    });
    LevelResult level;
    std::vector<std::vector<cv::Point>> contours;
    contours.reserve(found.size());
    for (auto &entry : found) {
        // The box is taken for every contour before filtering, so the next level still searches
        // around contours that were not blobs.
        level.outerBoxes.push_back(cv::boundingRect(entry.points));
        contours.push_back(std::move(entry.points));
    }
    blobsOfContours(contours, parameters, level.centers);
    return level;
}

// The groups of centres found at successive levels, with a grid over their representatives
// (the middle centre by radius) so that a new centre is only compared with nearby groups.
class Groups
{
public:
    // Cells are 32 pixels square, at least one in each direction. A width of 100 gives 100/32+1 =
    // 4 columns.
    Groups(double minimumDistance, cv::Size size)
        : minimumDistance_(minimumDistance)
        , columns_(std::max(1, size.width / cellSize + 1))
        , rows_(std::max(1, size.height / cellSize + 1))
        , cells_(std::size_t(columns_) * std::size_t(rows_))
    {}

    const std::vector<std::vector<Center>> &groups() const { return groups_; }

    // New groups wait in `added` until the whole level is placed. Centres of one level are
    // therefore matched only against groups from earlier levels, never against each other.
    void addLevel(const std::vector<Center> &current)
    {
        std::vector<std::vector<Center>> added;
        for (const Center &center : current) {
            // Raised before the search, so this centre's radius widens the reach of every later
            // search.
            maximumRadius_ = std::max(maximumRadius_, center.radius);
            const std::optional<std::size_t> j = firstCloseGroup(center);
            if (!j) {
                added.push_back(std::vector<Center>(1, center));
                continue;
            }
            std::vector<Center> &group = groups_[*j];
            // The cell is read before insertion because adding a centre can change which member is
            // the middle one.
            const cv::Point oldCell = cellOf(group[group.size() / 2].location);
            group.push_back(center);
            std::size_t k = group.size() - 1;
            // Insertion sort by radius keeps the group ascending. A strict < places an equal
            // radius after the existing ones.
            while (k > 0 && center.radius < group[k - 1].radius) {
                group[k] = group[k - 1];
                k--;
            }
            group[k] = center;
            const cv::Point newCell = cellOf(group[group.size() / 2].location);
            if (newCell != oldCell) {
                auto &from = cell(oldCell);
                // The group's index must be in the cell of its old representative, because each
                // group is listed exactly in its representative's cell.
                from.erase(std::find(from.begin(), from.end(), *j));
                insertSorted(cell(newCell), *j);
            }
        }
        for (auto &group : added) {
            groups_.push_back(std::move(group));
            insertSorted(cell(cellOf(groups_.back().front().location)), groups_.size() - 1);
        }
    }

private:
    static constexpr int cellSize = 32;

    // The first group, in creation order, whose representative is too close to the centre.
    std::optional<std::size_t> firstCloseGroup(const Center &center) const
    {
        // A group is close when the distance is below minimumDistance_, the centre's radius or the
        // representative's radius. No radius exceeds maximumRadius_, so every close representative
        // lies within reach on both axes.
        const double reach = std::max({minimumDistance_, center.radius, maximumRadius_});
        const cv::Point low = cellOf(center.location - cv::Point2d(reach, reach));
        const cv::Point high = cellOf(center.location + cv::Point2d(reach, reach));
        std::optional<std::size_t> best;
        for (int cy = low.y; cy <= high.y; ++cy)
            for (int cx = low.x; cx <= high.x; ++cx)
                for (std::size_t j :
                     cells_[std::size_t(cy) * std::size_t(columns_) + std::size_t(cx)]) {
                    // Each cell list is ascending, so once j reaches the best index found, nothing
                    // later in that cell can be earlier in creation order.
                    if (best && j >= *best)
                        break;
                    const Center &representative = groups_[j][groups_[j].size() / 2];
                    const double distance = cv::norm(representative.location - center.location);
                    const bool isNew = distance >= minimumDistance_ &&
                                       distance >= representative.radius &&
                                       distance >= center.radius;
                    if (!isNew)
                        best = j;
                }
        return best;
    }

    cv::Point cellOf(cv::Point2d location) const
    {
        // Floor then clamp, so locations off the grid land in edge cells. For example, x = -5 maps
        // to column 0 and x = 70 to column 2.
        const int cx = std::clamp(int(std::floor(location.x / cellSize)), 0, columns_ - 1);
        const int cy = std::clamp(int(std::floor(location.y / cellSize)), 0, rows_ - 1);
        return {cx, cy};
    }

    std::vector<std::size_t> &cell(cv::Point at)
    {
        return cells_[std::size_t(at.y) * std::size_t(columns_) + std::size_t(at.x)];
    }

    static void insertSorted(std::vector<std::size_t> &list, std::size_t value)
    {
        // Keeps each cell list ascending, which the early break in firstCloseGroup depends on.
        list.insert(std::lower_bound(list.begin(), list.end(), value), value);
    }

    double minimumDistance_;
    double maximumRadius_ = 0;
    int columns_;
    int rows_;
    std::vector<std::vector<std::size_t>> cells_;
    std::vector<std::vector<Center>> groups_;
};

} // namespace

bool detectBlobsSupports(const cv::SimpleBlobDetector::Params &parameters)
{
    // A positive step is needed for the threshold loop to advance.
    return !parameters.filterByColor && !parameters.filterByInertia &&
           !parameters.filterByConvexity && parameters.minRepeatability != 0 &&
           parameters.thresholdStep > 0;
}

std::vector<cv::KeyPoint> detectBlobs(const cv::Mat &grey,
                                      const cv::SimpleBlobDetector::Params &parameters)
{
    // Requires 8-bit single-channel input; other types fail the assertion.
    CV_Assert(grey.type() == CV_8UC1);
    CV_Assert(detectBlobsSupports(parameters));
    std::vector<cv::KeyPoint> keypoints;
    double maximum = 0;
    cv::minMaxLoc(grey, nullptr, &maximum);
    const cv::Rect whole(0, 0, grey.cols, grey.rows);

    Groups groups(parameters.minDistBetweenBlobs, grey.size());
    Scratch scratch;
    // The first level searches the whole frame. Each later level searches only the merged boxes of
    // the level before.
    std::vector<cv::Rect> regions{whole};
    // Starts empty, so the first level is always searched.
    std::optional<int> lastThreshold;
    LevelResult level;
    for (double thresh = parameters.minThreshold; thresh < parameters.maxThreshold;
         thresh += parameters.thresholdStep) {
        // 8-bit thresholding compares with the floor of the threshold: levels that share it
        // share their blobs, and nothing lies above the brightest pixel.
        const int integral = cvFloor(thresh);
        // No pixel exceeds the floored threshold, so this level and all higher ones are empty.
        // With a maximum of 200, a threshold of 200.5 stops here.
        if (integral >= maximum)
            break;
        if (lastThreshold != integral) {
            level = findLevel(grey, thresh, regions, parameters, scratch);
            lastThreshold = integral;
            std::vector<cv::Rect> boxes;
            boxes.reserve(level.outerBoxes.size());
            for (const cv::Rect &box : level.outerBoxes)
                boxes.push_back((box + cv::Size(2, 2) - cv::Point(1, 1)) & whole);
            regions = disjointClusters(std::move(boxes));
        }
        // A level that shares its floor with the previous one adds the same centres again, so it
        // still counts toward repeatability.
        groups.addLevel(level.centers);
        // Checked after the centres are added. An empty level leaves nothing to search above it.
        if (regions.empty())
            break;
    }

    for (const auto &group : groups.groups()) {
        // Only groups seen at least minRepeatability times become key points, and they come out in
        // group creation order.
        if (group.size() < parameters.minRepeatability)
            continue;
        cv::Point2d sumPoint(0, 0);
        double normalizer = 0;
        for (const Center &center : group) {
            sumPoint += center.confidence * center.location;
            normalizer += center.confidence;
        }
        // Every confidence here is 1, so this is the plain mean. The normalizer is positive
        // because no group is empty.
        sumPoint *= (1. / normalizer);
        // The key point size is the diameter: twice the radius of the group's middle member by
        // radius.
        keypoints.emplace_back(sumPoint, float(group[group.size() / 2].radius) * 2.0f);
    }
    return keypoints;
}

} // namespace orbiscribe
