/*
 * Tracks add mode and the left-button gesture on the view, and turns a plain left click made in
 * add mode into a picture pixel. start and stop switch the crosshair, marker interaction, hint
 * text and an application-wide Esc filter together. onPressed, onScrolled and onReleased share the
 * button-down and scrolled flags across one gesture.
 */
#include "app/points/add_point_tool.h"

#include <QApplication>
#include <QKeyEvent>

#include <cmath>

#include "app/view/image_view.h"
#include "app/main/status_panels.h"

namespace tessaryx {

AddPointTool::AddPointTool(ImageView* view, StatusPanels* status, QWidget* window)
    : QObject(window), m_view(view), m_status(status), m_window(window)
{
}

void AddPointTool::start()
{
    // The filter goes in only on the first start; a later call while active just sets the cursor
    // and hint again.
    if (!m_active) {
        // Esc ends add mode wherever the focus is in the window, before the
        // focused control sees the key.
        qApp->installEventFilter(this);
    }
    m_active = true;
    // A click places a point: the markers and the frame take no press meanwhile.
    m_view->setObjectInteraction(false);
    m_view->setViewCursor(Qt::CrossCursor);
    m_status->setText(StatusPanels::kHintPanel, QStringLiteral("Чтобы добавить точку привязки, щелкните на изображении"));
}

void AddPointTool::stop()
{
    qApp->removeEventFilter(this);
    m_view->setViewCursor(Qt::ArrowCursor);
    m_view->setObjectInteraction(true);
    m_active = false;
    m_status->setText(StatusPanels::kHintPanel, QString());
}

bool AddPointTool::eventFilter(QObject* watched, QEvent* event)
{
    if (m_active && event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
        watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == m_window) {
        stop();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void AddPointTool::onPressed(Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    // Another button or a Shift press starts no gesture, and the flags keep their earlier values.
    if (button != Qt::LeftButton || (modifiers & Qt::ShiftModifier))
        return;
    m_leftButtonDown = true;
    m_scrolledWithLeftButton = false;
}

void AddPointTool::onScrolled()
{
    if (m_leftButtonDown)
        m_scrolledWithLeftButton = true;
}

std::optional<QPoint> AddPointTool::onReleased(QPoint screenPos, Qt::MouseButton button)
{
    if (button != Qt::LeftButton)
        return std::nullopt;
    m_leftButtonDown = false;
    // The button-down flag is cleared even outside add mode, so the next press starts a fresh
    // gesture.
    if (!m_active || m_scrolledWithLeftButton)
        return std::nullopt;
    const QPointF p = m_view->screenToBitmap(screenPos);
    // floor maps a position to the pixel containing it: 12.7 gives 12, while -0.3 gives -1 and is
    // rejected below.
    const int x = int(std::floor(p.x())), y = int(std::floor(p.y()));
    if (x < 0 || y < 0 || x > m_view->bitmapWidth() || y > m_view->bitmapHeight())
        return std::nullopt;
    return QPoint(x, y);
}

}  // namespace tessaryx
