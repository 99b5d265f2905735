#pragma once
// The points' coordinate systems the export dialog offers, and the one kept
// in the user's settings, which the export and the grid's errors both use.
#include <QStringList>

#include "engine/points/points_crs.h"

namespace tessaryx {

// The list's items, in the order of PointsCrs::Kind.
const QStringList& pointsCrsChoices();
int pointsCrsChoiceIndex(const PointsCrs& crs);

// The stored system; as typed when none is stored or the stored text is unreadable.
PointsCrs storedPointsCrs();
void storePointsCrs(const PointsCrs& crs);

}  // namespace tessaryx
