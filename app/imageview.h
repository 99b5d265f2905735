#pragma once
// TImageView: shows one bitmap with zoom and scrolling and carries overlay box
// objects (the export frame, the point markers) that the user can select, move
// and resize. The view knows nothing of what the objects mean; the main window
// decides that through the hooks below.
#include <QAbstractScrollArea>
#include <QColor>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRect>
#include <QString>

#include <functional>
#include <vector>

#include "zoomrules.h"

class QPainter;

// A box in picture pixels with inclusive bounds: a point is a box whose
// corners coincide (Left == Right, Top == Bottom).
struct TObjRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    bool operator==(const TObjRect&) const = default;
};

// The band around a box outline that grabs the pointer: between the screen
// rectangle enlarged by 2 pixels on every side and that enlarged rectangle
// shrunk by penWidth + 2, edges belonging to both rectangles. With a 2-pixel
// outline it reaches from 2 pixels outside the edge to 2 pixels inside.
bool InOutlineBand(const QRect& screenRect, int penWidth, QPoint pos);

class TImageView : public QAbstractScrollArea, public IZoomView {
    Q_OBJECT
public:
    // Style flags of an object.
    enum TObjStyle { osSelectable = 1, osMovable = 2, osResizable = 4, osShown = 8 };
    static constexpr int osAll = osSelectable | osMovable | osResizable | osShown;
    // What a change of the visible part was caused by.
    enum TViewChange { vcPosition, vcZoom };

    explicit TImageView(QWidget* parent = nullptr);
    ~TImageView() override;

    // ---- bitmap ----
    // Reads a picture file (PNG, JPEG, TIFF, GIF, BMP) in row blocks, calling
    // progress with 0..100. On failure the previous bitmap stays and Aborted()
    // is true; OutOfMemory() tells when the bitmap could not be allocated.
    bool LoadFromFile(const QString& fileName, std::function<void(int percent)> progress = {});
    bool Aborted() const { return FAborted; }
    bool OutOfMemory() const { return FOutOfMemory; }
    QString LoadError() const { return FLoadError; }
    // Takes a ready image (tests, benchmarks, pasted pictures); converts it to ARGB32.
    void SetBitmap(const QImage& image);
    // Format_ARGB32, or Format_RGB32 for a picture without alpha (same memory layout).
    const QImage& Bitmap() const { return FBitmap; }
    int BitmapWidth() const { return FBitmap.width(); }
    int BitmapHeight() const { return FBitmap.height(); }
    // Drops the bitmap and every object.
    void Clear();
    // Drops only the bitmap (frees its memory); the objects stay.
    void ClearBitmap();

    // ---- zoom and scrolling (IZoomView) ----
    double Zoom() const override { return FZoom; }
    // Ignores a zoom <= 0 and the current zoom; keeps the picture point at the
    // view's centre in place.
    void SetZoom(double percent) override;
    double FittingZoom() const override;
    // Sets the zoom keeping the picture point under screenPos (viewport pixels) in place.
    void ZoomAt(double percent, QPoint screenPos);
    // Scroll offsets in zoomed picture pixels.
    int ViewX() const;
    int ViewY() const;
    void SetViewXY(int x, int y);
    int ClientWidth() const;
    int ClientHeight() const;
    // Viewport pixels <-> picture pixels (fractional picture coordinates; the
    // picture pixel (x, y) covers [x, x+1) x [y, y+1)).
    QPointF ScreenToBitmap(QPoint screenPos) const;
    QPoint BitmapToScreen(QPointF bitmapPos) const;
    // Size of the zoomed picture in screen pixels.
    int ZoomedWidth() const;
    int ZoomedHeight() const;

    // ---- objects ----
    // Creates a box (all style flags, black 1-pixel outline, no text); returns its handle.
    int AddBox(const TObjRect& rect, int style = osAll);
    int AddBox(int left, int top, int right, int bottom, int style = osAll)
    {
        return AddBox(TObjRect{left, top, right, bottom}, style);
    }
    void RemoveObject(int handle);
    void RemoveAllObjects();
    // Handles in creation order.
    QList<int> Objects() const;
    bool IsObject(int handle) const;

    TObjRect ObjRect(int handle) const;
    void SetObjRect(int handle, const TObjRect& rect);
    int ObjLeft(int handle) const;
    int ObjTop(int handle) const;
    int ObjRight(int handle) const;
    int ObjBottom(int handle) const;
    // Inclusive sizes: a point box is 1 x 1.
    int ObjWidth(int handle) const;
    int ObjHeight(int handle) const;
    // The object's corners in viewport pixels (left() == right() for a point box).
    QRect ObjScreenRect(int handle) const;
    // Moves the box so that its left (top) edge is at value, keeping its size.
    void MoveObjLeft(int handle, int value);
    void MoveObjTop(int handle, int value);

    int ObjStyle(int handle) const;
    void SetObjStyle(int handle, int style);
    QString ObjText(int handle) const;
    void SetObjText(int handle, const QString& text);
    QColor ObjPenColor(int handle) const;
    void SetObjPenColor(int handle, const QColor& color);
    // Outline width in screen pixels; not scaled by zoom.
    int ObjPenWidth(int handle) const;
    void SetObjPenWidth(int handle, int width);

    // Selection (programmatic changes notify OnSelectionChanged as well).
    void SelectObject(int handle);
    void DeselectObject(int handle);
    void DeselectAll();
    bool IsSelected(int handle) const;
    QList<int> SelectedObjects() const;

