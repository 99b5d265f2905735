#include "app/view/image_view.h"

#include "engine/text/number_format.h"
#include "app/view/picture_item.h"
#include "app/view/zoom_rules.h"

#include <QGraphicsScene>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionGraphicsItem>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tessaryx {

namespace {

// Size of a resize handle in screen pixels, and how far around it a press still grabs it.
constexpr int kGripSize = 7;
constexpr int kGripSlack = 2;
// Room around a fitted picture, in screen pixels: a handle reaches 3 pixels
// beyond the frame, a marker's circle 8 beyond its point and its number 15 above.
constexpr int kFitMargin = 16;
// The zoomed picture stays well inside int range.
constexpr double kMaxZoomedSize = double(1 << 30);
// How far beyond its corners a box may paint, in screen pixels: handles,
// a marker's circle and its number.
constexpr int kBoxReach = 64;
// Arrow keys scroll by this many screen pixels.
constexpr int kKeyScrollStep = 20;

// Distance in picture pixels from p to an object: a box is measured to its
// outline, a point box to the centre of its pixel (where its marker is drawn).
double distanceTo(const QRect& r, QPointF p)
{
    if (r.left() == r.right() && r.top() == r.bottom())
        return std::hypot(p.x() - (r.left() + 0.5), p.y() - (r.top() + 0.5));
    const bool inside = p.x() >= r.left() && p.x() <= r.right() && p.y() >= r.top() && p.y() <= r.bottom();
    if (inside)
        return std::min({p.x() - r.left(), r.right() - p.x(), p.y() - r.top(), r.bottom() - p.y()});
    return std::hypot(std::max({r.left() - p.x(), 0.0, p.x() - r.right()}),
                      std::max({r.top() - p.y(), 0.0, p.y() - r.bottom()}));
}

// Centres of the eight handles: corners and edge middles, clockwise from the top-left.
QPoint gripCentre(const QRect& r, int i)
{
    const int xs[3] = {r.left(), (r.left() + r.right()) / 2, r.right()};
    const int ys[3] = {r.top(), (r.top() + r.bottom()) / 2, r.bottom()};
    static const int gx[8] = {0, 1, 2, 2, 2, 1, 0, 0};
    static const int gy[8] = {0, 0, 0, 1, 2, 2, 2, 1};
    return QPoint(xs[gx[i]], ys[gy[i]]);
}


}  // namespace

bool inOutlineBand(const QRect& screenRect, int penWidth, QPoint pos)
{
    const QRect outer = screenRect.normalized().adjusted(-2, -2, 2, 2);
    const int in = penWidth + 2;
    const bool inOuter = pos.x() >= outer.left() && pos.x() <= outer.right() && pos.y() >= outer.top() &&
                         pos.y() <= outer.bottom();
    const int il = outer.left() + in, ir = outer.right() - in, it = outer.top() + in, ib = outer.bottom() - in;
    const bool inInner = il <= ir && it <= ib && pos.x() >= il && pos.x() <= ir && pos.y() >= it && pos.y() <= ib;
    return inOuter && !inInner;
}

// A plain box: the view draws it, or the object painter when it says so.
class ImageView::BoxItem : public OverlayItem {
public:
    explicit BoxItem(const ImageView* view) : m_view(view) {}

protected:
    void drawOverlay(QPainter& painter, const QRect& screenRect, double) override
    {
        m_view->paintBox(painter, *this, screenRect);
    }

private:
    const ImageView* m_view;
};

ImageView::ImageView(QWidget* parent)
    : QGraphicsView(parent), m_scene(new QGraphicsScene(this)), m_picture(new PictureItem)
{
    // Few items that move often: a linear list serves better than a tree.
    m_scene->setItemIndexMethod(QGraphicsScene::NoIndex);
    m_scene->addItem(m_picture);
    setScene(m_scene);
    // The view's own pointer rules decide (objects, scrolling); the scene is drawn, not driven.
    setInteractive(false);
    setTransformationAnchor(QGraphicsView::NoAnchor);
    setResizeAnchor(QGraphicsView::NoAnchor);
    setAlignment(Qt::AlignCenter);
    setCacheMode(QGraphicsView::CacheNone);
    setOptimizationFlags(QGraphicsView::DontAdjustForAntialiasing);
    setViewportUpdateMode(QGraphicsView::MinimalViewportUpdate);
    setBackgroundBrush(palette().color(QPalette::Window));
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setFrameShape(QFrame::NoFrame);
}

