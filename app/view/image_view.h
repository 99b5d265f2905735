#pragma once
// ImageView: a graphics view of one picture with zoom and scrolling. The
// scene holds the picture as an item (one scene unit per picture pixel) and
// overlay box items (the export frame, the point markers) that the user can
// select, move and resize; the view's transform is the zoom. The view knows
// nothing of what the boxes mean; the main window decides that through the
// signals and the object painter below.
#include <QGraphicsView>
#include <QColor>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRect>
#include <QString>

#include <functional>
#include <set>
#include <vector>

#include "app/view/overlay_item.h"
#include "app/view/zoomable_view.h"

class QPainter;

namespace tessaryx {

// The band around a box outline that grabs the pointer: between the screen
// rectangle enlarged by 2 pixels on every side and that enlarged rectangle
// shrunk by penWidth + 2, edges belonging to both rectangles. With a 2-pixel
// outline it reaches from 2 pixels outside the edge to 2 pixels inside.
bool inOutlineBand(const QRect& screenRect, int penWidth, QPoint pos);

class PictureItem;

class ImageView : public QGraphicsView, public ZoomableView {
    Q_OBJECT
public:
    // Style flags of an object.
    using ObjectStyle = OverlayStyle;
    using ObjectStyles = OverlayStyles;
    static constexpr ObjectStyles kAllStyles{ObjectStyle::Selectable, ObjectStyle::Movable, ObjectStyle::Resizable,
                                             ObjectStyle::Shown};

    // Draws an object instead of the view; returns false to leave it to the
    // view. screenRect holds the object's corners in viewport pixels
    // (left() == right() for a point box).
    using ObjectPainter = std::function<bool(QPainter& painter, int handle, const QRect& screenRect)>;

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
    // Size of the zoomed picture in screen pixels.
    int zoomedWidth() const;
    int zoomedHeight() const;

    // ---- objects ----
    // Boxes in picture pixels: rect's corners are the box's inclusive bounds,
    // so a point is a box whose corners coincide. Creates a box (black 1-pixel
    // outline, no text); returns its handle, never reused.
    int addBox(const QRect& corners, ObjectStyles style = kAllStyles);
    // Puts an item of the caller's kind on the scene, which takes it over;
    // returns its handle, as for a box.
    int addObject(OverlayItem* item);
    void removeObject(int handle);
    // Removes many objects at once: as fast for all the markers of a point
    // file as for one.
    void removeObjects(const QList<int>& handles);
    void removeAllObjects();
    // Handles in creation order.
    QList<int> objects() const;
    bool isObject(int handle) const;

    QRect objectRect(int handle) const;
    void setObjectRect(int handle, const QRect& corners);
    // The object's corners in viewport pixels (left() == right() for a point box).
    QRect objectScreenRect(int handle) const;

    ObjectStyles objectStyle(int handle) const;
    void setObjectStyle(int handle, ObjectStyles style);
    QString objectText(int handle) const;
    void setObjectText(int handle, const QString& text);
    QColor objectPenColor(int handle) const;
    void setObjectPenColor(int handle, const QColor& color);
    // Outline width in screen pixels; not scaled by zoom.
    int objectPenWidth(int handle) const;
    void setObjectPenWidth(int handle, int width);

    // Selection (programmatic changes emit selectionChanged as well).
    void selectObject(int handle);
    void deselectObject(int handle);
    void deselectAll();
    bool isSelected(int handle) const;
    QList<int> selectedObjects() const;

    // Resize handles drawn around selected objects.
    Qt::PenStyle gripPenStyle() const { return m_gripPenStyle; }
    void setGripPenStyle(Qt::PenStyle style);
    Qt::BrushStyle gripBrushStyle() const { return m_gripBrushStyle; }
    void setGripBrushStyle(Qt::BrushStyle style);

