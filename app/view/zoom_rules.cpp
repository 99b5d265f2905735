/*
 * Widget-free zoom arithmetic, all in percent: it maps box items to zooms, formats and parses box
 * texts, and steps the zoom for the commands and the wheel.
 */
#include "app/view/zoom_rules.h"

#include "engine/text/number_format.h"

#include <algorithm>
#include <cmath>

namespace tessaryx {

const char* const kScaleItems[8] = {"10%", "25%", "50%", "75%", "100%", "150%", "200%", "Изображение полностью"};

std::optional<double> scaleItemZoom(int index)
{
    static const double zooms[] = {10, 25, 50, 75, 100, 150, 200};
    // Index 7, the fitting item, and anything beyond it get nothing, because zooms holds only the
    // seven fixed items.
    if (index < 0 || index >= 7)
        return std::nullopt;
    return zooms[index];
}

QString formatZoomText(double zoom) { return formatGeneral(zoom, 5) + QLatin1Char('%'); }

QString formatFittedZoomText(double zoom)
{
    // From 9.5 up, whole percent: 41.3 gives "41%" and 9.5 rounds half-to-even to "10%".
    if (zoom >= 9.5)
        return QString::number(roundHalfEven(zoom)) + QLatin1Char('%');
    return formatGeneral(zoom, 2) + QLatin1Char('%');
}

bool parseZoomText(const QString& text, double& zoom)
{
    QString s = text;
    s.remove(QLatin1Char('%'));
    double v = 0;
    // "inf" or "nan" would leave the view with no sensible size.
    if (!parseDouble(s, v) || !std::isfinite(v))
        return false;
    zoom = v;
    return true;
}

double zoomInValue(double zoom) { return zoom + 10; }

double zoomOutValue(double zoom) { return std::max(10.0, zoom - 10); }

double wheelZoomStep(double zoom)
{
    // Zoom 100 steps 8 points; zoom 5 gives 0.4, which rounds to 0 and is raised to 1.
    return static_cast<double>(std::max<int64_t>(1, roundHalfEven(zoom * 8 / 100)));
}

double fittingZoomFor(double viewWidth, double viewHeight, double pictureWidth, double pictureHeight)
{
    if (pictureWidth <= 0 || pictureHeight <= 0 || viewWidth <= 0 || viewHeight <= 0)
        return 0;
    // For example, a 1200 x 900 view and a 2400 x 1200 picture give min(0.5, 0.75) * 100 = 50.
    return std::min(viewWidth / pictureWidth, viewHeight / pictureHeight) * 100;
}

}  // namespace tessaryx
