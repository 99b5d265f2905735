#pragma once
// Adding a control point by a click on the picture: "&Добавить" starts it
// (crosshair, a hint in the status bar), a click inside the picture places
// the point and ends it, Esc anywhere in the window ends it. A press, drag and
// release that scrolled the picture is no click.
#include <QObject>
#include <QPoint>

#include <optional>

namespace tessaryx {

class ImageView;
class StatusPanels;

class AddPointTool : public QObject {
    Q_OBJECT
public:
    AddPointTool(ImageView* view, StatusPanels* status, QWidget* window);

    bool isActive() const { return m_active; }
    void start();
    void stop();

    // The view's left-button gesture, also outside add mode.
    void onPressed(Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    void onScrolled();
    // The pixel a release places a point on: only in add mode, after a
    // gesture that did not scroll, inside the picture (its right and bottom
    // edges included).
    std::optional<QPoint> onReleased(QPoint screenPos, Qt::MouseButton button);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ImageView* m_view;
    StatusPanels* m_status;
    QWidget* m_window;
    bool m_active = false;
    bool m_leftButtonDown = false;
    bool m_scrolledWithLeftButton = false;
};

}  // namespace tessaryx
