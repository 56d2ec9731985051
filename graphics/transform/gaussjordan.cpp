/*
 * Allocates matrices as arrays of row pointers and solves dense linear systems in them. Each
 * elimination step picks a pivot, brings it onto the diagonal, scales its row and clears its
 * column in the other rows, with the same operations applied to the vectors. On success the
 * vectors hold the solutions and the matrix holds its own inverse, possibly with its row pointers
 * in another order.
 */
#include "graphics/transform/gaussjordan.h"

#include <cmath>
#include <cstddef>
#include <utility>

#include "kernel/os/memory.h"

namespace qv {

double **AllocDoubleMatrix(int32_t rows, int32_t columns) {
    if (rows < 1 || columns < 1) return nullptr;
    auto **matrix = static_cast<double **>(AllocateMemory(sizeof(double *) * size_t(rows), 1));
    if (!matrix) return nullptr;
    for (int32_t i = 0; i < rows; i++) {
        matrix[i] = static_cast<double *>(AllocateMemory(sizeof(double) * size_t(columns), 1));
        if (!matrix[i]) {
            // Row i failed, so just the i rows before it exist to be freed.
            FreeDoubleMatrix(matrix, i);
            return nullptr;
        }
    }
    return matrix;
}

void FreeDoubleMatrix(double **matrix, int32_t rows) {
    if (!matrix) return;
    for (int32_t i = 0; i < rows; i++)
        FreeMemory(matrix[i]);
    FreeMemory(matrix);
}

int32_t SolveGaussJordan(double **matrix, double **vectors, int32_t n, int32_t count) {
    if (n < 1) return 0;
    // Per column: how often it was chosen; per step: the pivot's original row and column.
    auto *book = static_cast<int32_t *>(AllocateMemory(sizeof(int32_t) * 3 * size_t(n), 1));
    if (!book) return 0;
    int32_t *chosen = book, *pivotrow = book + n, *pivotcolumn = book + 2 * n;
    int32_t solved = 1;
    for (int32_t step = 0; step < n && solved; step++) {
        // The largest entry among unused rows and columns; the last one found wins ties, and entries that
        // are not numbers never win.
        double biggest = 0.0;
        int32_t row = -1, column = -1;
        for (int32_t j = 0; j < n; j++) {
            if (chosen[j]) continue;
            for (int32_t k = 0; k < n; k++) {
                // Since biggest starts at 0 and ties win, an all-zero remainder still yields a
                // pivot, which the zero test below rejects; column stays -1 only if no entry
                // compares.
                if (chosen[k] || !(std::fabs(matrix[j][k]) >= biggest)) continue;
                biggest = std::fabs(matrix[j][k]);
                row = j, column = k;
            }
        }
        if (column < 0 || ++chosen[column] > 1) {
            solved = 0;
            break;
        }
        if (row != column) {
            std::swap(matrix[row], matrix[column]);
            for (int32_t v = 0; v < count; v++)
                std::swap(vectors[v][row], vectors[v][column]);
        }
        pivotrow[step] = row, pivotcolumn[step] = column;
        double *pivot = matrix[column];
        if (pivot[column] == 0.0) {
            solved = 0;
            break;
        }
        const double inverse = 1.0 / pivot[column];
        // Storing 1 before the scaling leaves the reciprocal here, as the inverse needs: a pivot
        // of 4 becomes 0.25.
        pivot[column] = 1.0;
        for (int32_t k = 0; k < n; k++)
            pivot[k] *= inverse;
        for (int32_t v = 0; v < count; v++)
            vectors[v][column] *= inverse;
        for (int32_t j = 0; j < n; j++) {
            if (j == column) continue;
            double factor = matrix[j][column];
            // Cleared first so that the loop leaves -factor / pivot here, again an entry of the
            // inverse: factor 2 and pivot 4 give -0.5.
            matrix[j][column] = 0.0;
            for (int32_t k = 0; k < n; k++)
                matrix[j][k] -= pivot[k] * factor;
            for (int32_t v = 0; v < count; v++)
                vectors[v][j] -= vectors[v][column] * factor;
        }
    }
    // The vectors need no reordering: each pivot was moved to the row numbered like its column, so
    // entry i already belongs to unknown i.
    if (solved) {
        // The row exchanges permuted the columns of the inverse left in the matrix; undo them.
        for (int32_t step = n - 1; step >= 0; step--) {
            if (pivotrow[step] == pivotcolumn[step]) continue;
            for (int32_t j = 0; j < n; j++)
                std::swap(matrix[j][pivotrow[step]], matrix[j][pivotcolumn[step]]);
        }
    }
    FreeMemory(book);
    return solved;
}

}  // namespace qv
