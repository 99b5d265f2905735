#pragma once
// How well the control points agree with the transformation the export lays
// through them: each point's error in picture pixels and on the map, both as
// fitted with every point and with the point itself left out, their root mean
// squares, and the points far worse than the rest.
#include <QPointF>
#include <QString>

#include <optional>
#include <vector>

#include "engine/points/control_point.h"
#include "engine/points/points_crs.h"
#include "engine/points/transformation.h"

namespace tessaryx {

struct PointResidual {
    // From the point's pixel to where its longitude and latitude fall on the picture.
    double pixels = 0;
    // On the map (EPSG:3395 metres), from the point's coordinates to where its pixel lands.
    double metres = 0;
    // Under the transformation fitted without this point: how far from the
    // point's coordinates the others alone put its pixel, on the map and in
    // picture pixels at the map's scale there. A fit that passes through
    // every point (the spline, or a polynomial with no point to spare) has no
    // ordinary error, so this is the one that shows a misplaced point. None
    // when the other points fix no transformation.
    std::optional<double> leftOutPixels;
    std::optional<double> leftOutMetres;
    // The same, as places, for arrows from where the user put the point: on
    // the picture, where the others put its coordinates (picture pixels); on
    // the map, where the others put its pixel (degrees, in WGS 84 unless the
    // points are taken as typed).
    std::optional<QPointF> leftOutPixelAt;
    std::optional<QPointF> leftOutDegreesAt;
};

struct PointResiduals {
    FitMethod method;                                  // the transformation fitted
    std::vector<std::optional<PointResidual>> points;  // one per point given; none without both coordinates
    double rmsPixels = 0;
    double rmsMetres = 0;
    // Over the points that have a left-out error; none when no point has one:
    // with so few points their errors cannot be judged.
    std::optional<double> rmsLeftOutPixels;
    std::optional<double> rmsLeftOutMetres;
    // The points that stand out, in their order: by outlyingPoints' rule,
    // named one at a time, each round without the points named before, and
    // only while at least two points are left to spare.
    std::vector<int> outliers;
    int worst = -1;             // the one of them with the largest left-out error; -1 when none stands out

    bool judged() const { return rmsLeftOutPixels.has_value(); }
};

// The transformation made definite for the points that have both coordinates,
// in the system crs. Automatic never takes a fit without points to spare:
// among the polynomial orders that leave at least two points over, it takes
// the one whose left-out errors have the smallest root mean square, a higher
// order only when that is at least a tenth smaller than a lower one's, and
// order 1 when no order leaves two points over. Throws ExportError
// (msg::TooFewPointsForTransform) when fewer points than the transformation
// needs have both coordinates, or when the points cannot be read in crs.
FitMethod chooseFit(Transformation transformation, const std::vector<ControlPoint>& points,
                    const PointsCrs& crs = PointsCrs());

// The errors of the points that have both coordinates, fitted as the export
// fits them: in the points' coordinate system crs, moved into WGS 84 first
// unless they are taken as typed, under the chosen transformation. Nothing
// when fewer points than it needs have coordinates (minimumPoints), when they
// fix no transformation (all on one line) or when the system is unknown or
// not geographic.
std::optional<PointResiduals> computeResiduals(const std::vector<ControlPoint>& points,
                                               const PointsCrs& crs = PointsCrs(),
                                               Transformation transformation = Transformation::Automatic);

// The points whose left-out error stands out in one round: more than 2
// pixels and more than 3 times the median of the other points' left-out
// errors. The median, not a mean: a misplaced point drags the fits of its
// neighbours too, and a mean would take that in. Indexes into the points
// given, in their order, points without a left-out error never among them.
// (computeResiduals names its outliers round by round with this rule.)
std::vector<int> outlyingPoints(const PointResiduals& residuals);

}  // namespace tessaryx
