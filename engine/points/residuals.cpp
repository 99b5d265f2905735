// The control points' errors under the transformation the export fits
// through them, and the choice of that transformation.
#include "engine/points/residuals.h"

#include "engine/export/cancel_token.h"
#include "engine/export/export_error.h"
#include "engine/points/gcp_system.h"
#include "engine/io/gdal_handles.h"
#include "engine/grid/layer_extent.h"
#include "engine/text/messages.h"

#include <cpl_error.h>
#include <gdal_alg.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tessaryx {

namespace {

// EPSG:3395's x is the longitude times the WGS 84 semi-major axis: one turn of the world.
constexpr double kWorldWidth = 2 * std::numbers::pi * 6378137.0;

// Above this the left-out error has to be before a point can stand out: a
// pixel or two is where anyone's click lands.
constexpr double kOutlierFloorPixels = 2.0;
// How many times the median of the others a point's left-out error must be.
constexpr double kOutlierFactor = 3.0;
// A higher polynomial order is taken only when its left-out errors are this
// much smaller than a lower one's.
constexpr double kHigherOrderGain = 0.9;

// GDAL's messages about points it cannot fit are no news to anyone: the grid
// simply shows no errors. They go neither to the terminal nor into the last
// error the export reports.
struct QuietGdal {
    CPLErrorStateBackuper state;   // restored last, after the handler is gone
    CPLErrorHandlerPusher handler{CPLQuietErrorHandler};
};

SpatialRefPtr fromProj(const char* definition)
{
    SpatialRefPtr srs(OSRNewSpatialReference(nullptr));
    if (!srs || OSRImportFromProj4(srs.get(), definition) != OGRERR_NONE)
        return nullptr;
    OSRSetAxisMappingStrategy(srs.get(), OAMS_TRADITIONAL_GIS_ORDER);
    return srs;
}

SpatialRefPtr mapSystem()
{
    SpatialRefPtr srs(OSRNewSpatialReference(nullptr));
    if (!srs || OSRImportFromEPSG(srs.get(), 3395) != OGRERR_NONE)
        return nullptr;
    OSRSetAxisMappingStrategy(srs.get(), OAMS_TRADITIONAL_GIS_ORDER);
    return srs;
}

// ---- Small dense linear algebra: LU with partial pivoting, row-major. ----

class LuSystem {
public:
    // False when the matrix is singular, or so near it that its solutions are noise.
    bool factor(std::vector<double> a, int n)
    {
        m_a = std::move(a);
        m_n = n;
        m_pivots.assign(size_t(n), 0);
        double largest = 0;
        for (double v : m_a)
            largest = std::max(largest, std::fabs(v));
        if (!(largest > 0) || !std::isfinite(largest))
            return false;
        for (int k = 0; k < n; ++k) {
            int p = k;
            for (int i = k + 1; i < n; ++i)
                if (std::fabs(at(i, k)) > std::fabs(at(p, k)))
                    p = i;
            if (!(std::fabs(at(p, k)) > 1e-12 * largest))
                return false;
            m_pivots[size_t(k)] = p;
            if (p != k)
                for (int j = 0; j < n; ++j)
                    std::swap(at(k, j), at(p, j));
            const double pivot = at(k, k);
            for (int i = k + 1; i < n; ++i) {
                const double f = at(i, k) / pivot;
                at(i, k) = f;
                if (f != 0)
                    for (int j = k + 1; j < n; ++j)
                        at(i, j) -= f * at(k, j);
            }
        }
        return true;
    }

    // b becomes the solution.
    void solve(double* b) const
    {
        // The rows were swapped whole, the multipliers with them: every swap first.
        for (int k = 0; k < m_n; ++k)
            std::swap(b[k], b[m_pivots[size_t(k)]]);
        // Row by row, along the stored rows: a thousand points' system stays in the cache.
        for (int i = 1; i < m_n; ++i) {
            const double* row = &m_a[size_t(i) * size_t(m_n)];
            double sum = 0;
            for (int k = 0; k < i; ++k)
                sum += row[k] * b[k];
            b[i] -= sum;
        }
        for (int k = m_n - 1; k >= 0; --k) {
            const double* row = &m_a[size_t(k) * size_t(m_n)];
            double sum = 0;
            for (int j = k + 1; j < m_n; ++j)
                sum += row[j] * b[j];
            b[k] = (b[k] - sum) / row[k];
        }
    }

private:
    double& at(int i, int j) { return m_a[size_t(i) * size_t(m_n) + size_t(j)]; }
    double at(int i, int j) const { return m_a[size_t(i) * size_t(m_n) + size_t(j)]; }