    // Resize handles drawn around selected objects.
    Qt::PenStyle GripPenStyle() const { return FGripPenStyle; }
    void SetGripPenStyle(Qt::PenStyle style);
    Qt::BrushStyle GripBrushStyle() const { return FGripBrushStyle; }
    void SetGripBrushStyle(Qt::BrushStyle style);

    // The shown object nearest to screenPos, or -1 when the nearest lies
    // farther than the selection distance. *distance receives the distance in
    // picture pixels. A box is measured to its outline, a point box to its point.
    int FindNearestObject(QPoint screenPos, double* distance = nullptr) const;
    int SelectionDistance() const { return FSelectionDistance; }
    void SetSelectionDistance(int screenPixels) { FSelectionDistance = screenPixels; }
    // Objects cannot be moved or resized beyond the picture (0..width, 0..height).
    bool KeepObjectsInside() const { return FKeepInside; }
    void SetKeepObjectsInside(bool on) { FKeepInside = on; }
    // Selecting several objects by dragging a rectangle (this view never does it;
    // the setting is kept for callers that switch it off explicitly).
    bool RectangleSelection() const { return FRectangleSelection; }
    void SetRectangleSelection(bool on) { FRectangleSelection = on; }

    // ---- mouse interaction ----
    // Object interaction: a press on an object selects it, dragging moves it
    // (movable), dragging a handle resizes it (resizable). Scroll interaction:
    // dragging elsewhere scrolls the picture. Both may be on; objects win.
    bool ObjectInteraction() const { return FObjectInteraction; }
    void SetObjectInteraction(bool on) { FObjectInteraction = on; }
    bool ScrollInteraction() const { return FScrollInteraction; }
    void SetScrollInteraction(bool on) { FScrollInteraction = on; }
    // Ends a drag in progress where it is.
    void CancelInteraction();
    bool IsDragging() const { return FDrag != dkNone; }
    // The cursor shown over the picture.
    void SetViewCursor(const QCursor& cursor);
    QCursor ViewCursor() const;

    // ---- painting ----
    // Index of the pyramid level painting uses at the current zoom (0 = the bitmap).
    int PyramidLevelForZoom(double zoom) const;
    int PyramidLevelCount() const { return static_cast<int>(FPyramid.size()) + 1; }
    const QImage& PyramidLevel(int level) const;

    // ---- notifications ----
    // Before an object is drawn: screenRect has the object's corners in
    // viewport pixels (left()==right() for a point box). Return true when the
    // hook drew the object itself.
    std::function<bool(QPainter& painter, int handle, const QRect& screenRect)> OnDrawObject;
    // The user moved or resized an object (called on every step of the drag).
    std::function<void(int handle)> OnObjectMoveResize;
    // The set of selected objects changed.
    std::function<void()> OnSelectionChanged;
    // The visible part moved (vcPosition: scrolling) or the zoom changed (vcZoom).
    std::function<void(TViewChange change)> OnViewChange;
    // Before each mouse-wheel zoom step, while the view still has the old zoom.
    std::function<void(double newZoom)> OnBeforeWheelZoom;
    // Pointer events in viewport pixels. They come before the view's own handling.
    std::function<void(QPoint pos, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)> OnMouseMove;
    std::function<void(QPoint pos, Qt::MouseButton button, Qt::KeyboardModifiers modifiers)> OnMouseDown;
    // Every pointer move, after OnMouseMove and the view's own handling: for
    // position displays, which must not depend on how OnMouseMove is chained.
    std::function<void(QPoint pos)> OnPointerPosition;
    // Comes after the view has finished its own drag.
    std::function<void(QPoint pos, Qt::MouseButton button, Qt::KeyboardModifiers modifiers)> OnMouseUp;
    std::function<void()> OnMouseEnter;
    std::function<void()> OnMouseLeave;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    struct TObject {
        int Handle = -1;
        TObjRect Rect;
        int Style = osAll;
        QString Text;
        QColor PenColor = Qt::black;
        int PenWidth = 1;
        bool Selected = false;
    };
    enum TDragKind { dkNone, dkScroll, dkMove, dkResize };

    TObject* Find(int handle);
    const TObject* Find(int handle) const;
    QRect ScreenRectOf(const TObjRect& r) const;
    QPoint PictureOrigin() const;   // screen position of picture pixel (0, 0) at scroll 0
    void UpdateScrollBars();
    void SetOffsets(int x, int y, TViewChange change);
    // Halved copies of the bitmap; firstLevel, when given, is the first of them already made.
    void BuildPyramid(QImage firstLevel = QImage());
    TObjRect KeptInside(TObjRect r, bool moving) const;
    int GripAt(QPoint screenPos, int* handle) const;
    void NotifySelection();
    void PaintObjects(QPainter& p, const QRect& exposed);

    QImage FBitmap;
    std::vector<QImage> FPyramid;   // halved copies: [0] is half the bitmap, [1] a quarter...
    double FZoom = 100;
    bool FAborted = false;
    bool FOutOfMemory = false;
    QString FLoadError;
    bool FSilentScroll = false;

    std::vector<TObject> FObjects;
    int FNextHandle = 0;
    Qt::PenStyle FGripPenStyle = Qt::SolidLine;
    Qt::BrushStyle FGripBrushStyle = Qt::SolidPattern;
    int FSelectionDistance = 3;
    bool FKeepInside = true;
    bool FRectangleSelection = false;
    bool FObjectInteraction = false;
    bool FScrollInteraction = true;

    TDragKind FDrag = dkNone;
    int FDragHandle = -1;
    int FDragGrip = -1;
    QPoint FDragStart;
    QPoint FDragStartOffset;
    TObjRect FDragStartRect;
    int FWheelRemainder = 0;
};
