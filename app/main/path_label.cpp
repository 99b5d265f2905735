/*
 * Draws the text with its middle elided to fit the contents rectangle's width, keeping the
 * alignment.
 */
#include "app/main/path_label.h"

#include <QPainter>

namespace tessaryx {

void PathLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect r = contentsRect();
    p.drawText(r, int(alignment()), fontMetrics().elidedText(text(), Qt::ElideMiddle, r.width()));
}

}  // namespace tessaryx
