#pragma once
// ImageView: a graphics view of one picture with zoom and scrolling. The
// scene holds the picture as an item (one scene unit per picture pixel) and
// overlay items (the export frame, the point markers) that take the pointer
// themselves; the view's transform is the zoom. A left-button drag that no
// item takes scrolls the picture. The view knows nothing of what the items mean.
#include <QDragEnterEvent>
#include <QGraphicsView>
#include <QImage>
#include <QPointF>

#include <vector>

#include "app/view/overlay_scene.h"
#include "app/view/zoomable_view.h"

namespace tessaryx {

class PictureItem;

class ImageView : public QGraphicsView, public ZoomableView {
    Q_OBJECT
public:
    explicit ImageView(QWidget* parent = nullptr);
    ~ImageView() override;

    // ---- bitmap ----
    // Takes a bitmap as readPictureBitmap hands it over (ARGB32, or RGB32
    // without alpha) with its first halved copy, null when none was made, and
    // the smaller levels made from it; levels left out are made here.
    void takeBitmap(QImage bitmap, QImage half, std::vector<QImage> smaller = {});
    // Takes a ready image (tests, benchmarks); converts it to ARGB32.
    void setBitmap(const QImage& image);
    // Format_ARGB32, or Format_RGB32 for a picture without alpha (same memory layout).
    const QImage& bitmap() const;
    int bitmapWidth() const { return bitmap().width(); }
    int bitmapHeight() const { return bitmap().height(); }

    // ---- zoom and scrolling ----
    double zoom() const override { return m_zoom; }
    // Ignores a zoom <= 0 and the current zoom; keeps the picture point at the
    // view's centre in place.
    void setZoom(double percent) override;
    // Leaves a margin around the picture, so that the frame's handles and
    // the markers on its edges are drawn whole.
    double fittingZoom() const override;
    // Scroll offsets in zoomed picture pixels.
    int viewX() const;
    int viewY() const;
    void setViewXY(int x, int y);
    int clientWidth() const;
    int clientHeight() const;
    // Viewport pixels <-> picture pixels (fractional picture coordinates; the
    // picture pixel (x, y) covers [x, x+1) x [y, y+1)).
    QPointF screenToBitmap(QPoint screenPos) const;
    QPoint bitmapToScreen(QPointF bitmapPos) const;
    // Corners in picture pixels -> viewport pixels (left() == right() for a point).
    QRect bitmapToScreen(const QRect& corners) const;
    // Size of the zoomed picture in screen pixels.
    int zoomedWidth() const;
    int zoomedHeight() const;

    // ---- overlay items ----
    // The scene's items over the picture (frame, markers), their selection
    // and drags; the picture's rectangle is their bounds.
    OverlayScene* overlays() const { return m_scene; }

    // ---- mouse interaction ----
    // Object interaction: the overlay items take the pointer (hit tests,
    // cursors, selection, dragging). Scroll interaction: a left-button drag
    // that no item takes scrolls the picture. Both may be on; items win.
    bool objectInteraction() const { return isInteractive(); }
    void setObjectInteraction(bool on);
    bool scrollInteraction() const { return m_scrollInteraction; }
    void setScrollInteraction(bool on) { m_scrollInteraction = on; }
    // Ends a drag in progress where it is (also Esc does).
    void cancelInteraction();
    // The cursor shown over the picture where no item shows its own.
    void setViewCursor(const QCursor& cursor);
    QCursor viewCursor() const;

    // ---- painting ----
    // Index of the pyramid level painting uses at the current zoom (0 = the bitmap).
    int pyramidLevelForZoom(double zoom) const;
    int pyramidLevelCount() const;
    const QImage& pyramidLevel(int level) const;

signals:
    // The visible part moved by scrolling (not by a zoom).
    void scrolled();
    // Before each mouse-wheel zoom step, while the view still has the old zoom.
    void aboutToWheelZoom(double newZoom);
    // Pointer events in viewport pixels, before the view's own handling.
    void mouseMoved(QPoint pos, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    void mousePressed(QPoint pos, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    // After the view and its items have finished their own drag.
    void mouseReleased(QPoint pos, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    // Every pointer move, after mouseMoved and the view's own handling: for
    // position displays.
    void pointerMoved(QPoint pos);
    // The pointer left the view.
    void pointerLeft();

protected:
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    // Files dropped on the picture are the window's: the items take no drops.
    void dragEnterEvent(QDragEnterEvent* event) override { QAbstractScrollArea::dragEnterEvent(event); }
    void dragMoveEvent(QDragMoveEvent* event) override { QAbstractScrollArea::dragMoveEvent(event); }
    void dragLeaveEvent(QDragLeaveEvent* event) override { QAbstractScrollArea::dragLeaveEvent(event); }
    void dropEvent(QDropEvent* event) override { QAbstractScrollArea::dropEvent(event); }

private:
    enum class Drag { None, Scroll, Items };

    // Sets the zoom keeping the picture point under screenPos in place.
    void zoomAt(double percent, QPoint screenPos);
    // After a new bitmap: the scene fits it and the view goes to its top-left corner.
    void resetScroll();

    OverlayScene* m_scene;
    PictureItem* m_picture;
    double m_zoom = 100;
    bool m_silentScroll = false;
    bool m_scrollInteraction = true;

    Drag m_drag = Drag::None;
    QPoint m_dragStart;
    QPoint m_dragStartOffset;
    int m_wheelRemainder = 0;
};

}  // namespace tessaryx
