#pragma once
// Plain helpers of tessaryx-tile that turn option texts into tiler settings.
// Header-only, so the tests can use them without the program's main().
#include "tile_exporter.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace tiletool {

inline std::optional<TKVTileFormat> ParseTileFormat(const QString& text)
{
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("jpeg") || t == QLatin1String("jpg"))
        return ktfJPEG;
    if (t == QLatin1String("png"))
        return ktfPNG;
    return std::nullopt;
}

// "RRGGBB" (a leading "#" allowed) into the tiler's colour value 0x00BBGGRR.
inline std::optional<uint32_t> ParseFillColor(const QString& text)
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
    const uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    return r | (g << 8) | (b << 16);
}

// A whole number within [lo, hi], surrounding blanks allowed.
inline std::optional<int> ParseIntInRange(const QString& text, int lo, int hi)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 10);
    if (!ok || v < lo || v > hi)
        return std::nullopt;
    return v;
}

// "LEFT,TOP,RIGHT,BOTTOM", inclusive picture pixels; -1 stands for the picture's edge.
inline std::optional<TKVTRect> ParseFrame(const QString& text)
{
    const QStringList parts = text.split(',');
    if (parts.size() != 4)
        return std::nullopt;
    int v[4];
    for (int i = 0; i < 4; ++i) {
        const auto n = ParseIntInRange(parts[i], -1, INT32_MAX);
        if (!n)
            return std::nullopt;
        v[i] = *n;
    }
    TKVTRect r{v[0], v[1], v[2], v[3]};
    if ((r.Left >= 0 && r.Right >= 0 && r.Left > r.Right) || (r.Top >= 0 && r.Bottom >= 0 && r.Top > r.Bottom))
        return std::nullopt;
    return r;
}

// Fits a frame to a picture of width x height: -1 bounds become the edges, bounds past
// the picture are pulled back onto it. No result when nothing of the picture is left.
inline std::optional<TKVTRect> FitFrame(TKVTRect f, int width, int height)
{
    if (f.Left < 0)
        f.Left = 0;
    if (f.Top < 0)
        f.Top = 0;
    if (f.Right < 0 || f.Right >= width)
        f.Right = width - 1;
    if (f.Bottom < 0 || f.Bottom >= height)
        f.Bottom = height - 1;
    if (f.Left > f.Right || f.Top > f.Bottom)
        return std::nullopt;
    return f;
}

inline std::optional<TKVTMapType> ParseBackground(const QString& text)
{
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("none"))
        return mtNone;
    if (t == QLatin1String("map"))
        return mtMap;
    if (t == QLatin1String("satellite"))
        return mtSatellite;
    if (t == QLatin1String("hybrid"))
        return mtHybrid;
    return std::nullopt;
}

// A comma-separated list of control names; "" or "none" is the empty set.
// On an unknown name returns nothing and puts the name into *bad.
inline std::optional<TKVTMapControls> ParseControls(const QString& text, QString* bad = nullptr)
{
    TKVTMapControls result;
    const QString t = text.trimmed().toLower();
    if (t.isEmpty() || t == QLatin1String("none"))
        return result;
    for (const QString& raw : t.split(',')) {
        const QString name = raw.trimmed();
        if (name == QLatin1String("typecontrol"))
            result |= mcTypeControl;
        else if (name == QLatin1String("minimap"))
            result |= mcMiniMap;
        else if (name == QLatin1String("toolbar"))
            result |= mcToolBar;
        else if (name == QLatin1String("scaleline"))
            result |= mcScaleLine;
        else if (name == QLatin1String("scrollzoom"))
            result |= mcScrollZoom;
        else {
            if (bad)
                *bad = name;
            return std::nullopt;
        }
    }
    return result;
}

// "Осталось 1:05" style remaining time for the progress line; empty below a second.
inline QString FormatRemaining(double seconds)
{
    if (!(seconds >= 1))
        return QString();
    const int64_t s = static_cast<int64_t>(seconds + 0.5);
    const int64_t h = s / 3600, m = (s / 60) % 60, sec = s % 60;
    if (h > 0)
        return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QChar('0')).arg(sec, 2, 10, QChar('0'));
    return QStringLiteral("%1:%2").arg(m).arg(sec, 2, 10, QChar('0'));
}

}  // namespace tiletool