    // The shown object nearest to screenPos, or -1 when the nearest lies
    // farther than the selection distance. *distance receives the distance in
    // picture pixels. A box is measured to its outline, a point box to its point.
    int findNearestObject(QPoint screenPos, double* distance = nullptr) const;
    int selectionDistance() const { return m_selectionDistance; }
    void setSelectionDistance(int screenPixels) { m_selectionDistance = screenPixels; }
    // Objects cannot be moved or resized beyond the picture (0..width, 0..height).
    bool keepsObjectsInside() const { return m_keepInside; }
    void setKeepObjectsInside(bool on) { m_keepInside = on; }

    // ---- mouse interaction ----
    // Object interaction: a press on an object selects it, dragging moves it
    // (movable), dragging a handle resizes it (resizable). Scroll interaction:
    // dragging elsewhere scrolls the picture. Both may be on; objects win.
    bool objectInteraction() const { return m_objectInteraction; }
    void setObjectInteraction(bool on) { m_objectInteraction = on; }
    bool scrollInteraction() const { return m_scrollInteraction; }
    void setScrollInteraction(bool on) { m_scrollInteraction = on; }
    // Ends a drag in progress where it is.
    void cancelInteraction();
    // The cursor shown over the picture.
    void setViewCursor(const QCursor& cursor);
    QCursor viewCursor() const;

    // ---- painting ----
    void setObjectPainter(ObjectPainter painter);
    // Index of the pyramid level painting uses at the current zoom (0 = the bitmap).
    int pyramidLevelForZoom(double zoom) const;
    int pyramidLevelCount() const;
    const QImage& pyramidLevel(int level) const;

signals:
    // The user moved or resized an object (on every step of the drag).
    void objectMoved(int handle);
    // The set of selected objects changed.
    void selectionChanged();
    // The visible part moved by scrolling (not by a zoom).
    void scrolled();
    // Before each mouse-wheel zoom step, while the view still has the old zoom.
    void aboutToWheelZoom(double newZoom);
    // Pointer events in viewport pixels, before the view's own handling.
    void mouseMoved(QPoint pos, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    void mousePressed(QPoint pos, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    // After the view has finished its own drag.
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
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    class BoxItem;
    enum class Drag { None, Scroll, Move, Resize };

    OverlayItem* find(int handle) const;
    QRect screenRectOf(const QRect& corners) const;
    // Sets the zoom keeping the picture point under screenPos in place.
    void zoomAt(double percent, QPoint screenPos);
    // After a new bitmap: the scene fits it and the view goes to its top-left corner.
    void resetScroll();
    // The boxes reach beyond their corners by a number of screen pixels, so
    // their extent on the scene follows the zoom.
    void updateBoxReach();
    QRect keptInside(QRect r, bool moving) const;
    int gripAt(QPoint screenPos, int* handle) const;
    void notifySelection();
    // Clears the selection without telling anyone.
    void unchooseAll();
    // Draws a box in device pixels; screenRect holds its corners.
    void paintBox(QPainter& p, const OverlayItem& box, const QRect& screenRect) const;

    QGraphicsScene* m_scene;
    PictureItem* m_picture;
    double m_zoom = 100;
    bool m_silentScroll = false;

    std::vector<OverlayItem*> m_objects;   // in creation order, so sorted by handle; owned by the scene
    // The selected handles: a point file's worth of markers is not walked
    // on every change of the current point.
    std::set<int> m_selected;
    int m_nextHandle = 0;
    Qt::PenStyle m_gripPenStyle = Qt::SolidLine;
    Qt::BrushStyle m_gripBrushStyle = Qt::SolidPattern;
    int m_selectionDistance = 3;
    bool m_keepInside = true;
    bool m_objectInteraction = false;
    bool m_scrollInteraction = true;
    ObjectPainter m_objectPainter;

    Drag m_drag = Drag::None;
    int m_dragHandle = -1;
    int m_dragGrip = -1;
    QPoint m_dragStart;
    QPoint m_dragStartOffset;
    QRect m_dragStartCorners;
    int m_wheelRemainder = 0;
};

}  // namespace tessaryx
