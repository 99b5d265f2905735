/*
 * Works out where a point marker sits and what its label reads, then paints it without
 * antialiasing and with a cosmetic one-pixel pen, so the marker keeps its screen size at any zoom.
 * drawPointMarker uses pointMarkerCentre and pointMarkerLabel, and sizes the label box from the
 * font's metrics on the painter's device.
 */
#include "app/view/point_marker_drawing.h"

#include "engine/text/number_format.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

namespace tessaryx {

QPoint pointMarkerCentre(const QRect& rect, double zoom)
{
    int left = rect.left(), right = rect.right(), top = rect.top(), bottom = rect.bottom();
    // r is how many screen pixels one picture pixel covers: at 400 % a point at left == right ==
    // 20 widens to 20..23 and its centre is 21. Below 50 % r is 0, right becomes left - 1, and
    // truncation still gives left.
    const int r = static_cast<int>(roundHalfEven(zoom / 100.0));
    if (left == right)
        right = left + r - 1;
    if (top == bottom)
        bottom = top + r - 1;
    // C++ division truncates toward zero, as the centre rule wants.
    return {left + (right - left) / 2, top + (bottom - top) / 2};
}

QString pointMarkerLabel(const QString& text)
{
    bool ok = false;
    int n = text.trimmed().toInt(&ok);
    // Text that is no integer labels the marker 0.
    if (!ok)
        n = 0;
    return n < 10 ? QStringLiteral(" %1 ").arg(n) : QString::number(n);
}

void drawPointMarker(QPainter& painter, const QRect& rect, double zoom, const QString& text, bool selected)
{
    const QPoint c = pointMarkerCentre(rect, zoom);
    const int cx = c.x(), cy = c.y();
    const QColor fill = selected ? QColor(255, 255, 0) : QColor(255, 255, 255);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, false);
    QPen pen(Qt::black);
    pen.setWidth(1);
    pen.setCosmetic(true);
    painter.setPen(pen);
    painter.setBrush(fill);
    // An outlined QRect ellipse covers width + 1 pixels: 15 across, cx-7..cx+7.
    painter.drawEllipse(QRect(cx - 7, cy - 7, 14, 14));
    painter.drawLine(cx, cy - 6, cx, cy + 6);
    painter.drawLine(cx - 6, cy, cx + 6, cy);
    // Repaints the pixel where the cross lines meet in the fill colour.
    painter.fillRect(QRect(cx, cy, 1, 1), fill);

    QFont font(QStringLiteral("Tahoma"));
    font.setPointSizeF(7);
    // Crisp pixels: a smoothed 7-point label blurs into its background.
    font.setStyleStrategy(QFont::NoAntialias);
    painter.setFont(font);
    const QString label = pointMarkerLabel(text);
    const QFontMetrics fm(font, painter.device());
    const QRect box(cx + 7, cy - 15, fm.horizontalAdvance(label), fm.height());
    painter.fillRect(box, selected ? QColor(0, 0, 128) : QColor(0, 0, 0));
    painter.setPen(selected ? QColor(255, 255, 0) : QColor(255, 255, 255));
    painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, label);
    painter.restore();
}

}  // namespace tessaryx
