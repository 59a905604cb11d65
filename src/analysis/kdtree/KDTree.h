// A generic, immutable k-d tree with radius and nearest-neighbour queries.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace orbiscribe {

/// A value that can be stored in a KDTree: it offers its position as an indexable list of
/// doubles. Every value of one tree has the same number of coordinates, at least one.
template <class T>
concept KDElement = std::copy_constructible<T> && requires(const T &element)
{
    {
        element.coordinates().size()
        } -> std::convertible_to<std::size_t>;
    {
        element.coordinates()[std::size_t{0}]
        } -> std::convertible_to<double>;
};

enum class KDTreeError { dimensionsDiffer };

/// Sum of squared differences over the leading coordinates both values have. No square root is
/// taken: radii are compared squared.
template <KDElement Element> double squaredDistance(const Element &lhs, const Element &rhs)
{
    const auto a = lhs.coordinates();
    const auto b = rhs.coordinates();
    const std::size_t count = std::min<std::size_t>(a.size(), b.size());
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const double difference = double(a[i]) - double(b[i]);
        sum += difference * difference;
    }
    return sum;
}

/// One node of a KDTree; immutable once built, shared between copies of the tree.
template <KDElement Element> class KDNode
{
public:
    using Pointer = std::shared_ptr<const KDNode>;

    /// Builds the subtree of the points at a depth; no node for an empty list. Every level sorts
    /// its sublist afresh with a stable sort, and the upper middle value becomes the node.
    static Pointer make(std::vector<Element> points, std::size_t depth, std::size_t dimensions)
    {
        if (points.empty())
            return nullptr;
        const std::size_t axis = depth % dimensions;
        std::ranges::stable_sort(points, [axis](const Element &a, const Element &b) {
            return double(a.coordinates()[axis]) < double(b.coordinates()[axis]);
        });
        const std::size_t middle = points.size() / 2;
        const std::size_t nextDepth = (depth + 1) % dimensions;
        Pointer left;
        if (points.size() >= 2)
            left = make(std::vector<Element>(points.begin(), points.begin() + middle), nextDepth,
                        dimensions);
        Pointer right;
        if (middle + 1 < points.size())
            right = make(std::vector<Element>(points.begin() + middle + 1, points.end()), nextDepth,
                         dimensions);
        return std::make_shared<const KDNode>(points[middle], std::move(left), std::move(right));
    }

    KDNode(Element nodeValue, Pointer leftChild, Pointer rightChild)
        : value(std::move(nodeValue))
        , left(std::move(leftChild))
        , right(std::move(rightChild))
    {}

    const Element value;
    const Pointer left;
    const Pointer right;
};

/// A k-d tree built once from a list of values and never changed. Copies share their nodes, and
/// any number of threads may query one tree at once.
template <KDElement Element> class KDTree
{
public:
    using Node = KDNode<Element>;

    /// The empty tree.
    KDTree() = default;

    /// Builds the tree; fails for an empty list, for values without coordinates and for values
    /// whose coordinate counts differ from the first value's.
    [[nodiscard]] static std::expected<KDTree, KDTreeError>
    make(std::span<const Element> collection)
    {
        if (collection.empty())
            return std::unexpected(KDTreeError::dimensionsDiffer);
        const std::size_t dimensions = collection.front().coordinates().size();
        if (dimensions == 0)
            return std::unexpected(KDTreeError::dimensionsDiffer);
        const bool sameDimensions = std::ranges::all_of(
            collection, [&](const Element &e) { return e.coordinates().size() == dimensions; });
        if (!sameDimensions)
            return std::unexpected(KDTreeError::dimensionsDiffer);
        KDTree tree;
        tree.rootNode_ =
            Node::make(std::vector<Element>(collection.begin(), collection.end()), 0, dimensions);
        return tree;
    }

    const std::shared_ptr<const Node> &rootNode() const { return rootNode_; }
    bool isEmpty() const { return rootNode_ == nullptr; }

    /// Every stored value within the radius of the query (inclusive), nearest first; values at
    /// equal distance keep the order of the search (depth first, far side before near side).
    std::vector<Element> nearest(const Element &to, double within) const
    {
        std::vector<Element> results;
        if (!rootNode_ || !hasStoredDimensions(to))
            return results;
        const double radiusSquared = within * within;
        std::vector<std::pair<double, const Element *>> found;
        std::vector<std::pair<const Node *, std::size_t>> stack{{rootNode_.get(), 0}};
        while (!stack.empty()) {
            const auto [node, depth] = stack.back();
            stack.pop_back();
            const double distance = squaredDistance(node->value, to);
            if (distance <= radiusSquared)
                found.emplace_back(distance, &node->value);
            const Step step = stepFrom(*node, depth, to);
            if (step.near)
                stack.emplace_back(step.near, step.childDepth);
            if (step.far && step.axisDistanceSquared < radiusSquared)
                stack.emplace_back(step.far, step.childDepth);
        }
        std::ranges::stable_sort(found, {}, &std::pair<double, const Element *>::first);
        results.reserve(found.size());
        for (const auto &entry : found)
            results.push_back(*entry.second);
        return results;
    }

    /// The stored value closest to the query; of equally close values the one met last wins.
    std::optional<Element> nearestNeighbor(const Element &to) const
    {
        if (!rootNode_ || !hasStoredDimensions(to))
            return std::nullopt;
        const Node *best = rootNode_.get();
        double bestDistance = squaredDistance(best->value, to);
        std::vector<std::pair<const Node *, std::size_t>> stack{{rootNode_.get(), 0}};
        while (!stack.empty()) {
            const auto [node, depth] = stack.back();
            stack.pop_back();
            const double distance = squaredDistance(node->value, to);
            if (distance <= bestDistance) {
                best = node;
                bestDistance = distance;
            }
            const Step step = stepFrom(*node, depth, to);
            if (step.near)
                stack.emplace_back(step.near, step.childDepth);
            if (step.far && step.axisDistanceSquared < bestDistance)
                stack.emplace_back(step.far, step.childDepth);
        }
        return best->value;
    }

private:
    struct Step
    {
        const Node *near;
        const Node *far;
        double axisDistanceSquared;
        std::size_t childDepth;
    };

    // A query must have as many coordinates as the stored values; others match nothing.
    bool hasStoredDimensions(const Element &query) const
    {
        return query.coordinates().size() == rootNode_->value.coordinates().size();
    }

    static Step stepFrom(const Node &node, std::size_t depth, const Element &query)
    {
        const auto nodeCoordinates = node.value.coordinates();
        const auto queryCoordinates = query.coordinates();
        const double difference = double(nodeCoordinates[depth % nodeCoordinates.size()]) -
                                  double(queryCoordinates[depth % queryCoordinates.size()]);
        // The query lies below the node on this axis: the left side is the near one.
        const bool queryBelow = difference > 0;
        return Step{
            .near = queryBelow ? node.left.get() : node.right.get(),
            .far = queryBelow ? node.right.get() : node.left.get(),
            .axisDistanceSquared = difference * difference,
            .childDepth = (depth + 1) % nodeCoordinates.size(),
        };
    }

    std::shared_ptr<const Node> rootNode_;
};

} // namespace orbiscribe