    std::vector<double> m_a;
    std::vector<int> m_pivots;
    int m_n = 0;
};

struct Point2 {
    double x = 0;
    double y = 0;
};

// Where the fit through all the other samples puts a sample, and how that
// fit's output moves there with its input: [d out.x/d in.x, d out.x/d in.y,
// d out.y/d in.x, d out.y/d in.y].
struct LeftOut {
    Point2 value;
    double jacobian[4] = {0, 0, 0, 0};

    // The input step that would close the gap from value to target, through
    // the fit's slope there; none where the fit folds the plane flat.
    std::optional<Point2> stepTo(const Point2& target) const
    {
        const double det = jacobian[0] * jacobian[3] - jacobian[1] * jacobian[2];
        const double dx = target.x - value.x, dy = target.y - value.y;
        const Point2 step{(dx * jacobian[3] - jacobian[1] * dy) / det, (jacobian[0] * dy - jacobian[2] * dx) / det};
        if (!std::isfinite(step.x) || !std::isfinite(step.y))
            return std::nullopt;
        return step;
    }
};
using LeftOuts = std::vector<std::optional<LeftOut>>;

// The inverse of a, in place: Gauss-Jordan with row pivoting, the columns
// swapped back in reverse at the end. A third of the work of a factorisation
// and a solve for every column. False when a is singular, or so near it that
// its inverse is noise.
bool invertInPlace(std::vector<double>& a, int n)
{
    double largest = 0;
    for (double v : a)
        largest = std::max(largest, std::fabs(v));
    if (!(largest > 0) || !std::isfinite(largest))
        return false;
    std::vector<int> pivots(static_cast<size_t>(n));
    std::vector<double> pivotRow(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        int p = k;
        for (int i = k + 1; i < n; ++i)
            if (std::fabs(a[size_t(i) * size_t(n) + size_t(k)]) > std::fabs(a[size_t(p) * size_t(n) + size_t(k)]))
                p = i;
        double* rowK = &a[size_t(k) * size_t(n)];
        if (p != k)
            std::swap_ranges(rowK, rowK + n, &a[size_t(p) * size_t(n)]);
        pivots[size_t(k)] = p;
        const double pivot = rowK[k];
        if (!(std::fabs(pivot) > 1e-12 * largest))
            return false;
        rowK[k] = 1.0;
        for (int j = 0; j < n; ++j)
            rowK[j] /= pivot;
        std::copy(rowK, rowK + n, pivotRow.begin());
        for (int i = 0; i < n; ++i) {
            if (i == k)
                continue;
            double* row = &a[size_t(i) * size_t(n)];
            const double f = row[k];
            if (f == 0)
                continue;
            row[k] = 0.0;
            for (int j = 0; j < n; ++j)
                row[j] -= f * pivotRow[size_t(j)];
        }
    }
    for (int k = n - 1; k >= 0; --k) {
        const int p = pivots[size_t(k)];
        if (p != k)
            for (int i = 0; i < n; ++i)
                std::swap(a[size_t(i) * size_t(n) + size_t(k)], a[size_t(i) * size_t(n) + size_t(p)]);
    }
    return true;
}

// The inputs moved to their centre and divided by their spread: the same
// polynomials and the same spline, with sums that stay well conditioned.
// Uniform, so the spline's distances keep their proportions.
struct Normalised {
    std::vector<Point2> points;
    double spread = 1;
};

Normalised normalised(const std::vector<Point2>& in)
{
    Point2 mean;
    for (const Point2& p : in) {
        mean.x += p.x;
        mean.y += p.y;
    }
    mean.x /= double(in.size());
    mean.y /= double(in.size());
    Normalised out;
    out.spread = 0;
    for (const Point2& p : in)
        out.spread = std::max({out.spread, std::fabs(p.x - mean.x), std::fabs(p.y - mean.y)});
    if (!(out.spread > 0))
        out.spread = 1;
    out.points.reserve(in.size());
    for (const Point2& p : in)
        out.points.push_back({(p.x - mean.x) / out.spread, (p.y - mean.y) / out.spread});
    return out;
}

// 1, x, y, x², xy, y², x³, x²y, xy², y³: the first termCount(order) of them,
// and their derivatives along x and along y.
void monomials(const Point2& p, int order, double* value, double* alongX, double* alongY)
{
    // Powers by multiplication: pow() for each term was most of the time a
    // million points took.
    double px[4] = {1, p.x, 0, 0}, py[4] = {1, p.y, 0, 0};
    for (int e = 2; e <= std::min(order, 3); ++e) {
        px[e] = px[e - 1] * p.x;
        py[e] = py[e - 1] * p.y;
    }
    int k = 0;
    for (int degree = 0; degree <= order; ++degree)
        for (int i = degree; i >= 0; --i, ++k) {
            const int j = degree - i;
            value[k] = px[i] * py[j];
            if (alongX)
                alongX[k] = i > 0 ? i * px[i - 1] * py[j] : 0.0;
            if (alongY)
                alongY[k] = j > 0 ? j * px[i] * py[j - 1] : 0.0;
        }
}

// For each sample, the least-squares polynomial of the order from in to out
// fitted through all the others, at that sample. With the hat matrix
// H = X (XᵀX)⁻¹ Xᵀ, fitted without sample i the output there misses by
// eᵢ / (1 − hᵢᵢ), eᵢ the ordinary residual, and the coefficients are
// β − (XᵀX)⁻¹ xᵢ eᵢ / (1 − hᵢᵢ): one fit instead of n. None for a sample
// whose leverage is 1 (the others fix no polynomial); nothing at all when the
// samples fix none.
std::optional<LeftOuts> leftOutPolynomial(const std::vector<Point2>& in, const std::vector<Point2>& out, int order)
{
    const int m = termCount(order);
    const size_t n = in.size();
    if (int(n) < m)
        return std::nullopt;
    const Normalised u = normalised(in);
    std::vector<double> rows(n * size_t(m));
    for (size_t i = 0; i < n; ++i)
        monomials(u.points[i], order, &rows[i * size_t(m)], nullptr, nullptr);
    std::vector<double> normal(size_t(m * m), 0.0);
    std::vector<double> bx(size_t(m), 0.0), by(size_t(m), 0.0);
    for (size_t i = 0; i < n; ++i) {
        stopIfCancelledEvery(i);
        const double* r = &rows[i * size_t(m)];
        for (int a = 0; a < m; ++a) {
            for (int b = 0; b < m; ++b)
                normal[size_t(a * m + b)] += r[a] * r[b];
            bx[size_t(a)] += r[a] * out[i].x;
            by[size_t(a)] += r[a] * out[i].y;
        }
    }
    LuSystem lu;
    if (!lu.factor(normal, m))
        return std::nullopt;
    lu.solve(bx.data());
    lu.solve(by.data());
    LeftOuts result(n);
    std::vector<double> z(static_cast<size_t>(m)), value(static_cast<size_t>(m)), dx(static_cast<size_t>(m)),
        dy(static_cast<size_t>(m));
    for (size_t i = 0; i < n; ++i) {
        stopIfCancelledEvery(i);
        const double* r = &rows[i * size_t(m)];
        std::copy(r, r + m, z.begin());
        lu.solve(z.data());
        double leverage = 0, fx = 0, fy = 0;
        for (int a = 0; a < m; ++a) {
            leverage += r[a] * z[size_t(a)];
            fx += r[a] * bx[size_t(a)];
            fy += r[a] * by[size_t(a)];
        }
        const double spare = 1.0 - leverage;
        if (spare < 1e-9)
            continue;
        const double ex = (out[i].x - fx) / spare, ey = (out[i].y - fy) / spare;
        LeftOut left;
        left.value = Point2{out[i].x - ex, out[i].y - ey};
        monomials(u.points[i], order, value.data(), dx.data(), dy.data());
        for (int a = 0; a < m; ++a) {
            const double cx = bx[size_t(a)] - z[size_t(a)] * ex;
            const double cy = by[size_t(a)] - z[size_t(a)] * ey;
            left.jacobian[0] += cx * dx[size_t(a)] / u.spread;
            left.jacobian[1] += cx * dy[size_t(a)] / u.spread;
            left.jacobian[2] += cy * dx[size_t(a)] / u.spread;
            left.jacobian[3] += cy * dy[size_t(a)] / u.spread;
        }
        result[i] = left;
    }
    return result;
}

// r² log r, the thin plate spline's kernel (GDAL's r² log r² is twice it,
// which changes the weights, not the spline).
double splineKernel(double dx, double dy)
{
    const double r2 = dx * dx + dy * dy;
    return r2 > 0 ? 0.5 * r2 * std::log(r2) : 0.0;
}

// Its derivative along dx (along dy with the two swapped).
double splineKernelSlope(double dx, double dy)
{
    const double r2 = dx * dx + dy * dy;
    return r2 > 0 ? dx * (std::log(r2) + 1.0) : 0.0;
}

// The thin plate spline through the samples, held as the inverse of its
// system A = [K P; Pᵀ 0]. The spline through all the others misses sample i
// by cᵢ / (A⁻¹)ᵢᵢ, c = A⁻¹y its weights (Rippa's rule), and its weights are
// c − A⁻¹eᵢ cᵢ / (A⁻¹)ᵢᵢ: the n fits cost one inverse. Leaving a sample out
// for good is a rank-one change of the inverse, so the rounds of naming the
// points that stand out cost no new inverse either.
class SplineSystem {
public:
    // False when the samples fix no spline (fewer than 3, or all on a line).
    bool build(const std::vector<Point2>& in)
    {
        m_n = int(in.size());
        if (m_n < 3)
            return false;
        m_norm = normalised(in);
        const std::vector<Point2>& u = m_norm.points;
        const int size = m_n + 3;
        std::vector<double> a(size_t(size) * size_t(size), 0.0);
        const auto at = [&](int i, int j) -> double& { return a[size_t(i) * size_t(size) + size_t(j)]; };
        for (int i = 0; i < m_n; ++i) {
            for (int j = 0; j < m_n; ++j)
                at(i, j) = splineKernel(u[size_t(i)].x - u[size_t(j)].x, u[size_t(i)].y - u[size_t(j)].y);
            const double p[3] = {1.0, u[size_t(i)].x, u[size_t(i)].y};
            for (int k = 0; k < 3; ++k) {
                at(i, m_n + k) = p[k];
                at(m_n + k, i) = p[k];
            }
        }
        if (!invertInPlace(a, size))
            return false;
        m_inverse = std::move(a);
        m_removed.assign(size_t(m_n), false);
        return true;
    }

