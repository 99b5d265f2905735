#pragma once
// Plain helpers of tessaryx-tile that turn option texts into the export job's
// settings. Header-only, so the tests can use them without the program's main().
#include "engine/export/export_job.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace tessaryx::cli {

inline std::optional<TileFormat> parseTileFormat(const QString& text)
{
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("jpeg") || t == QLatin1String("jpg"))
        return TileFormat::Jpeg;
    if (t == QLatin1String("png"))
        return TileFormat::Png;
    if (t == QLatin1String("webp"))
        return TileFormat::Webp;
    return std::nullopt;
}

// "folder", "gpkg" or "mbtiles": where the tiles go.
inline std::optional<TileOutput> parseTileOutput(const QString& text)
{
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("folder"))
        return TileOutput::Folder;
    if (t == QLatin1String("gpkg"))
        return TileOutput::GeoPackage;
    if (t == QLatin1String("mbtiles"))
        return TileOutput::MbTiles;
    return std::nullopt;
}

// "RRGGBB" (a leading "#" allowed) into the job's colour.
inline std::optional<Rgb> parseFillColor(const QString& text)
{
    QString t = text.trimmed();
    if (t.startsWith('#'))
        t.remove(0, 1);
    if (t.size() != 6)
        return std::nullopt;
    bool ok = false;
    const uint32_t rgb = t.toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    return Rgb{uint8_t((rgb >> 16) & 0xFF), uint8_t((rgb >> 8) & 0xFF), uint8_t(rgb & 0xFF)};
}

// A whole number within [lo, hi], surrounding blanks allowed.
inline std::optional<int> parseIntInRange(const QString& text, int lo, int hi)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 10);
    if (!ok || v < lo || v > hi)
        return std::nullopt;
    return v;
}

// "LEFT,TOP,RIGHT,BOTTOM", inclusive picture pixels; -1 stands for the picture's edge.
inline std::optional<PixelRect> parseFrame(const QString& text)
{
    const QStringList parts = text.split(',');
    if (parts.size() != 4)
        return std::nullopt;
    int v[4];
    for (int i = 0; i < 4; ++i) {
        const auto n = parseIntInRange(parts[i], -1, INT32_MAX);
        if (!n)
            return std::nullopt;
        v[i] = *n;
    }
    PixelRect r{v[0], v[1], v[2], v[3]};
    if ((r.left >= 0 && r.right >= 0 && r.left > r.right) || (r.top >= 0 && r.bottom >= 0 && r.top > r.bottom))
        return std::nullopt;
    return r;
}

inline std::optional<LowerLevelResampling> parseResampling(const QString& text)
{
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("average"))
        return LowerLevelResampling::Average;
    if (t == QLatin1String("nearest"))
        return LowerLevelResampling::Nearest;
    return std::nullopt;
}

inline std::optional<MapType> parseBackground(const QString& text)
{
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("none"))
        return MapType::None;
    if (t == QLatin1String("map"))
        return MapType::Map;
    if (t == QLatin1String("satellite"))
        return MapType::Satellite;
    if (t == QLatin1String("hybrid"))
        return MapType::Hybrid;
    return std::nullopt;
}

// A comma-separated list of control names; "" or "none" is the empty set.
// On an unknown name returns nothing and puts the name into *bad.
inline std::optional<MapControls> parseControls(const QString& text, QString* bad = nullptr)
{
    MapControls result;
    const QString t = text.trimmed().toLower();
    if (t.isEmpty() || t == QLatin1String("none"))
        return result;
    for (const QString& raw : t.split(',')) {
        const QString name = raw.trimmed();
        if (name == QLatin1String("typecontrol"))
            result |= MapControl::TypeControl;
        else if (name == QLatin1String("minimap"))
            result |= MapControl::MiniMap;
        else if (name == QLatin1String("toolbar"))
            result |= MapControl::ToolBar;
        else if (name == QLatin1String("scaleline"))
            result |= MapControl::ScaleLine;
        else if (name == QLatin1String("scrollzoom"))
            result |= MapControl::ScrollZoom;
        else {
            if (bad)
                *bad = name;
            return std::nullopt;
        }
    }
    return result;
}

// "3395" or "3857", "EPSG:" before it allowed.
inline std::optional<TileGridKind> parseTileGrid(const QString& text)
{
    QString t = text.trimmed().toUpper();
    if (t.startsWith(QLatin1String("EPSG:")))
        t.remove(0, 5);
    if (t == QLatin1String("3395"))
        return TileGridKind::WorldMercator;
    if (t == QLatin1String("3857"))
        return TileGridKind::WebMercator;
    return std::nullopt;
}

// "Осталось 1:05" style remaining time for the progress line; empty below a second.
inline QString formatRemaining(double seconds)
{
    if (!(seconds >= 1))
        return QString();
    const int64_t s = static_cast<int64_t>(seconds + 0.5);
    const int64_t h = s / 3600, m = (s / 60) % 60, sec = s % 60;
    if (h > 0)
        return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QChar('0')).arg(sec, 2, 10, QChar('0'));
    return QStringLiteral("%1:%2").arg(m).arg(sec, 2, 10, QChar('0'));
}

}  // namespace tessaryx::cli
