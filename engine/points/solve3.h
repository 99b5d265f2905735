#pragma once
// The 3 x 3 linear systems of the least-squares planes the engine fits.
#include <cmath>
#include <utility>

namespace tessaryx {

// Solves the 3 x 3 system m c = r, given as the rows [m | r], by Gauss-Jordan
// elimination with partial pivoting; false when a pivot is not above
// `smallest` (the system is singular for the caller's scale).
inline bool solve3(double m[3][4], double c[3], double smallest)
{
    for (int col = 0; col < 3; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 3; ++r)
            if (std::fabs(m[r][col]) > std::fabs(m[pivot][col]))
                pivot = r;
        if (!(std::fabs(m[pivot][col]) > smallest))
            return false;
        std::swap(m[col], m[pivot]);
        for (int r = 0; r < 3; ++r) {
            if (r == col)
                continue;
            const double f = m[r][col] / m[col][col];
            for (int k = col; k < 4; ++k)
                m[r][k] -= f * m[col][k];
        }
    }
    for (int i = 0; i < 3; ++i)
        c[i] = m[i][3] / m[i][i];
    return true;
}

}  // namespace tessaryx
