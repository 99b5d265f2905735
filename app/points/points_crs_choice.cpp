#include "app/points/points_crs_choice.h"

#include <QSettings>

namespace tessaryx {

namespace {

// The value name in the settings: the system as tessaryx-tile's --points-crs takes it.
const char* const kPointsCrs = "PointsCRS";

}  // namespace

const QStringList& pointsCrsChoices()
{
    static const QStringList items = {
        QStringLiteral("как введены (без сдвига датума)"),
        QStringLiteral("Пулково-1942 (со сдвигом датума)"),
        QStringLiteral("WGS 84"),
        QStringLiteral("другая, по коду EPSG"),
    };
    return items;
}

int pointsCrsChoiceIndex(const PointsCrs& crs) { return int(crs.kind); }

PointsCrs storedPointsCrs()
{
    return parsePointsCrs(QSettings().value(kPointsCrs).toString()).value_or(PointsCrs());
}

void storePointsCrs(const PointsCrs& crs) { QSettings().setValue(kPointsCrs, pointsCrsKey(crs)); }

}  // namespace tessaryx
