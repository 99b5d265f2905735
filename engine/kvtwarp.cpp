// Warping into the map projection. (Not built yet.)
#include "kvtools.h"

// The functions below that throw use this one error for warping.
static EKVTError NotImplemented() { return EKVTError(QStringLiteral("Не реализовано: трансформирование")); }

void MaskOutsideFrame(GDALDatasetH, const TKVTRect&, int) { throw NotImplemented(); }
TKVTRect GetOpaqueBounds(GDALDatasetH, int) { throw NotImplemented(); }
GDALDatasetH CopyWindow(GDALDatasetH, const TKVTRect&, const QString&, const QString&) { throw NotImplemented(); }
void ApplyTransparency(GDALDatasetH, int, int) { throw NotImplemented(); }
// Reports no frame without throwing, unlike the other members here.
bool TKVTiler::HasFrame() const { return false; }
bool TKVTiler::Warp() { throw NotImplemented(); }
