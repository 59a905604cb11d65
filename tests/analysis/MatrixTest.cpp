// Matrix arithmetic, determinant, decomposition, equality and description.
#include "analysis/Matrix.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orbiscribe {
namespace {

// The outer list gives the row count and the first row the column count. It must hold at least one
// row.
Matrix rows(std::vector<std::vector<double>> values)
{
    std::vector<double> data;
    for (const auto &row : values)
        data.insert(data.end(), row.begin(), row.end());
    return Matrix(std::move(data), Matrix::MajorOrder::row, int(values.size()),
                  int(values.front().size()));
}

TEST(Matrix, ArithmeticCases)
{
    const Matrix a = rows({{1, 2, 3}, {4, 5, 6}});
    // The rows of a are (1,2,3) and (4,5,6). Their dot products are 14 and 32 with the first row
    // and 77 for the second with itself.
    EXPECT_EQ(a.product(a.transposed()), rows({{14, 32}, {32, 77}}));
    EXPECT_EQ(a.transposed().rows(), 3);
    EXPECT_EQ(a.transposed().cols(), 2);
    EXPECT_EQ(a.transposed(), rows({{1, 4}, {2, 5}, {3, 6}}));
    EXPECT_EQ(a.transposed().transposed(), a);
    EXPECT_EQ(rows({{5, 5}}).difference(rows({{2, 3}})), rows({{3, 2}}));
    EXPECT_EQ(rows({{5, 5}}).sum(rows({{2, 3}})), rows({{7, 8}}));
    EXPECT_EQ(rows({{5, -5}}).negated(), rows({{-5, 5}}));
    EXPECT_EQ(rows({{2, 3}}).elementwiseProduct(rows({{4, 5}})), rows({{8, 15}}));
    // The values 5 and 7 fill the diagonal of a 2 × 3 matrix, and every other entry is zero.
    EXPECT_EQ(Matrix::diagonal(2, 3, std::vector<double>{5, 7}), rows({{5, 0, 0}, {0, 7, 0}}));
}

TEST(Matrix, DeterminantOfTwoAndThreeOnlyOtherwiseZero)
{
    EXPECT_DOUBLE_EQ(rows({{1, 2}, {3, 4}}).determinant(), -2);
    EXPECT_DOUBLE_EQ(rows({{2, 0, 0}, {0, 3, 0}, {0, 0, 4}}).determinant(), 24);
    // Expanding along the first row: 1·(0 − 24) − 2·(0 − 20) + 3·(0 − 5) = −24 + 40 − 15 = 1.
    EXPECT_DOUBLE_EQ(rows({{1, 2, 3}, {0, 1, 4}, {5, 6, 0}}).determinant(), 1);
    // This 4 × 4 matrix's true determinant is 24, yet 0 is expected because sizes other than 2 and
    // 3 return zero.
    EXPECT_DOUBLE_EQ(rows({{1, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 3, 0}, {0, 0, 0, 4}}).determinant(),
                     0);
}

TEST(Matrix, DecompositionGivesOrthogonalFactorsThatRebuildTheInput)
{
    const Matrix inputs[] = {
        rows({{3, 0}, {0, -2}}),
        rows({{1, 2}, {3, 4}}),
        rows({{1, 2, 3}, {4, 5, 6}}),
        rows({{0.5, -1.5}, {2.5, 0.25}, {-1, 3}}),
    };
    for (const Matrix &a : inputs) {
        SCOPED_TRACE(a.debugDescription());
        const auto svd = a.singularValueDecomposition();
        ASSERT_TRUE(svd.has_value());
        EXPECT_EQ(svd->u.rows(), a.rows());
        EXPECT_EQ(svd->vTransposed.rows(), a.cols());
        // U·Σ·Vᵀ must give back the input, within the tolerance that equality uses.
        EXPECT_EQ(svd->u.product(svd->sigma).product(svd->vTransposed), a);
        const Matrix identityU =
            Matrix::diagonal(a.rows(), a.rows(), std::vector<double>(std::size_t(a.rows()), 1));
        // U times its transpose must give the identity, which shows U is orthogonal.
        EXPECT_EQ(svd->u.product(svd->u.transposed()), identityU);
        // The singular values on Σ's diagonal must never increase.
        for (int i = 1; i < std::min(a.rows(), a.cols()); ++i)
            EXPECT_GE(svd->sigma.at(i - 1, i - 1), svd->sigma.at(i, i));
    }
    const auto svd = rows({{3, 0}, {0, -2}}).singularValueDecomposition();
    ASSERT_TRUE(svd.has_value());
    // The minus sign of −2 ends up in the factors, leaving the singular value 2.
    EXPECT_EQ(svd->sigma, rows({{3, 0}, {0, 2}}));
}

TEST(Matrix, DecompositionOfANonFiniteMatrixFails)
{
    const auto svd = rows({{NAN, 0}, {0, 1}}).singularValueDecomposition();
    ASSERT_FALSE(svd.has_value());
    EXPECT_EQ(svd.error(), MatrixError::decompositionFailed);
}

TEST(Matrix, EqualityUsesAStrictToleranceOfOneMillionth)
{
    const Matrix a = rows({{1, 2}, {3, 4}});
    // A difference of 0.0000005 counts as equal, but a difference of exactly 0.000001 does not, so
    // the tolerance is strict.
    EXPECT_EQ(a, rows({{1, 2}, {3, 4.0000005}}));
    EXPECT_NE(a, rows({{1, 2}, {3, 4.000001}}));
    EXPECT_NE(a, rows({{1, 2, 3, 4}}));
    // The same four values stored in column order do not equal a.
    EXPECT_NE(a, Matrix({1, 2, 3, 4}, Matrix::MajorOrder::column, 2, 2));
}

TEST(Matrix, DescribesOneBracketedRowPerLine)
{
    EXPECT_EQ(rows({{1, 2.5}, {-3, 0.1}}).debugDescription(), "[1.0, 2.5]\n[-3.0, 0.1]");
    // A column-ordered matrix is described from its stored data, read as rows.
    EXPECT_EQ(Matrix({1, 2, 3, 4}, Matrix::MajorOrder::column, 2, 2).debugDescription(),
              "[1.0, 2.0]\n[3.0, 4.0]");
}

TEST(MatrixDeathTest, SizeMismatchStopsTheProgram)
{
    // The threadsafe style runs each death check in a freshly started process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A 1 × 2 matrix cannot multiply another 1 × 2 matrix. The program must stop with a message
    // containing "product".
    EXPECT_DEATH(rows({{1, 2}}).product(rows({{1, 2}})), "product");
    EXPECT_DEATH(rows({{1, 2}}).sum(rows({{1}, {2}})), "sum");
}

} // namespace
} // namespace orbiscribe