ImageView::~ImageView() = default;

// ---------------------------------------------------------------------------
// Bitmap

const QImage& ImageView::bitmap() const { return m_picture->bitmap(); }

void ImageView::takeBitmap(QImage bitmap, QImage half, std::vector<QImage> smaller)
{
    m_picture->setBitmap(std::move(bitmap), std::move(half), std::move(smaller));
    resetScroll();
}

void ImageView::setBitmap(const QImage& image)
{
    m_picture->setBitmap(
        image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32));
    resetScroll();
}

void ImageView::resetScroll()
{
    m_silentScroll = true;
    // The scroll range is the picture's, whatever the boxes reach beyond it.
    setSceneRect(QRectF(0, 0, bitmapWidth(), bitmapHeight()));
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    m_silentScroll = false;
    viewport()->update();
}

const QImage& ImageView::pyramidLevel(int level) const { return m_picture->level(level); }

int ImageView::pyramidLevelCount() const { return m_picture->levelCount(); }

int ImageView::pyramidLevelForZoom(double zoom) const { return m_picture->levelForZoom(zoom); }

// ---------------------------------------------------------------------------
// Zoom and scrolling

int ImageView::zoomedWidth() const
{
    if (bitmap().isNull())
        return 0;
    return int(std::max<int64_t>(1, roundHalfEven(bitmapWidth() * m_zoom / 100.0)));
}

int ImageView::zoomedHeight() const
{
    if (bitmap().isNull())
        return 0;
    return int(std::max<int64_t>(1, roundHalfEven(bitmapHeight() * m_zoom / 100.0)));
}

int ImageView::viewX() const { return horizontalScrollBar()->value(); }

int ImageView::viewY() const { return verticalScrollBar()->value(); }

int ImageView::clientWidth() const { return viewport()->width(); }

int ImageView::clientHeight() const { return viewport()->height(); }

QPointF ImageView::screenToBitmap(QPoint screenPos) const
{
    // The viewport transform is the zoom and a shift by whole pixels (the
    // scroll, and the margin that centres a picture smaller than the view).
    const QTransform t = viewportTransform();
    return QPointF((screenPos.x() - roundHalfEven(t.dx())) * 100.0 / m_zoom,
                   (screenPos.y() - roundHalfEven(t.dy())) * 100.0 / m_zoom);
}

QPoint ImageView::bitmapToScreen(QPointF bitmapPos) const
{
    const QTransform t = viewportTransform();
    return QPoint(int(roundHalfEven(bitmapPos.x() * m_zoom / 100.0) + roundHalfEven(t.dx())),
                  int(roundHalfEven(bitmapPos.y() * m_zoom / 100.0) + roundHalfEven(t.dy())));
}

double ImageView::fittingZoom() const
{
    if (bitmap().isNull())
        return 0;
    // Measured without scroll bars: the fitted picture needs none.
    const QSize area = maximumViewportSize();
    return fittingZoomFor(std::max(1, area.width() - 2 * kFitMargin), std::max(1, area.height() - 2 * kFitMargin),
                          bitmapWidth(), bitmapHeight());
}

void ImageView::setZoom(double percent) { zoomAt(percent, QPoint(clientWidth() / 2, clientHeight() / 2)); }

void ImageView::zoomAt(double percent, QPoint screenPos)
{
    if (!(percent > 0) || percent == m_zoom)
        return;
    if (!bitmap().isNull()) {
        const double limit = kMaxZoomedSize / std::max(bitmapWidth(), bitmapHeight()) * 100.0;
        percent = std::min(percent, limit);
        if (percent == m_zoom)
            return;
    }
    const QPointF anchor = screenToBitmap(screenPos);
    m_zoom = percent;
    m_silentScroll = true;
    setTransform(QTransform::fromScale(m_zoom / 100.0, m_zoom / 100.0));
    updateBoxReach();
    // The shift of the picture's origin apart from the scroll: the centring margin.
    const QTransform t = viewportTransform();
    const int ox = int(roundHalfEven(t.dx())) + viewX(), oy = int(roundHalfEven(t.dy())) + viewY();
    horizontalScrollBar()->setValue(int(roundHalfEven(anchor.x() * m_zoom / 100.0)) + ox - screenPos.x());
    verticalScrollBar()->setValue(int(roundHalfEven(anchor.y() * m_zoom / 100.0)) + oy - screenPos.y());
    m_silentScroll = false;
    viewport()->update();
}

