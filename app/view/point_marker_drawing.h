#pragma once
// Drawing of a control point's marker over the picture: a 15-pixel circle with
// a cross and the point's number beside it.
#include <QRect>
#include <QString>

class QPainter;

namespace tessaryx {

// The marker's centre in destination pixels. rect holds the marker's corners in
// destination pixels (left == right for a point); above 100 % zoom a picture
// pixel covers several screen pixels, and the marker sits in the middle of them.
QPoint pointMarkerCentre(const QRect& rect, double zoom);

// The label drawn beside the marker: the number, padded with a space on each
// side below 10 so the label is never narrower than two digits.
QString pointMarkerLabel(const QString& text);

// Draws the marker: black outline, yellow fill when selected and white
// otherwise, black cross, the centre pixel in the fill colour, and the label
// (Tahoma 7 pt; yellow on navy when selected, white on black otherwise) with
// its top-left corner at (cx + 7, cy - 15).
void drawPointMarker(QPainter& painter, const QRect& rect, double zoom, const QString& text, bool selected);

}  // namespace tessaryx
