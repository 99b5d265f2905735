// Tile cutting, naming and writing. (Not built yet.)
#include "kvtools.h"

// Every function in tile cutting throws this error, so a caller catching EKVTError gets a single
// message naming that area.
static EKVTError NotImplemented() { return EKVTError(QStringLiteral("Не реализовано: нарезка тайлов")); }

bool CheckTileNameMask(const QString&, QString&) { throw NotImplemented(); }
bool CutTiles(GDALDatasetH, int, int, int, const QString&, TKVTileFormat, const TKVTilingProgressEvent&, TKVTiler*,
              bool, uint32_t, QStringList&, QStringList&)
{
    throw NotImplemented();
}
void WriteTile(GDALDatasetH, int, int, int, int, int, int, const QString&, const QString&, bool, uint32_t)
{
    throw NotImplemented();
}
// Throws the same error as the functions above.
void FillTransparent(GDALDatasetH, uint32_t, int, int) { throw NotImplemented(); }
GDALDatasetH CopyBands(GDALDatasetH, int, const QString&, const QString&) { throw NotImplemented(); }
