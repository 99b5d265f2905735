#pragma once
// The coordinate system the control points' longitudes and latitudes are
// given in, as the user chooses it in the window and in tessaryx-tile.
#include <QString>

#include <optional>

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

}  // namespace tessaryx
