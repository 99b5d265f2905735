#pragma once
// Names of the tiles and of the map page, shared by the dialogs, the batch
// tool and the tile loop. "\", "/" and ":" all end a directory part.
#include "engine/export/export_job.h"

#include <QString>

namespace tessaryx {

// Index just past the directory part (0 when there is none).
qsizetype nameStart(const QString& name);
// The directory part with its closing separator; empty when there is none.
QString nameDirPart(const QString& name);
QString nameFilePart(const QString& name);
// From the last "." of the file part on (".png"; "." for a trailing dot);
// empty when the file part has no dot.
QString nameExtension(const QString& name);
bool hasDirectoryPart(const QString& name);
bool hasExtension(const QString& name);

// ".jpg" for JPEG tiles, ".webp" for WebP, ".png" otherwise.
QString tileExtension(TileFormat format);
// The mask with the given extension appended when it has none of its own.
QString maskWithExtension(const QString& mask, const QString& extension);
QString maskWithExtension(const QString& mask, TileFormat format);

// dir + "/" + name; no second separator when dir already ends with "/" or "\".
QString joinDirAndName(const QString& dir, const QString& name);

// Checks a tile name mask: none of : * ? " < > | (but for a drive letter's
// colon), and both %x and %y. False with the message to show otherwise.
bool checkTileNameMask(const QString& mask, QString& message);

// Whether the mask can be seen to give every tile a name of its own: %x and
// %y (and %z over several levels) each kept apart from the next number by a
// sign that is no digit, and no ".." that could fold a number away. False
// only means the names have to be compared one by one.
bool maskKeepsTilesApart(const QString& mask, bool severalLevels);

// Where the page goes: the page file text as typed when it has a directory and
// an extension, otherwise completed by the tile directory and/or ".html".
QString pagePath(const QString& pageText, const QString& tileDir);

}  // namespace tessaryx
