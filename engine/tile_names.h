#pragma once
// Names of the tiles and of the map page, shared by the dialogs, the batch
// tool and the tile loop. "\", "/" and ":" all end a directory part.
#include "tile_exporter.h"

#include <QString>

// Index just past the directory part (0 when there is none).
qsizetype NameStart(const QString& name);
// The directory part with its closing separator; empty when there is none.
QString NameDirPart(const QString& name);
QString NameFilePart(const QString& name);
// From the last "." of the file part on (".png"; "." for a trailing dot);
// empty when the file part has no dot.
QString NameExtension(const QString& name);
bool HasDirectoryPart(const QString& name);
bool HasExtension(const QString& name);

// ".jpg" for JPEG tiles, ".png" otherwise.
QString TileExtension(TKVTileFormat format);
// The mask with the given extension appended when it has none of its own.
QString MaskWithExtension(const QString& mask, const QString& extension);
QString MaskWithExtension(const QString& mask, TKVTileFormat format);

// dir + "/" + name; no second separator when dir already ends with "/" or "\".
QString JoinDirAndName(const QString& dir, const QString& name);
// The tiler's name template: the tile directory, a separator and the mask with extension.
QString TileNameTemplateFor(const QString& tileDir, const QString& mask, const QString& extension);

// Where the page goes: the page file text as typed when it has a directory and
// an extension, otherwise completed by the tile directory and/or ".html".
QString PagePath(const QString& pageText, const QString& tileDir);
