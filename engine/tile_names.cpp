/*
 * Splits a name at its last "\", "/" or ":" and builds tile name templates and page paths from the
 * two parts. NameStart is the one place that finds the split, so the directory, file and extension
 * helpers always agree on it. Extensions are looked for only after that point, so a dot in a
 * folder name never counts.
 */
#include "tile_names.h"

qsizetype NameStart(const QString& name)
{
    // Scans from the end so the last separator wins: for "a/b:c.png" it stops at ":" and returns
    // 4, leaving "c.png" as the file part.
    for (qsizetype i = name.size(); i > 0; --i) {
        const QChar c = name[i - 1];
        if (c == u'\\' || c == u'/' || c == u':')
            return i;
    }
    return 0;
}

QString NameDirPart(const QString& name) { return name.left(NameStart(name)); }

QString NameFilePart(const QString& name) { return name.mid(NameStart(name)); }

QString NameExtension(const QString& name)
{
    const QString file = NameFilePart(name);
    const qsizetype dot = file.lastIndexOf(u'.');
    return dot < 0 ? QString() : file.mid(dot);
}

bool HasDirectoryPart(const QString& name) { return NameStart(name) > 0; }

bool HasExtension(const QString& name) { return name.indexOf(u'.', NameStart(name)) >= 0; }

QString TileExtension(TKVTileFormat format)
{
    return format == ktfJPEG ? QStringLiteral(".jpg") : QStringLiteral(".png");
}

QString MaskWithExtension(const QString& mask, const QString& extension)
{
    return HasExtension(mask) ? mask : mask + extension;
}

QString MaskWithExtension(const QString& mask, TKVTileFormat format)
{
    return MaskWithExtension(mask, TileExtension(format));
}

// "/" is the native separator here, and the engine reads "\" and "/" alike.
QString JoinDirAndName(const QString& dir, const QString& name)
{
    if (dir.endsWith(u'/') || dir.endsWith(u'\\'))
        return dir + name;
    return dir + u'/' + name;
}

QString TileNameTemplateFor(const QString& tileDir, const QString& mask, const QString& extension)
{
    return JoinDirAndName(tileDir, MaskWithExtension(mask, extension));
}

QString PagePath(const QString& pageText, const QString& tileDir)
{
    // For "map" with tile directory "out" this gives "out/map.html"; "C:map" has a directory part,
    // so it only gains ".html".
    const QString named = HasExtension(pageText) ? pageText : pageText + QStringLiteral(".html");
    return HasDirectoryPart(pageText) ? named : JoinDirAndName(tileDir, named);
}