    int count() const { return m_n; }
    int kept() const { return int(std::count(m_removed.begin(), m_removed.end(), false)); }
    bool removed(int i) const { return m_removed[size_t(i)]; }

    // Sample i left out for good.
    void remove(int i)
    {
        const int size = m_n + 3;
        const double pivot = inv(i, i);
        std::vector<double> column(static_cast<size_t>(size));
        for (int a = 0; a < size; ++a)
            column[size_t(a)] = inv(a, i);
        for (int a = 0; a < size; ++a) {
            const double f = column[size_t(a)] / pivot;
            if (f == 0)
                continue;
            double* row = &m_inverse[size_t(a) * size_t(size)];
            for (int b = 0; b < size; ++b)
                row[b] -= f * column[size_t(b)];
        }
        for (int a = 0; a < size; ++a) {
            inv(a, i) = 0;
            inv(i, a) = 0;
        }
        m_removed[size_t(i)] = true;
    }

    // For each sample kept, the spline through the other kept samples there;
    // none for those left out. out holds one value per sample.
    LeftOuts leftOuts(const std::vector<Point2>& out) const
    {
        const int size = m_n + 3;
        LeftOuts result(static_cast<size_t>(m_n));
        if (kept() <= 3)
            return result;   // two points left fix no spline
        // The weights: the rows and columns of the samples left out are nought.
        std::vector<double> cx(size_t(size), 0.0), cy(size_t(size), 0.0);
        for (int a = 0; a < size; ++a) {
            const double* row = &m_inverse[size_t(a) * size_t(size)];
            for (int j = 0; j < m_n; ++j) {
                cx[size_t(a)] += row[j] * out[size_t(j)].x;
                cy[size_t(a)] += row[j] * out[size_t(j)].y;
            }
        }
        const std::vector<Point2>& u = m_norm.points;
        for (int i = 0; i < m_n; ++i) {
            const double diagonal = inv(i, i);
            if (m_removed[size_t(i)] || !(std::fabs(diagonal) > 0))
                continue;
            const double fx = cx[size_t(i)] / diagonal, fy = cy[size_t(i)] / diagonal;
            LeftOut left;
            left.value = Point2{out[size_t(i)].x - fx, out[size_t(i)].y - fy};
            // The slope of the spline without the point, at the point.
            const double* z = &m_inverse[size_t(i) * size_t(size)];
            for (int j = 0; j < size; ++j) {
                const double wx = cx[size_t(j)] - z[j] * fx;
                const double wy = cy[size_t(j)] - z[j] * fy;
                double sx = 0, sy = 0;
                if (j < m_n) {
                    const double dx = u[size_t(i)].x - u[size_t(j)].x, dy = u[size_t(i)].y - u[size_t(j)].y;
                    sx = splineKernelSlope(dx, dy);
                    sy = splineKernelSlope(dy, dx);
                } else if (j == m_n + 1) {
                    sx = 1;
                } else if (j == m_n + 2) {
                    sy = 1;
                }
                left.jacobian[0] += wx * sx / m_norm.spread;
                left.jacobian[1] += wx * sy / m_norm.spread;
                left.jacobian[2] += wy * sx / m_norm.spread;
                left.jacobian[3] += wy * sy / m_norm.spread;
            }
            result[size_t(i)] = left;
        }
        return result;
    }

private:
    double& inv(int a, int b) { return m_inverse[size_t(a) * size_t(m_n + 3) + size_t(b)]; }
    double inv(int a, int b) const { return m_inverse[size_t(a) * size_t(m_n + 3) + size_t(b)]; }