void ImageView::updateBoxReach()
{
    const double reach = kBoxReach * 100.0 / m_zoom;
    for (OverlayItem* o : m_objects)
        o->setReach(reach);
}

void ImageView::setViewXY(int x, int y)
{
    horizontalScrollBar()->setValue(x);
    verticalScrollBar()->setValue(y);
}

void ImageView::scrollContentsBy(int dx, int dy)
{
    QGraphicsView::scrollContentsBy(dx, dy);
    if (!m_silentScroll)
        emit scrolled();
}

bool ImageView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Leave)
        emit pointerLeft();
    return QGraphicsView::viewportEvent(event);
}

void ImageView::keyPressEvent(QKeyEvent* event)
{
    // The arrow keys scroll by a fixed step, whatever the view's width.
    horizontalScrollBar()->setSingleStep(kKeyScrollStep);
    verticalScrollBar()->setSingleStep(kKeyScrollStep);
    QAbstractScrollArea::keyPressEvent(event);
}

void ImageView::changeEvent(QEvent* event)
{
    // Around the picture the window's colour, also after a change of theme.
    if (event->type() == QEvent::PaletteChange)
        setBackgroundBrush(palette().color(QPalette::Window));
    QGraphicsView::changeEvent(event);
}

void ImageView::wheelEvent(QWheelEvent* event)
{
    event->accept();
    if (bitmap().isNull())
        return;
    // Fine-grained wheels send parts of a notch; a step is taken per whole notch.
    m_wheelRemainder += event->angleDelta().y();
    QPoint pos = event->position().toPoint();
    if (!viewport()->rect().contains(pos))
        pos = QPoint(clientWidth() / 2, clientHeight() / 2);
    while (std::abs(m_wheelRemainder) >= 120) {
        const int notch = m_wheelRemainder > 0 ? 1 : -1;
        m_wheelRemainder -= notch * 120;
        const double next = m_zoom + notch * wheelZoomStep(m_zoom);
        if (next <= 0)
            continue;
        emit aboutToWheelZoom(next);
        zoomAt(next, pos);
    }
}

// ---------------------------------------------------------------------------
// Objects

OverlayItem* ImageView::find(int handle) const
{
    auto it = std::lower_bound(m_objects.begin(), m_objects.end(), handle,
                               [](const OverlayItem* o, int h) { return o->handle() < h; });
    return it != m_objects.end() && (*it)->handle() == handle ? *it : nullptr;
}

int ImageView::addBox(const QRect& corners, ObjectStyles style)
{
    auto* o = new BoxItem(this);
    o->setCorners(corners);
    o->setStyle(style);
    return addObject(o);
}

int ImageView::addObject(OverlayItem* item)
{
    item->setHandle(m_nextHandle++);
    item->setReach(kBoxReach * 100.0 / m_zoom);
    m_scene->addItem(item);
    m_objects.push_back(item);
    return item->handle();
}

void ImageView::removeObject(int handle)
{
    OverlayItem* o = find(handle);
    if (!o)
        return;
    const bool wasSelected = o->isChosen();
    m_selected.erase(handle);
    m_objects.erase(std::find(m_objects.begin(), m_objects.end(), o));
    delete o;   // leaves the scene
    if (m_dragHandle == handle)
        cancelInteraction();
    if (wasSelected)
        notifySelection();
}

void ImageView::removeObjects(const QList<int>& handles)
{
    if (handles.size() < 64) {
        for (int h : handles)
            removeObject(h);
        return;
    }
    // The scene looks each item up in its whole list when it is taken off
    // one by one; instead the few that stay are set aside and the rest
    // cleared at once.
    QList<int> sorted = handles;
    std::sort(sorted.begin(), sorted.end());
    std::vector<OverlayItem*> keep;
    bool anySelected = false;
    for (OverlayItem* o : m_objects) {
        if (std::binary_search(sorted.begin(), sorted.end(), o->handle())) {
            anySelected |= o->isChosen();
            m_selected.erase(o->handle());
            if (m_dragHandle == o->handle())
                cancelInteraction();
        } else {
            keep.push_back(o);
        }
    }
    m_scene->removeItem(m_picture);
    for (OverlayItem* o : keep)
        m_scene->removeItem(o);
    m_scene->clear();
    m_scene->addItem(m_picture);
    for (OverlayItem* o : keep)
        m_scene->addItem(o);
    m_objects = std::move(keep);
    viewport()->update();
    if (anySelected)
        notifySelection();
}

