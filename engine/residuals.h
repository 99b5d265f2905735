#pragma once
// How well the control points agree with the polynomial the export fits
// through them: each point's error in picture pixels and on the map, their
// root mean square, the worst point and the points far worse than the rest.
#include <QString>

#include <optional>
#include <vector>

#include "control_point.h"
#include "points_crs.h"

namespace tessaryx {

// The polynomial order GDAL chooses for the picture's georeference when the
// order is left to it: 1 (affine) below 6 points, 2 from 6 on. 0 below 3
// points, which fix no polynomial at all.
int polynomialOrderFor(int pointCount);

struct PointResidual {
    // From the point's pixel to where its longitude and latitude fall on the picture.
    double pixels = 0;
    // On the map (EPSG:3395 metres), from the point's coordinates to where its pixel lands.
    double metres = 0;
};

struct PointResiduals {
    int order = 0;                                     // of the polynomial fitted
    std::vector<std::optional<PointResidual>> points;  // one per point given; none without both coordinates
    double rmsPixels = 0;
    double rmsMetres = 0;
    int worst = -1;                                    // the point with the largest error; -1 for an exact fit
};

// The errors of the points that have both coordinates, fitted as the export
// fits them: in the points' coordinate system crs, moved into WGS 84 first
// unless they are taken as typed. Nothing when fewer than 3 points have
// coordinates, when they fix no polynomial (all on one line) or when the
// system is unknown or not geographic.
std::optional<PointResiduals> computeResiduals(const std::vector<ControlPoint>& points,
                                               const PointsCrs& crs = PointsCrs());

// The points whose error stands out: more than 2 pixels and more than 3 times
// the root mean square of the other points' errors. (Against the root mean
// square of all of them, taking in the point's own error, no point could
// stand out among fewer than 10, or 16 under a second-order polynomial, which
// soaks up much of a misplaced point.) Indexes into the points given, in
// their order.
std::vector<int> outlyingPoints(const PointResiduals& residuals);

}  // namespace tessaryx
