// Matrix arithmetic over plain loops, and the decomposition through OpenCV's SVD.
#include "analysis/Matrix.h"

#include "analysis/detail/ShortestDecimal.h"

#include <opencv2/core.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace orbiscribe {

// Prints the operation and sizes to stderr, then aborts; with b the message gives both operands'
// sizes and storage orders, without it only a's size.
[[noreturn]] static void failCheck(const char *operation, const Matrix &a, const Matrix *b)
{
    if (b)
        std::fprintf(stderr, "matrix %s: sizes %dx%d and %dx%d (orders %d, %d) do not fit\n",
                     operation, a.rows(), a.cols(), b->rows(), b->cols(), int(a.order()),
                     int(b->order()));
    else
        std::fprintf(stderr, "matrix %s: size %dx%d not allowed\n", operation, a.rows(), a.cols());
    std::abort();
}

// Shape means rows, columns and storage order together, so a row-ordered and a column-ordered 2x3
// matrix do not fit each other.
static void requireSameShape(const char *operation, const Matrix &a, const Matrix &b)
{
    if (a.rows() != b.rows() || a.cols() != b.cols() || a.order() != b.order())
        failCheck(operation, a, &b);
}

Matrix::Matrix(std::vector<double> data, MajorOrder order, int rows, int cols)
    : data_(std::move(data))
    , order_(order)
    , rows_(rows)
    , cols_(cols)
{
    // The element count must equal rows times cols, multiplied in size_t so two ints cannot wrap;
    // a 0x5 matrix with no data passes.
    if (rows < 0 || cols < 0 || data_.size() != std::size_t(rows) * std::size_t(cols)) {
        std::fprintf(stderr, "matrix: %zu elements do not make %dx%d\n", data_.size(), rows, cols);
        std::abort();
    }
}

Matrix Matrix::diagonal(int rows, int cols, std::span<const double> values)
{
    const int count = std::min(rows, cols);
    // Unlike the constructor, empty sizes abort here; too few values abort, while values beyond
    // the diagonal are ignored.
    if (rows <= 0 || cols <= 0 || values.size() < std::size_t(count)) {
        std::fprintf(stderr, "matrix diagonal: %dx%d needs %d values, got %zu\n", rows, cols, count,
                     values.size());
        std::abort();
    }
    std::vector<double> data(std::size_t(rows) * std::size_t(cols), 0.0);
    // Each diagonal element sits at i * cols + i in row order; e.g. 3x2 gives count 2, filling
    // indices 0 and 3.
    for (int i = 0; i < count; ++i)
        data[std::size_t(i) * std::size_t(cols) + std::size_t(i)] = values[std::size_t(i)];
    return Matrix(std::move(data), MajorOrder::row, rows, cols);
}

double Matrix::at(int row, int col) const
{
    // Row order puts (row, col) at row * cols + col, column order at col * rows + row; in a 2x3
    // matrix, (0, 1) is index 1 in row order and 2 in column order.
    if (order_ == MajorOrder::row)
        return data_[std::size_t(row) * std::size_t(cols_) + std::size_t(col)];
    return data_[std::size_t(col) * std::size_t(rows_) + std::size_t(row)];
}

// The arithmetic reads the stored data as row order, as every matrix the fit builds is.
Matrix Matrix::product(const Matrix &other) const
{
    // Inner sizes must agree and both orders must match, because the loop below indexes both
    // operands as row order.
    if (cols_ != other.rows_ || order_ != other.order_)
        failCheck("product", *this, &other);
    std::vector<double> result(std::size_t(rows_) * std::size_t(other.cols_), 0.0);
    for (int i = 0; i < rows_; ++i)
        for (int j = 0; j < other.cols_; ++j) {
            double sum = 0.0;
            for (int k = 0; k < cols_; ++k)
                sum += data_[std::size_t(i * cols_ + k)] *
                       other.data_[std::size_t(k * other.cols_ + j)];
            result[std::size_t(i * other.cols_ + j)] = sum;
        }
    return Matrix(std::move(result), order_, rows_, other.cols_);
}

Matrix Matrix::transposed() const
{
    // Source element (i, j) lands at j * rows + i, its row-order place in the cols x rows result;
    // e.g. in a 2x3 source, (0, 2) goes to index 4.
    std::vector<double> result(data_.size());
    for (int i = 0; i < rows_; ++i)
        for (int j = 0; j < cols_; ++j)
            result[std::size_t(j * rows_ + i)] = data_[std::size_t(i * cols_ + j)];
    return Matrix(std::move(result), order_, cols_, rows_);
}

Matrix Matrix::negated() const
{
    std::vector<double> result(data_.size());
    for (std::size_t i = 0; i < data_.size(); ++i)
        result[i] = -data_[i];
    return Matrix(std::move(result), order_, rows_, cols_);
}

Matrix Matrix::sum(const Matrix &other) const
{
    requireSameShape("sum", *this, other);
    std::vector<double> result(data_.size());
    for (std::size_t i = 0; i < data_.size(); ++i)
        result[i] = data_[i] + other.data_[i];
    return Matrix(std::move(result), order_, rows_, cols_);
}