void ImageView::removeAllObjects()
{
    const bool anySelected = !m_selected.empty();
    m_selected.clear();
    // Taken off the scene at once: one by one, each would be looked up in the scene's whole list.
    m_scene->removeItem(m_picture);
    m_scene->clear();
    m_scene->addItem(m_picture);
    m_objects.clear();
    if (m_drag == Drag::Move || m_drag == Drag::Resize)
        cancelInteraction();
    viewport()->update();
    if (anySelected)
        notifySelection();
}

QList<int> ImageView::objects() const
{
    QList<int> list;
    list.reserve(qsizetype(m_objects.size()));
    for (const OverlayItem* o : m_objects)
        list << o->handle();
    return list;
}

bool ImageView::isObject(int handle) const { return find(handle) != nullptr; }

QRect ImageView::objectRect(int handle) const
{
    const OverlayItem* o = find(handle);
    return o ? o->corners() : QRect();
}

void ImageView::setObjectRect(int handle, const QRect& corners)
{
    if (OverlayItem* o = find(handle)) {
        o->setCorners(corners);
        o->update();
    }
}

QRect ImageView::objectScreenRect(int handle) const
{
    const OverlayItem* o = find(handle);
    return o ? screenRectOf(o->corners()) : QRect();
}

ImageView::ObjectStyles ImageView::objectStyle(int handle) const
{
    const OverlayItem* o = find(handle);
    return o ? o->style() : ObjectStyles();
}

void ImageView::setObjectStyle(int handle, ObjectStyles style)
{
    if (OverlayItem* o = find(handle)) {
        o->setStyle(style);
    }
}

QString ImageView::objectText(int handle) const
{
    const OverlayItem* o = find(handle);
    return o ? o->text() : QString();
}

void ImageView::setObjectText(int handle, const QString& text)
{
    if (OverlayItem* o = find(handle)) {
        o->setText(text);
    }
}

QColor ImageView::objectPenColor(int handle) const
{
    const OverlayItem* o = find(handle);
    return o ? o->penColor() : QColor();
}

void ImageView::setObjectPenColor(int handle, const QColor& color)
{
    if (OverlayItem* o = find(handle)) {
        o->setPenColor(color);
    }
}

int ImageView::objectPenWidth(int handle) const
{
    const OverlayItem* o = find(handle);
    return o ? o->penWidth() : 0;
}

void ImageView::setObjectPenWidth(int handle, int width)
{
    if (OverlayItem* o = find(handle)) {
        o->setPenWidth(width);
    }
}

void ImageView::notifySelection()
{
    viewport()->update();
    emit selectionChanged();
}

void ImageView::selectObject(int handle)
{
    OverlayItem* o = find(handle);
    if (!o || o->isChosen())
        return;
    o->setChosen(true);
    m_selected.insert(handle);
    notifySelection();
}

void ImageView::deselectObject(int handle)
{
    OverlayItem* o = find(handle);
    if (!o || !o->isChosen())
        return;
    o->setChosen(false);
    m_selected.erase(handle);
    notifySelection();
}

void ImageView::unchooseAll()
{
    for (int h : m_selected)
        find(h)->setChosen(false);
    m_selected.clear();
}

void ImageView::deselectAll()
{
    if (m_selected.empty())
        return;
    unchooseAll();
    notifySelection();
}

bool ImageView::isSelected(int handle) const
{
    const OverlayItem* o = find(handle);
    return o && o->isChosen();
}

QList<int> ImageView::selectedObjects() const
{
    return QList<int>(m_selected.begin(), m_selected.end());
}

void ImageView::setGripPenStyle(Qt::PenStyle style)
{
    m_gripPenStyle = style;
    viewport()->update();
}

void ImageView::setGripBrushStyle(Qt::BrushStyle style)
{
    m_gripBrushStyle = style;
    viewport()->update();
}

