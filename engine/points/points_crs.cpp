// The points' coordinate system as a choice and as text.
#include "engine/points/points_crs.h"

#include <algorithm>

namespace tessaryx {

namespace {

constexpr int kPulkovo1942 = 4284;
constexpr int kWgs84 = 4326;

}  // namespace

int PointsCrs::code() const
{
    switch (kind) {
    case Kind::AsTyped: return 0;
    case Kind::Pulkovo1942: return kPulkovo1942;
    case Kind::Wgs84: return kWgs84;
    case Kind::Epsg: return epsgCode;
    }
    return 0;
}

std::optional<PointsCrs> parsePointsCrs(const QString& text)
{
    // Trimmed and lower-cased before any comparison, so " WGS84 " and "Epsg:4326" match the
    // lower-case keys below.
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("as-typed"))
        return PointsCrs{};
    if (t == QLatin1String("pulkovo1942"))
        return PointsCrs{PointsCrs::Kind::Pulkovo1942};
    if (t == QLatin1String("wgs84"))
        return PointsCrs{PointsCrs::Kind::Wgs84};
    if (!t.startsWith(QLatin1String("epsg:")))
        return std::nullopt;
    // mid(5) drops the "epsg:" prefix, and trimming lets a space follow the colon: "EPSG: 4326"
    // gives the digits "4326".
    const QString digits = t.mid(5).trimmed();
    bool ok = false;
    // toInt fails with ok false on an empty string or on a value past the int range; zero is
    // refused separately.
    const int code = digits.toInt(&ok, 10);
    // Digits only: "+4326" or " 4326 " inside the code are typing errors, not codes.
    if (!ok || code <= 0 || digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), [](QChar c) {
            return c >= QLatin1Char('0') && c <= QLatin1Char('9');
        }))
        return std::nullopt;
    return PointsCrs::epsg(code);
}

QString pointsCrsKey(const PointsCrs& crs)
{
    switch (crs.kind) {
    case PointsCrs::Kind::AsTyped: return QStringLiteral("as-typed");
    case PointsCrs::Kind::Pulkovo1942: return QStringLiteral("pulkovo1942");
    case PointsCrs::Kind::Wgs84: return QStringLiteral("wgs84");
    // The prefix is written upper-case, but parsePointsCrs lower-cases it, so the key reads back
    // as the same kind and code: "EPSG:4284" becomes epsg(4284), not Pulkovo1942.
    case PointsCrs::Kind::Epsg: return QStringLiteral("EPSG:%1").arg(crs.epsgCode);
    }
    // Reached only for a kind outside the four enumerators.
    return QString();
}

}  // namespace tessaryx