    int m_n = 0;
    Normalised m_norm;
    std::vector<double> m_inverse;
    std::vector<bool> m_removed;
};

std::optional<LeftOuts> leftOut(const std::vector<Point2>& in, const std::vector<Point2>& out, const FitMethod& method)
{
    if (!method.spline)
        return leftOutPolynomial(in, out, method.order);
    SplineSystem spline;
    if (!spline.build(in))
        return std::nullopt;
    return spline.leftOuts(out);
}

struct Samples {
    std::vector<Point2> pixels;  // the points' picture positions
    std::vector<Point2> degrees; // their longitudes and latitudes as the warp reads them
};

Samples samplesOf(const std::vector<ControlPoint>& points)
{
    Samples s;
    for (const ControlPoint& p : points) {
        s.pixels.push_back({double(p.x), double(p.y)});
        s.degrees.push_back({*p.lon, *p.lat});
    }
    return s;
}

// How far in picture pixels the fit without the point puts its pixel from its
// coordinates: the miss in degrees taken back through that fit's own slope,
// which a far-off point among the others cannot shrink for the point itself.
std::optional<double> leftOutPixels(const LeftOut& left, const Point2& degrees)
{
    const std::optional<Point2> step = left.stepTo(degrees);
    if (!step)
        return std::nullopt;
    return std::hypot(step->x, step->y);
}

// The root mean square of the left-out pixel errors under the order; none
// when a point has none.
std::optional<double> leftOutRms(const Samples& s, int order)
{
    const auto loo = leftOutPolynomial(s.pixels, s.degrees, order);
    if (!loo)
        return std::nullopt;
    double sum = 0;
    for (size_t i = 0; i < loo->size(); ++i) {
        const std::optional<double> d = (*loo)[i] ? leftOutPixels(*(*loo)[i], s.degrees[i]) : std::nullopt;
        if (!d)
            return std::nullopt;
        sum += *d * *d;
    }
    return std::sqrt(sum / double(loo->size()));
}

FitMethod automaticFit(const std::vector<ControlPoint>& points)
{
    const Samples s = samplesOf(points);
    const int n = int(points.size());
    FitMethod best{false, 1};
    std::optional<double> bestRms;
    for (int order = 1; order <= 3; ++order) {
        if (n < termCount(order) + 2)
            break;
        const std::optional<double> rms = leftOutRms(s, order);
        if (!rms || !std::isfinite(*rms))
            continue;
        if (!bestRms || *rms < kHigherOrderGain * *bestRms) {
            best.order = order;
            bestRms = rms;
        }
    }
    return best;
}

// Whether the value at index stands out among values: outlyingPoints' rule.
bool standsOut(const std::vector<double>& values, size_t index)
{
    if (values.size() < 3 || !(values[index] > kOutlierFloorPixels))
        return false;
    std::vector<double> others = values;
    others.erase(others.begin() + long(index));
    const size_t middle = others.size() / 2;
    std::nth_element(others.begin(), others.begin() + long(middle), others.end());
    double median = others[middle];
    if (others.size() % 2 == 0)
        median = (median + *std::max_element(others.begin(), others.begin() + long(middle))) / 2;
    return values[index] > kOutlierFactor * median;
}

// The points named as standing out, one at a time: the largest left-out error
// is checked against the others', and once named the point is left out of
// the next round. A misplaced point also drags the fits of its neighbours
// without it; judged again without that point, they fall back in line
// instead of being named beside it. Only among points that leave at least
// two to spare: with one, every left-out error follows the same single
// discrepancy, and which point causes it cannot be told.
// The largest of the left-out errors in pixels, when it stands out; its index
// into loo.
std::optional<size_t> standingOut(const LeftOuts& loo, const std::vector<Point2>& degrees)
{
    std::vector<double> values;
    std::vector<size_t> at;
    for (size_t j = 0; j < loo.size(); ++j) {
        const std::optional<double> d = loo[j] ? leftOutPixels(*loo[j], degrees[j]) : std::nullopt;
        if (d) {
            values.push_back(*d);
            at.push_back(j);
        }
    }
    if (values.empty())
        return std::nullopt;
    const size_t largest = size_t(std::max_element(values.begin(), values.end()) - values.begin());
    if (!standsOut(values, largest))
        return std::nullopt;
    return at[largest];
}

// The spline's rounds, on its system as built from all the samples.
std::vector<size_t> namedSplineOutliers(SplineSystem& spline, const Samples& all)
{
    std::vector<size_t> named;
    while (spline.kept() >= 3 + 2) {
        const std::optional<size_t> i = standingOut(spline.leftOuts(all.degrees), all.degrees);
        if (!i)
            break;
        named.push_back(*i);
        spline.remove(int(*i));
    }
    return named;
}

std::vector<size_t> namedOutliers(const Samples& all, const FitMethod& method)
{
    const size_t spareNeeded = size_t(method.spline ? 3 : termCount(method.order)) + 2;
    std::vector<size_t> named;
    std::vector<size_t> kept(all.pixels.size());
    for (size_t k = 0; k < kept.size(); ++k)
        kept[k] = k;
    while (kept.size() >= spareNeeded) {
        Samples s;
        for (size_t k : kept) {
            s.pixels.push_back(all.pixels[k]);
            s.degrees.push_back(all.degrees[k]);
        }
        const auto loo = leftOut(s.pixels, s.degrees, method);
        if (!loo)
            break;
        std::vector<double> values;
        std::vector<size_t> at;   // index into kept of each value
        for (size_t j = 0; j < kept.size(); ++j) {
            const std::optional<double> d = (*loo)[j] ? leftOutPixels(*(*loo)[j], s.degrees[j]) : std::nullopt;
            if (d) {
                values.push_back(*d);
                at.push_back(j);
            }
        }
        if (values.empty())
            break;
        const size_t largest = size_t(std::max_element(values.begin(), values.end()) - values.begin());
        if (!standsOut(values, largest))
            break;
        named.push_back(kept[at[largest]]);
        kept.erase(kept.begin() + long(at[largest]));
    }
    return named;
}

std::vector<ControlPoint> completePoints(const std::vector<ControlPoint>& points, std::vector<size_t>* where = nullptr)
{
    std::vector<ControlPoint> complete;
    for (size_t i = 0; i < points.size(); ++i) {
        if (points[i].lon && points[i].lat) {
            complete.push_back(points[i]);
            if (where)
                where->push_back(i);
        }
    }
    return complete;
}

// GDAL's own transformer for the method, pixel to degrees forward.
struct GdalFit {
    void* handle = nullptr;
    GDALTransformerFunc transform = nullptr;
    GdalFit(const std::vector<GDAL_GCP>& gcps, const FitMethod& method)
    {
        if (method.spline) {
            handle = GDALCreateTPSTransformer(int(gcps.size()), gcps.data(), FALSE);
            transform = GDALTPSTransform;
        } else {
            handle = GDALCreateGCPTransformer(int(gcps.size()), gcps.data(), method.order, FALSE);
            transform = GDALGCPTransform;
        }
    }
    ~GdalFit()
    {
        if (handle)
            GDALDestroyTransformer(handle);
    }
    GdalFit(const GdalFit&) = delete;
    GdalFit& operator=(const GdalFit&) = delete;
};

}  // namespace

