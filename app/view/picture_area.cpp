/*
 * Paints its text centred and word-wrapped, repainting only when the text changes, and emits
 * clicked when the left button is released inside it.
 */
#include "app/view/picture_area.h"

#include <QMouseEvent>
#include <QPainter>

namespace tessaryx {

PictureArea::PictureArea(QWidget* parent) : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
    setAutoFillBackground(true);
}

void PictureArea::setText(const QString& text)
{
    if (m_text == text)
        return;
    m_text = text;
    update();
}

void PictureArea::paintEvent(QPaintEvent*)
{
    if (m_text.isEmpty())
        return;
    QPainter p(this);
    p.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, m_text);
}

void PictureArea::mouseReleaseEvent(QMouseEvent* event)
{
    // A release after the pointer was dragged outside the widget is no click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QWidget::mouseReleaseEvent(event);
}

}  // namespace tessaryx