void ImageView::setObjectPainter(ObjectPainter painter)
{
    m_objectPainter = std::move(painter);
    viewport()->update();
}

int ImageView::findNearestObject(QPoint screenPos, double* distance) const
{
    const QPointF p = screenToBitmap(screenPos);
    int best = -1;
    double bestDist = std::numeric_limits<double>::infinity();
    for (const OverlayItem* o : m_objects) {
        if (!(o->style() & ObjectStyle::Shown))
            continue;
        const double d = distanceTo(o->corners(), p);
        if (d <= bestDist) {   // the later (upper) object wins a tie
            bestDist = d;
            best = o->handle();
        }
    }
    if (distance)
        *distance = best >= 0 ? bestDist : -1;
    if (best >= 0 && bestDist * m_zoom / 100.0 > m_selectionDistance)
        return -1;
    return best;
}

QRect ImageView::keptInside(QRect r, bool moving) const
{
    if (!m_keepInside || bitmap().isNull())
        return r;
    const int W = bitmapWidth(), H = bitmapHeight();
    if (moving) {
        const int w = r.right() - r.left(), h = r.bottom() - r.top();
        const int left = std::clamp(r.left(), 0, std::max(0, W - w));
        const int top = std::clamp(r.top(), 0, std::max(0, H - h));
        return QRect(QPoint(left, top), QPoint(left + w, top + h));
    }
    return QRect(QPoint(std::clamp(r.left(), 0, W), std::clamp(r.top(), 0, H)),
                 QPoint(std::clamp(r.right(), 0, W), std::clamp(r.bottom(), 0, H)));
}

// ---------------------------------------------------------------------------
// Mouse

QRect ImageView::screenRectOf(const QRect& corners) const
{
    return QRect(bitmapToScreen(QPointF(corners.left(), corners.top())),
                 bitmapToScreen(QPointF(corners.right(), corners.bottom())));
}

int ImageView::gripAt(QPoint screenPos, int* handle) const
{
    const ObjectStyles resizable = {ObjectStyle::Shown, ObjectStyle::Resizable};
    for (auto it = m_selected.rbegin(); it != m_selected.rend(); ++it) {
        const OverlayItem* o = find(*it);
        if ((o->style() & resizable) != resizable)
            continue;
        const QRect r = screenRectOf(o->corners());
        for (int i = 0; i < 8; ++i) {
            const QPoint c = gripCentre(r, i);
            const int half = kGripSize / 2 + kGripSlack;
            if (std::abs(screenPos.x() - c.x()) <= half && std::abs(screenPos.y() - c.y()) <= half) {
                *handle = o->handle();
                return i;
            }
        }
    }
    return -1;
}

void ImageView::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    emit mousePressed(pos, event->button(), event->modifiers());
    if (event->button() != Qt::LeftButton || bitmap().isNull())
        return;
    m_drag = Drag::None;
    m_dragStart = pos;
    if (m_objectInteraction) {
        int handle = -1;
        const int grip = gripAt(pos, &handle);
        if (grip >= 0) {
            m_drag = Drag::Resize;
            m_dragHandle = handle;
            m_dragGrip = grip;
            m_dragStartCorners = find(handle)->corners();
            return;
        }
        // Nearest selectable object within reach.
        const ObjectStyles selectable = {ObjectStyle::Shown, ObjectStyle::Selectable};
        int hit = -1;
        double best = std::numeric_limits<double>::infinity();
        const QPointF q = screenToBitmap(pos);
        for (const OverlayItem* o : m_objects) {
            if ((o->style() & selectable) != selectable)
                continue;
            const double d = distanceTo(o->corners(), q);
            if (d <= best) {
                best = d;
                hit = o->handle();
            }
        }
        if (hit >= 0 && best * m_zoom / 100.0 <= m_selectionDistance) {
            OverlayItem* o = find(hit);
            if (!o->isChosen()) {
                if (!(event->modifiers() & Qt::ShiftModifier))
                    unchooseAll();
                o->setChosen(true);
                m_selected.insert(hit);
                notifySelection();
                o = find(hit);   // whoever heard of the selection may have changed the objects
            }
            if (o && (o->style() & ObjectStyle::Movable)) {
                m_drag = Drag::Move;
                m_dragHandle = hit;
                m_dragStartCorners = o->corners();
            }
            return;
        }
    }
    if (m_scrollInteraction) {
        m_drag = Drag::Scroll;
        m_dragStartOffset = QPoint(viewX(), viewY());
    }
}

