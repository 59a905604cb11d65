// A small dense matrix of doubles with its storage order; the rigid fit's linear algebra.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <vector>

namespace orbiscribe {

class Matrix;

enum class MatrixError { decompositionFailed };

/// A = U · Σ · Vᵀ with U (m × m) and V (n × n) orthogonal, singular values largest first.
struct SingularValueDecomposition;

/// A plain value: every operation returns a new matrix. Size mismatches are programming errors
/// and stop the program with a message naming the sizes.
class Matrix
{
public:
    enum class MajorOrder { row, column };

    Matrix(std::vector<double> data, MajorOrder order, int rows, int cols);

    /// The m × n matrix with values[i] at (i, i) for i < min(m, n), zeros elsewhere.
    static Matrix diagonal(int rows, int cols, std::span<const double> values);

    const std::vector<double> &data() const { return data_; }
    MajorOrder order() const { return order_; }
    int rows() const { return rows_; }
    int cols() const { return cols_; }
    /// Element (row, col), whatever the storage order.
    double at(int row, int col) const;

    Matrix product(const Matrix &other) const;
    Matrix transposed() const;
    Matrix negated() const;
    Matrix sum(const Matrix &other) const;
    /// This minus the other, element by element.
    Matrix difference(const Matrix &other) const;
    Matrix elementwiseProduct(const Matrix &other) const;
    /// 2 × 2 and 3 × 3 only; any other square size gives 0.
    double determinant() const;
    /// Fails for a matrix holding a value that is not finite, or when the library refuses it.
    [[nodiscard]] std::expected<SingularValueDecomposition, MatrixError>
    singularValueDecomposition() const;

    /// Equal sizes and every element within 0.000001 (strictly).
    bool operator==(const Matrix &other) const;
    /// One bracketed line per row, numbers in their shortest exact form ("[1.0, 2.5]").
    std::string debugDescription() const;

private:
    Matrix toOrder(MajorOrder order) const;

    std::vector<double> data_;
    MajorOrder order_;
    int rows_;
    int cols_;
};

struct SingularValueDecomposition
{
    Matrix u;
    Matrix sigma;
    Matrix vTransposed;
};

} // namespace orbiscribe