FitMethod fitForWarp(Transformation transformation, const std::vector<ControlPoint>& points)
{
    const std::vector<ControlPoint> complete = completePoints(points);
    if (int(complete.size()) < minimumPoints(transformation))
        throw ExportError(msg::TooFewPointsForTransform.arg(transformationName(transformation))
                              .arg(minimumPoints(transformation)));
    switch (transformation) {
    case Transformation::Automatic: return automaticFit(complete);
    case Transformation::Polynomial1: return FitMethod{false, 1};
    case Transformation::Polynomial2: return FitMethod{false, 2};
    case Transformation::Polynomial3: return FitMethod{false, 3};
    case Transformation::ThinPlateSpline: return FitMethod{true, 0};
    }
    return FitMethod{};
}

FitMethod chooseFit(Transformation transformation, const std::vector<ControlPoint>& points, const PointsCrs& crs)
{
    const std::vector<ControlPoint> complete = completePoints(points);
    if (transformation != Transformation::Automatic || int(complete.size()) < minimumPoints(transformation))
        return fitForWarp(transformation, complete);
    const QuietGdal quiet;
    return fitForWarp(transformation, unwrapLongitudes(pointsForWarp(complete, crs)));
}

std::optional<PointResiduals> computeResiduals(const std::vector<ControlPoint>& points, const PointsCrs& crs,
                                               Transformation transformation)
{
    std::vector<size_t> where;   // the position of each complete point among the points given
    std::vector<ControlPoint> complete = completePoints(points, &where);
    if (int(complete.size()) < std::max(3, minimumPoints(transformation)))
        return std::nullopt;

    const QuietGdal quiet;
    FitMethod method;
    // The points as the export's warp reads them.
    try {
        complete = unwrapLongitudes(pointsForWarp(complete, crs));
        method = fitForWarp(transformation, complete);
    } catch (const ExportError&) {
        return std::nullopt;
    }

    // The spline passes through every point: its ordinary errors are nought,
    // and GDAL's own spline (a solve as large as ours) is not needed for them.
    const std::vector<GDAL_GCP> gcps = gdalGcps(complete);
    const std::optional<GdalFit> fit = method.spline ? std::nullopt : std::make_optional<GdalFit>(gcps, method);
    if (fit && !fit->handle)
        return std::nullopt;
    const SpatialRefPtr source = fromProj(warpPointsSystem(crs));
    const SpatialRefPtr target = mapSystem();
    if (!source || !target)
        return std::nullopt;
    const CoordTransformPtr toMap(OCTNewCoordinateTransformation(source.get(), target.get()));
    if (!toMap)
        return std::nullopt;

    const size_t n = complete.size();
    const Samples s = samplesOf(complete);
    // Left out, from the pixel to the map: where the others alone put the
    // point. Fitted this way round, a wrong longitude or latitude is a wrong
    // answer, which the others' fit shows at once; the other way round it would
    // be a far-off question that drags every fit towards itself.
    SplineSystem spline;
    std::optional<LeftOuts> toDegrees;
    if (method.spline) {
        if (spline.build(s.pixels))
            toDegrees = spline.leftOuts(s.degrees);
    } else {
        toDegrees = leftOutPolynomial(s.pixels, s.degrees, method.order);
    }
    if (!toDegrees)
        return std::nullopt;   // the points fix no transformation

    // Per point, in map metres: its own coordinates, where its pixel lands,
    // where it lands without the point.
    constexpr size_t kPer = 3;
    std::vector<double> mx(kPer * n), my(kPer * n), mz(kPer * n, 0.0);
    PointResiduals result;
    result.method = method;
    result.points.resize(points.size());
    std::vector<double> pixelErrors(n);
    for (size_t k = 0; k < n; ++k) {
        stopIfCancelledEvery(k);
        // The picture is placed through the inverse transformation: map to pixel.
        double px = s.degrees[k].x, py = s.degrees[k].y, pz = 0;
        int ok = TRUE;
        if (fit) {
            fit->transform(fit->handle, TRUE, 1, &px, &py, &pz, &ok);
        } else {
            px = s.pixels[k].x;
            py = s.pixels[k].y;
        }
        if (!ok)
            return std::nullopt;
        pixelErrors[k] = std::hypot(px - s.pixels[k].x, py - s.pixels[k].y);

        double lon = s.degrees[k].x, lat = s.degrees[k].y, z = 0;
        if (fit) {
            lon = s.pixels[k].x;
            lat = s.pixels[k].y;
            fit->transform(fit->handle, FALSE, 1, &lon, &lat, &z, &ok);
        }
        if (!ok)
            return std::nullopt;
        const Point2 left = (*toDegrees)[k] ? (*toDegrees)[k]->value : s.degrees[k];
        const double x[kPer] = {s.degrees[k].x, lon, left.x};
        const double y[kPer] = {s.degrees[k].y, lat, left.y};
        std::copy(x, x + kPer, &mx[kPer * k]);
        std::copy(y, y + kPer, &my[kPer * k]);
    }
    std::vector<int> mapped(kPer * n, FALSE);
    // In pieces, so that a cancel is seen between them.
    constexpr size_t kPiece = kPer * 16384;
    for (size_t at = 0; at < kPer * n; at += kPiece) {
        stopIfCancelled();
        const int count = int(std::min(kPiece, kPer * n - at));
        if (!OCTTransformEx(toMap.get(), count, mx.data() + at, my.data() + at, mz.data() + at, mapped.data() + at))
            return std::nullopt;
    }
    // From a to b in map metres, the short way round the antimeridian.
    const auto metresBetween = [&](size_t a, size_t b) -> std::optional<double> {
        if (!mapped[a] || !mapped[b])
            return std::nullopt;
        double dx = mx[b] - mx[a];
        dx -= kWorldWidth * std::round(dx / kWorldWidth);
        return std::hypot(dx, my[b] - my[a]);
    };

    double sumPixels = 0, sumMetres = 0, sumLeftPixels = 0, sumLeftMetres = 0;
    int left = 0;
    for (size_t k = 0; k < n; ++k) {
        stopIfCancelledEvery(k);
        const size_t base = kPer * k;
        const std::optional<double> metres = metresBetween(base, base + 1);
        if (!metres)
            return std::nullopt;
        PointResidual r;
        r.pixels = pixelErrors[k];
        r.metres = *metres;
        if ((*toDegrees)[k]) {
            const std::optional<double> leftMetres = metresBetween(base, base + 2);
            const std::optional<double> leftPixels = leftOutPixels(*(*toDegrees)[k], s.degrees[k]);
            if (leftMetres && leftPixels) {
                r.leftOutMetres = leftMetres;
                r.leftOutPixels = leftPixels;
                const LeftOut& lo = *(*toDegrees)[k];
                if (const std::optional<Point2> step = lo.stepTo(s.degrees[k]))
                    r.leftOutPixelAt = QPointF(s.pixels[k].x + step->x, s.pixels[k].y + step->y);
                r.leftOutDegreesAt = QPointF(lo.value.x, lo.value.y);
                sumLeftPixels += *leftPixels * *leftPixels;
                sumLeftMetres += *leftMetres * *leftMetres;
                ++left;
            }
        }
        result.points[where[k]] = r;
        sumPixels += r.pixels * r.pixels;
        sumMetres += r.metres * r.metres;
    }
    result.rmsPixels = std::sqrt(sumPixels / double(n));
    result.rmsMetres = std::sqrt(sumMetres / double(n));
    if (left > 0) {
        result.rmsLeftOutPixels = std::sqrt(sumLeftPixels / left);
        result.rmsLeftOutMetres = std::sqrt(sumLeftMetres / left);
    }
    for (size_t k : method.spline ? namedSplineOutliers(spline, s) : namedOutliers(s, method))
        result.outliers.push_back(int(where[k]));
    std::sort(result.outliers.begin(), result.outliers.end());
    for (int i : result.outliers)
        if (result.worst < 0 ||
            *result.points[size_t(i)]->leftOutPixels > *result.points[size_t(result.worst)]->leftOutPixels)
            result.worst = i;
    return result;
}

std::vector<int> outlyingPoints(const PointResiduals& residuals)
{
    std::vector<double> errors;
    std::vector<int> at;
    for (size_t i = 0; i < residuals.points.size(); ++i) {
        if (residuals.points[i] && residuals.points[i]->leftOutPixels) {
            errors.push_back(*residuals.points[i]->leftOutPixels);
            at.push_back(int(i));
        }
    }
    std::vector<int> outliers;
    for (size_t k = 0; k < errors.size(); ++k)
        if (standsOut(errors, k))
            outliers.push_back(at[k]);
    return outliers;
}

}  // namespace tessaryx
