/*
 * Splits a name into directory, file and extension parts, builds tile masks and the page path from
 * those parts, and checks masks. The directory part ends just after the last "\", "/" or ":", as
 * found by nameStart, and every part, extension and presence test is measured from that index, so
 * "C:a.png" has the directory part "C:". checkTileNameMask rejects a mask with a message to show,
 * while maskKeepsTilesApart only says whether the mask alone proves that the names differ.
 */
#include "engine/grid/tile_names.h"

#include "engine/text/messages.h"

#include <QStringList>

#include <algorithm>

namespace tessaryx {

namespace {

// The characters checkTileNameMask refuses; the slashes are not among them, so a mask may name
// subdirectories.
bool isForbiddenMaskChar(QChar c)
{
    switch (c.unicode()) {
    case u'"': case u'*': case u':': case u'<': case u'>': case u'?': case u'|':
        return true;
    default:
        return false;
    }
}

}  // namespace

qsizetype nameStart(const QString& name)
{
    // Scanning from the end lets the last separator win: "a/b\c.png" gives 4, the index just after
    // "\".
    for (qsizetype i = name.size(); i > 0; --i) {
        const QChar c = name[i - 1];
        if (c == u'\\' || c == u'/' || c == u':')
            return i;
    }
    return 0;
}

QString nameDirPart(const QString& name) { return name.left(nameStart(name)); }

QString nameFilePart(const QString& name) { return name.mid(nameStart(name)); }

QString nameExtension(const QString& name)
{
    const QString file = nameFilePart(name);
    const qsizetype dot = file.lastIndexOf(u'.');
    // Cutting from the dot keeps it, so "tile." gives ".".
    return dot < 0 ? QString() : file.mid(dot);
}

bool hasDirectoryPart(const QString& name) { return nameStart(name) > 0; }

// Searching from nameStart ignores dots in directories: "v1.2/tile" has no extension.
bool hasExtension(const QString& name) { return name.indexOf(u'.', nameStart(name)) >= 0; }

QString tileExtension(TileFormat format)
{
    switch (format) {
    case TileFormat::Jpeg:
        return QStringLiteral(".jpg");
    case TileFormat::Webp:
        return QStringLiteral(".webp");
    case TileFormat::Png:
        break;
    }
    return QStringLiteral(".png");
}

QString maskWithExtension(const QString& mask, const QString& extension)
{
    return hasExtension(mask) ? mask : mask + extension;
}

QString maskWithExtension(const QString& mask, TileFormat format)
{
    return maskWithExtension(mask, tileExtension(format));
}

// "/" is the native separator here, and the engine reads "\" and "/" alike.
QString joinDirAndName(const QString& dir, const QString& name)
{
    if (dir.endsWith(u'/') || dir.endsWith(u'\\'))
        return dir + name;
    return dir + u'/' + name;
}

QString pagePath(const QString& pageText, const QString& tileDir)
{
    // "index.htm" keeps its own extension, and "maps/index" gets ".html" but not the tile
    // directory.
    const QString named = hasExtension(pageText) ? pageText : pageText + QStringLiteral(".html");
    return hasDirectoryPart(pageText) ? named : joinDirAndName(tileDir, named);
}

bool maskKeepsTilesApart(const QString& mask, bool severalLevels)
{
    // Upper-casing lets %x match %X; turning "\" into "/" finds ".." as a segment with either
    // separator.
    QString m = mask.trimmed().toUpper();
    m.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (m.split(QLatin1Char('/')).contains(QStringLiteral("..")))
        return false;
    bool hasX = false;
    bool hasY = false;
    bool hasZ = false;
    qsizetype previousEnd = -1;
    for (qsizetype i = 0; i + 1 < m.size(); ++i) {
        const QChar c = m[i + 1];
        if (m[i] != QLatin1Char('%') || (c != QLatin1Char('X') && c != QLatin1Char('Y') && c != QLatin1Char('Z')))
            continue;
        // Numbers are digits only: a sign that is none ends the one before.
        if (previousEnd >= 0) {
            // The span between the previous number's end and this "%". All_of is true on an empty
            // span, so "%X%Y" fails, as does "%X5%Y", while "%X_%Y" passes.
            const QStringView between = QStringView(m).mid(previousEnd, i - previousEnd);
            if (std::all_of(between.begin(), between.end(), [](QChar ch) { return ch.isDigit(); }))
                return false;
        }
        hasX = hasX || c == QLatin1Char('X');
        hasY = hasY || c == QLatin1Char('Y');
        hasZ = hasZ || c == QLatin1Char('Z');
        previousEnd = i + 2;
        // Skips the letter, so it is not read as the start of the next "%".
        ++i;
    }
    // With one level %Z is not needed.
    return hasX && hasY && (hasZ || !severalLevels);
}

bool checkTileNameMask(const QString& mask, QString& message)
{
    const QString m = mask.trimmed().toUpper();
    for (int i = 0; i < m.size(); ++i) {
        const QChar c = m[i];
        if (!isForbiddenMaskChar(c))
            continue;
        // The colon passes only at index 1 after a letter, as in "C:/tiles/%x_%y".
        const bool driveColon = c == QLatin1Char(':') && i == 1 && m[0] >= QLatin1Char('A') && m[0] <= QLatin1Char('Z');
        if (!driveColon) {
            message = msg::MaskForbiddenChars;
            return false;
        }
    }
    const bool hasX = m.contains(QLatin1String("%X"));
    const bool hasY = m.contains(QLatin1String("%Y"));
    // The message is set only on failure; on success it keeps what it held.
    if (!hasX && !hasY)
        message = msg::MaskNoXY;
    else if (!hasX)
        message = msg::MaskNoX;
    else if (!hasY)
        message = msg::MaskNoY;
    return hasX && hasY;
}

}  // namespace tessaryx
