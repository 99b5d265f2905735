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

// Room around a fitted picture, in screen pixels: a handle reaches 3 pixels
// beyond the frame, a marker's circle 8 beyond its point and its number 15 above.
constexpr int kFitMargin = 16;
// The zoomed picture stays well inside int range.
constexpr double kMaxZoomedSize = double(1 << 30);
// Arrow keys scroll by this many screen pixels.
constexpr int kKeyScrollStep = 20;

}  // namespace

ImageView::ImageView(QWidget* parent)
    : QGraphicsView(parent), m_scene(new OverlayScene(this)), m_picture(new PictureItem)
{
    m_scene->addItem(m_picture);
    setScene(m_scene);
    // The items take the pointer only when the window lets them (setObjectInteraction).
    setInteractive(false);
    // Presses the items leave are the view's (scrolling): no rubber band, no
    // selection cleared by a press beside them.
    setDragMode(QGraphicsView::NoDrag);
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
    m_scene->setBounds(QRect(0, 0, bitmapWidth() + 1, bitmapHeight() + 1));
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
    m_scene->setZoom(m_zoom);
    // The shift of the picture's origin apart from the scroll: the centring margin.
    const QTransform t = viewportTransform();
    const int ox = int(roundHalfEven(t.dx())) + viewX(), oy = int(roundHalfEven(t.dy())) + viewY();
    horizontalScrollBar()->setValue(int(roundHalfEven(anchor.x() * m_zoom / 100.0)) + ox - screenPos.x());
    verticalScrollBar()->setValue(int(roundHalfEven(anchor.y() * m_zoom / 100.0)) + oy - screenPos.y());
    m_silentScroll = false;
    viewport()->update();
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
    // Esc ends a drag where it is.
    if (event->key() == Qt::Key_Escape && (m_drag != Drag::None || m_scene->draggedItem())) {
        cancelInteraction();
        event->accept();
        return;
    }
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
// Mouse

QRect ImageView::bitmapToScreen(const QRect& corners) const
{
    return QRect(bitmapToScreen(QPointF(corners.left(), corners.top())),
                 bitmapToScreen(QPointF(corners.right(), corners.bottom())));
}

void ImageView::setObjectInteraction(bool on)
{
    if (on == isInteractive())
        return;
    if (!on)
        m_scene->endDrag();
    setInteractive(on);
}

void ImageView::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    emit mousePressed(pos, event->button(), event->modifiers());
    if (event->button() != Qt::LeftButton || bitmap().isNull())
        return;
    m_drag = Drag::None;
    m_dragStart = pos;
    if (isInteractive()) {
        // The items decide: the nearest within reach takes the press.
        QGraphicsView::mousePressEvent(event);
        if (m_scene->mouseGrabberItem()) {
            m_drag = Drag::Items;
            return;
        }
    }
    if (m_scrollInteraction) {
        m_drag = Drag::Scroll;
        m_dragStartOffset = QPoint(viewX(), viewY());
    }
}

void ImageView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A second press like the first, not the items' double click.
    mousePressEvent(event);
}

void ImageView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    emit mouseMoved(pos, event->buttons(), event->modifiers());
    if (m_drag == Drag::Scroll) {
        const QPoint d = pos - m_dragStart;
        setViewXY(m_dragStartOffset.x() - d.x(), m_dragStartOffset.y() - d.y());
    } else if (isInteractive()) {
        // The dragged item follows; otherwise the items under the pointer show their cursors.
        QGraphicsView::mouseMoveEvent(event);
    }
    emit pointerMoved(pos);
}

void ImageView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        if (m_drag == Drag::Items && isInteractive())
            QGraphicsView::mouseReleaseEvent(event);
        cancelInteraction();
    }
    emit mouseReleased(event->position().toPoint(), event->button(), event->modifiers());
}

void ImageView::cancelInteraction()
{
    m_drag = Drag::None;
    m_scene->endDrag();
}

void ImageView::setViewCursor(const QCursor& cursor) { viewport()->setCursor(cursor); }

QCursor ImageView::viewCursor() const { return viewport()->cursor(); }

}  // namespace tessaryx