Matrix Matrix::difference(const Matrix &other) const
{
    requireSameShape("difference", *this, other);
    std::vector<double> result(data_.size());
    for (std::size_t i = 0; i < data_.size(); ++i)
        result[i] = data_[i] - other.data_[i];
    return Matrix(std::move(result), order_, rows_, cols_);
}

Matrix Matrix::elementwiseProduct(const Matrix &other) const
{
    requireSameShape("elementwise product", *this, other);
    std::vector<double> result(data_.size());
    for (std::size_t i = 0; i < data_.size(); ++i)
        result[i] = other.data_[i] * data_[i];
    // Taking other's order is the same as this one's, since requireSameShape has already required
    // equal orders.
    return Matrix(std::move(result), other.order_, rows_, cols_);
}

double Matrix::determinant() const
{
    if (rows_ != cols_)
        failCheck("determinant", *this, nullptr);
    // The data is read without regard to storage order; a determinant is unchanged by
    // transposition, so either layout gives the same value.
    const std::vector<double> &m = data_;
    // E.g. [1, 2; 3, 4] gives 1 * 4 - 2 * 3 = -2.
    if (rows_ == 2)
        return m[0] * m[3] - m[1] * m[2];
    if (rows_ == 3)
        return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
               m[2] * (m[3] * m[7] - m[4] * m[6]);
    return 0.0;
}

Matrix Matrix::toOrder(MajorOrder order) const
{
    if (order == order_)
        return *this;
    // Re-lay the same matrix out in the other order.
    std::vector<double> result(data_.size());
    for (int i = 0; i < rows_; ++i)
        for (int j = 0; j < cols_; ++j) {
            const std::size_t target =
                order == MajorOrder::row ? std::size_t(i * cols_ + j) : std::size_t(j * rows_ + i);
            // at reads by the current order and target writes by the new one; e.g. a 2x3 going
            // from row to column order moves (0, 1) from index 1 to index 2.
            result[target] = at(i, j);
        }
    return Matrix(std::move(result), order, rows_, cols_);
}

std::expected<SingularValueDecomposition, MatrixError> Matrix::singularValueDecomposition() const
{
    // An empty matrix or any NaN or infinity is refused before OpenCV sees it.
    if (rows_ == 0 || cols_ == 0)
        return std::unexpected(MatrixError::decompositionFailed);
    for (double value : data_)
        if (!std::isfinite(value))
            return std::unexpected(MatrixError::decompositionFailed);
    const Matrix rowOrdered = toOrder(MajorOrder::row);
    // The cv::Mat wraps rowOrdered's buffer without copying it, so rowOrdered must outlive a; the
    // const_cast only satisfies the constructor's non-const pointer.
    cv::Mat a(rows_, cols_, CV_64F, const_cast<double *>(rowOrdered.data_.data()));
    cv::Mat w;
    cv::Mat u;
    cv::Mat vt;
    try {
        // FULL_UV asks for square U (m x m) and Vᵀ (n x n) instead of thin ones; the size check
        // below rejects any other result shape.
        cv::SVD::compute(a, w, u, vt, cv::SVD::FULL_UV);
    } catch (const cv::Exception &) {
        return std::unexpected(MatrixError::decompositionFailed);
    }
    if (u.rows != rows_ || u.cols != rows_ || vt.rows != cols_ || vt.cols != cols_)
        return std::unexpected(MatrixError::decompositionFailed);
    const auto toMatrix = [](const cv::Mat &m) {
        std::vector<double> data(m.begin<double>(), m.end<double>());
        return Matrix(std::move(data), MajorOrder::row, m.rows, m.cols);
    };
    // w holds min(m, n) values; placing them on an m x n diagonal makes U · Σ · Vᵀ come back to
    // the input's size.
    std::vector<double> singularValues(w.begin<double>(), w.end<double>());
    return SingularValueDecomposition{
        .u = toMatrix(u),
        .sigma = diagonal(rows_, cols_, singularValues),
        .vTransposed = toMatrix(vt),
    };
}

bool Matrix::operator==(const Matrix &other) const
{
    // The storage order counts, so one matrix stored in both orders compares unequal.
    if (order_ != other.order_ || rows_ != other.rows_ || cols_ != other.cols_ ||
        data_.size() != other.data_.size())
        return false;
    for (std::size_t i = 0; i < data_.size(); ++i)
        if (!(std::abs(data_[i] - other.data_[i]) < 0.000001))
            return false;
    return true;
}

std::string Matrix::debugDescription() const
{
    std::string text;
    for (int i = 0; i < rows_; ++i) {
        if (i > 0)
            text += '\n';
        text += '[';
        for (int j = 0; j < cols_; ++j) {
            if (j > 0)
                text += ", ";
            // Reads data_ as row order, so a 2x2 gives "[1.0, 2.0]" and "[3.0, 4.0]" joined by a
            // newline.
            text += detail::shortestDecimal(data_[std::size_t(i * cols_ + j)]);
        }
        text += ']';
    }
    return text;
}

} // namespace orbiscribe
