/*
 * Shows a navy text link that opens its address through Ui().openUrl when the left button is
 * released over it; the label fills the margin-free widget, so the whole widget takes the click.
 */
#include "app/main/link_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QUrl>

#include "app/main/dialog_service.h"

namespace tessaryx {

LinkLabel::LinkLabel(const QString& text, const QString& url, QWidget* parent)
    : QWidget(parent), m_url(url), m_label(new QLabel(text, this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_label);
    QPalette pal = m_label->palette();
    pal.setColor(QPalette::WindowText, QColor(0, 0, 128));
    m_label->setPalette(pal);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // A release outside the widget, as after dragging away from it, opens nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Ui().openUrl(QUrl(m_url));
    QWidget::mouseReleaseEvent(event);
}

}  // namespace tessaryx