void ImageView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    emit mouseMoved(pos, event->buttons(), event->modifiers());
    switch (m_drag) {
    case Drag::None:
        break;
    case Drag::Scroll: {
        const QPoint d = pos - m_dragStart;
        setViewXY(m_dragStartOffset.x() - d.x(), m_dragStartOffset.y() - d.y());
        break;
    }
    case Drag::Move:
    case Drag::Resize: {
        OverlayItem* o = find(m_dragHandle);
        if (!o) {
            cancelInteraction();
            break;
        }
        QRect r = m_dragStartCorners;
        if (m_drag == Drag::Move) {
            const int dx = int(roundHalfEven((pos.x() - m_dragStart.x()) * 100.0 / m_zoom));
            const int dy = int(roundHalfEven((pos.y() - m_dragStart.y()) * 100.0 / m_zoom));
            r = keptInside(r.translated(dx, dy), true);
        } else {
            const QPointF q = screenToBitmap(pos);
            const int x = int(roundHalfEven(q.x())), y = int(roundHalfEven(q.y()));
            const int g = m_dragGrip;
            if (g == 0 || g == 6 || g == 7)
                r.setLeft(std::min(x, r.right()));
            if (g == 2 || g == 3 || g == 4)
                r.setRight(std::max(x, r.left()));
            if (g == 0 || g == 1 || g == 2)
                r.setTop(std::min(y, r.bottom()));
            if (g == 4 || g == 5 || g == 6)
                r.setBottom(std::max(y, r.top()));
            r = keptInside(r, false);
        }
        if (r != o->corners()) {
            o->setCorners(r);
            o->update();
            emit objectMoved(m_dragHandle);
        }
        break;
    }
    }
    emit pointerMoved(pos);
}

void ImageView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        cancelInteraction();
    emit mouseReleased(event->position().toPoint(), event->button(), event->modifiers());
}

void ImageView::cancelInteraction()
{
    m_drag = Drag::None;
    m_dragHandle = -1;
    m_dragGrip = -1;
}

void ImageView::setViewCursor(const QCursor& cursor) { viewport()->setCursor(cursor); }

QCursor ImageView::viewCursor() const { return viewport()->cursor(); }

// ---------------------------------------------------------------------------
// Painting

void ImageView::paintBox(QPainter& p, const OverlayItem& o, const QRect& sr) const
{
    if (m_objectPainter) {
        p.save();
        const bool drawn = m_objectPainter(p, o.handle(), sr);
        p.restore();
        if (drawn)
            return;
    }
    // The outline lies inside the box's edges and keeps its width at any zoom.
    const int w = std::max(1, o.penWidth());
    const int bw = std::max(w, sr.right() - sr.left());
    const int bh = std::max(w, sr.bottom() - sr.top());
    const QRect box(sr.left(), sr.top(), bw, bh);
    if (o.penWidth() > 0) {
        p.fillRect(QRect(box.left(), box.top(), bw, w), o.penColor());
        p.fillRect(QRect(box.left(), box.top() + bh - w, bw, w), o.penColor());
        p.fillRect(QRect(box.left(), box.top(), w, bh), o.penColor());
        p.fillRect(QRect(box.left() + bw - w, box.top(), w, bh), o.penColor());
    }
    if (!o.text().isEmpty()) {
        p.setPen(o.penColor());
        p.drawText(box.adjusted(w + 2, w + 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, o.text());
    }
    if (!o.isChosen() || (m_gripPenStyle == Qt::NoPen && m_gripBrushStyle == Qt::NoBrush))
        return;
    p.setPen(QPen(QColor(Qt::black), 1, m_gripPenStyle));
    p.setBrush(QBrush(QColor(Qt::white), m_gripBrushStyle));
    for (int i = 0; i < 8; ++i) {
        const QPoint c = gripCentre(sr, i);
        p.drawRect(QRect(c.x() - kGripSize / 2, c.y() - kGripSize / 2, kGripSize - 1, kGripSize - 1));
    }
}

}  // namespace tessaryx
