#pragma once
// The coordinate system the control points' longitudes and latitudes are
// given in, as the user chooses it in the window and in tessaryx-tile.
#include "engine/points/control_point.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace tessaryx {

struct PointsCrs {
    enum class Kind {
        AsTyped,      // Krassowsky degrees taken as they are, no datum shift (the default)
        Pulkovo1942,  // EPSG:4284, with its datum shift to WGS 84
        Wgs84,        // EPSG:4326
        Epsg,         // any geographic system of the EPSG database, by its code
    };
    Kind kind = Kind::AsTyped;
    int epsgCode = 0;  // Kind::Epsg only

    static PointsCrs epsg(int code) { return PointsCrs{Kind::Epsg, code}; }
    // The EPSG code the system stands for; 0 for AsTyped.
    int code() const;
    bool operator==(const PointsCrs&) const = default;
};

// "as-typed", "pulkovo1942", "wgs84" or "EPSG:<code>", in any case; nothing
// for another text. Whether the code names a geographic system is
// describePointsCrs's question.
std::optional<PointsCrs> parsePointsCrs(const QString& text);
// The text parsePointsCrs reads back.
QString pointsCrsKey(const PointsCrs& crs);

// The system's name in the EPSG database ("Pulkovo 1942"); for AsTyped the
// Krassowsky ellipsoid's. Throws ExportError when the code is unknown or does
// not name a geographic system (longitude and latitude).
QString describePointsCrs(const PointsCrs& crs);

// A WGS 84 longitude and latitude (degrees; a place picked on a web map) in
// the system, as a point of it is typed: for AsTyped the same numbers (the
// export reads those without a datum shift), otherwise through PROJ's datum
// shift, in the system's own angular unit. The inverse of what the export
// does to the points. Throws ExportError.
std::pair<double, double> lonLatFromWgs84(double lon, double lat, const PointsCrs& crs);
// The other way: the points as the export places them, in WGS 84 degrees
// (unchanged for AsTyped; points without both coordinates as they are).
// Throws ExportError.
std::vector<ControlPoint> pointsInWgs84(const std::vector<ControlPoint>& points, const PointsCrs& crs);

}  // namespace tessaryx
