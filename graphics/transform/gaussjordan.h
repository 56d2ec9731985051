// Small dense linear systems: the least-squares fits of the distortion engine.
#pragma once
#include <cstdint>

namespace qv {

// rows arrays of columns zero-filled doubles, or NULL (nothing left allocated) when any allocation fails
// or a size is below 1.
double **AllocDoubleMatrix(int32_t rows, int32_t columns);
// NULL does nothing.
void FreeDoubleMatrix(double **matrix, int32_t rows);

// Solves matrix . X = vectors in place by Gauss-Jordan elimination with full pivoting: matrix is n x n,
// vectors holds count vectors of n entries (vectors[k][i]), replaced by the solutions. 1 solved; 0 when a
// pivot is exactly zero, not a number, or a column is chosen twice (the matrix is then garbage), or on
// allocation failure.
int32_t SolveGaussJordan(double **matrix, double **vectors, int32_t n, int32_t count);

}  // namespace qv
