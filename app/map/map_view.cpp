/*
 * Shows raster map tiles as the background of a graphics scene measured in Web Mercator metres,
 * with the view's transform set from a whole zoom level. Each repaint works out which tiles of the
 * current level cover the exposed rect. It draws those the fetcher holds in memory and fills the
 * others from a coarser level or grey. It then asks the fetcher for the missing ones, nearest the
 * centre first. Wheel, keys and mouse become zoom changes and the clicked, cursorMoved and
 * viewChanged signals, and a press taken by a scene item never counts as a click.
 */
#include "app/map/map_view.h"

#include "engine/grid/tile_grid.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace tessaryx {

namespace {

constexpr TileGridKind kGrid = TileGridKind::WebMercator;
const QColor kMissingTile(0xdd, 0xdd, 0xdd);
// Pointer travel (screen pixels) below which a press and release is a click.
constexpr int kClickSlop = 3;

// Width of one tile in scene metres: the world's width over 2^zoom tiles, so at zoom 2 each tile
// spans a quarter of it.
double tileMetres(int zoom)
{
    return kWorldWidth / double(int64_t(1) << zoom);
}

}  // namespace

MapView::MapView(const QString& cacheDir, QWidget* parent)
    : QGraphicsView(parent), m_fetcher(cacheDir)
{
    setScene(new QGraphicsScene(this));
    // The scene covers the world once, from -kWorldHalf on both axes; drawBackground counts tile
    // columns and rows from that corner.
    scene()->setSceneRect(-kWorldHalf, -kWorldHalf, kWorldWidth, kWorldWidth);
    scene()->setItemIndexMethod(QGraphicsScene::NoIndex);
    setDragMode(QGraphicsView::ScrollHandDrag);
    // setZoom does its own anchoring, so a new transform must not move the view by itself.
    setTransformationAnchor(QGraphicsView::NoAnchor);
    setResizeAnchor(QGraphicsView::AnchorViewCenter);
    // The labels drawForeground paints in viewport pixels need the whole viewport redrawn whenever
    // the map scrolls.
    setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    setCacheMode(QGraphicsView::CacheNone);
    // Tracking delivers mouseMoveEvent, and so cursorMoved, without a button held.
    setMouseTracking(true);
    viewport()->setCursor(Qt::ArrowCursor);
    // A tile arriving may repaint; the fetcher's unavailable and available signals set and clear
    // the note drawn at the top left.
    connect(&m_fetcher, &TileFetcher::tileReady, this, &MapView::tileArrived);
    connect(&m_fetcher, &TileFetcher::unavailable, this, [this](const QString& reason) {
        m_note = reason;
        viewport()->update();
    });
    connect(&m_fetcher, &TileFetcher::available, this, [this] {
        m_note.clear();
        viewport()->update();
    });
    // Sets the starting transform for the initial level.
    applyZoom();
}

void MapView::setSource(const MapSource& source)
{
    m_source = source;
    m_fetcher.setSource(source.urlTemplate);
    // The current zoom is cut to the new source's last level.
    if (m_zoom > source.maxZoom)
        setZoom(source.maxZoom);
    viewport()->update();
}

void MapView::setZoom(int zoom)
{
    setZoom(zoom, viewport()->rect().center());
}

void MapView::setZoom(int zoom, QPoint anchor)
{
    // With no template the upper bound is 19, otherwise the source's maxZoom, never below 0.
    zoom = std::clamp(zoom, 0, std::max(0, m_source.urlTemplate.isEmpty() ? 19 : m_source.maxZoom));
    if (zoom == m_zoom)
        return;
    // The scene point under the anchor is taken before the transform changes. The scroll bars are
    // then moved by its drift in pixels (scene metres times the pixels-per-metre scale), which
    // puts it back under the anchor.
    const QPointF keep = mapToScene(anchor);
    m_zoom = zoom;
    applyZoom();
    // Put the kept scene point back under the anchor.
    const QPointF now = mapToScene(anchor);
    const double scale = transform().m11();
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + int(std::lround((keep.x() - now.x()) * scale)));
    verticalScrollBar()->setValue(verticalScrollBar()->value() + int(std::lround((keep.y() - now.y()) * scale)));
}

void MapView::applyZoom()
{
    // Pixels per scene metre chosen so the world's width becomes mapSize(m_zoom) pixels.
    const double scale = double(mapSize(m_zoom)) / kWorldWidth;
    setTransform(QTransform::fromScale(scale, scale));
    viewport()->update();
    emit viewChanged();
}

void MapView::centreOn(double lon, double lat)
{
    centerOn(sceneFromLonLat(lon, lat));
}

QPointF MapView::sceneFromLonLat(double lon, double lat)
{
    const double limit = maxLatitude(kGrid);
    // x is proportional to longitude, 180° giving kWorldWidth / 2. Latitude is clamped to the
    // grid's limit before projecting, and y is negated because scene y points south.
    return {lon / 360.0 * kWorldWidth, -mercatorY(std::clamp(lat, -limit, limit), kGrid)};
}

QPointF MapView::lonLatFromScene(QPointF scenePos)
{
    // The inverse of sceneFromLonLat, undoing the y negation before converting back to latitude.
    return {scenePos.x() / kWorldWidth * 360.0, latitudeOfMercatorY(-scenePos.y(), kGrid)};
}

QPointF MapView::lonLatAt(QPointF viewportPos) const
{
    // mapToScene would take whole pixels; a click keeps its fraction.
    return lonLatFromScene(viewportTransform().inverted().map(viewportPos));
}

QPointF MapView::viewportPosOf(double lon, double lat) const
{
    return viewportTransform().map(sceneFromLonLat(lon, lat));
}

void MapView::drawBackground(QPainter* painter, const QRectF& rect)
{
    painter->fillRect(rect, kMissingTile);
    if (!isValidTileUrlTemplate(m_source.urlTemplate))
        return;
    // A scene coordinate becomes a tile index by counting whole tiles from the world's edge at
    // -kWorldHalf. Indices are clamped to 0 .. 2^zoom - 1, so at zoom 1 only 0 and 1 occur even
    // when the rect reaches past the world.
    const double ts = tileMetres(m_zoom);
    const int last = int((int64_t(1) << m_zoom) - 1);
    const int x0 = std::clamp(int(std::floor((rect.left() + kWorldHalf) / ts)), 0, last);
    const int x1 = std::clamp(int(std::floor((rect.right() + kWorldHalf) / ts)), 0, last);
    const int y0 = std::clamp(int(std::floor((rect.top() + kWorldHalf) / ts)), 0, last);
    const int y1 = std::clamp(int(std::floor((rect.bottom() + kWorldHalf) / ts)), 0, last);
    QList<TileKey> wanted;
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            const TileKey key{m_zoom, x, y};
            const QRectF target(-kWorldHalf + x * ts, -kWorldHalf + y * ts, ts, ts);
            // Tiles in memory are drawn at once; any other gets the matching part of a coarser
            // tile if one is in memory, and is put on the wanted list.
            const QImage image = m_fetcher.cached(key);
            if (!image.isNull()) {
                painter->drawImage(target, image);
                continue;
            }
            drawFromCoarser(painter, key, target);
            wanted << key;
        }
    }
    // The tiles nearest the middle of the view first.
    const QPointF mid = rect.center();
    // Sorts by the distance from each tile's centre to the rect's centre, so the fetcher starts
    // near the middle of the view.
    std::sort(wanted.begin(), wanted.end(), [&](const TileKey& a, const TileKey& b) {
        const auto d = [&](const TileKey& k) {
            return std::hypot(-kWorldHalf + (k.x + 0.5) * ts - mid.x(), -kWorldHalf + (k.y + 0.5) * ts - mid.y());
        };
        return d(a) < d(b);
    });
    if (!wanted.isEmpty())
        m_fetcher.request(wanted);
}

bool MapView::drawFromCoarser(QPainter* painter, const TileKey& key, const QRectF& target)
{
    // Walks at most eight levels up. The parent index is the child's shifted right by up, and the
    // child's offset inside it times the parent's pixel width over 2^up picks the sub-rect. For z
    // 5, x 13 and up 2, the parent is x 3, the offset is 13 - 12 = 1, and a 256-pixel tile gives a
    // 64-pixel part starting at x 64.
    for (int up = 1; up <= 8 && key.z - up >= 0; ++up) {
        const TileKey parent{key.z - up, key.x >> up, key.y >> up};
        const QImage image = m_fetcher.cached(parent);
        if (image.isNull())
            continue;
        const int part = image.width() >> up;
        const QRect source((key.x - (parent.x << up)) * part, (key.y - (parent.y << up)) * part, part, part);
        painter->drawImage(target, image, source);
        return true;
    }
    return false;
}

void MapView::drawForeground(QPainter* painter, const QRectF& /*rect*/)
{
    painter->save();
    // Reset to viewport pixels so the labels keep their size and place whatever the zoom and
    // scroll: the attribution sits in the bottom-right corner and the note 4 pixels in from the
    // top left, each on a light box padded around its text.
    painter->resetTransform();
    const QRect area = viewport()->rect();
    const QFontMetrics metrics(font());
    const auto label = [&](const QString& text, bool bottomRight) {
        const QRect box = metrics.boundingRect(text).adjusted(-4, -2, 4, 2);
        const QRect placed = bottomRight ? box.translated(area.bottomRight() - box.bottomRight() - QPoint(1, 1))
                                         : box.translated(area.topLeft() - box.topLeft() + QPoint(4, 4));
        painter->fillRect(placed, QColor(255, 255, 255, 200));
        painter->setPen(QColor(0x33, 0x33, 0x33));
        painter->drawText(placed, Qt::AlignCenter, text);
    };
    if (!m_source.attribution.isEmpty())
        label(m_source.attribution, true);
    if (!m_note.isEmpty())
        label(m_note, false);
    painter->restore();
}

void MapView::tileArrived(const TileKey& key)
{
    // Only the current level is drawn, so arrivals for other levels just wait in the fetcher's
    // memory.
    if (key.z == m_zoom)
        viewport()->update();
}

void MapView::wheelEvent(QWheelEvent* event)
{
    // One notch is 120 units, and smaller deltas give 0 steps and do nothing. The event is
    // accepted in every case, so the base view does not scroll.
    const int steps = event->angleDelta().y() / 120;
    if (steps != 0)
        setZoom(m_zoom + steps, event->position().toPoint());
    event->accept();
}

void MapView::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Plus:
    // Key_Equal takes the plus key pressed without shift.
    case Qt::Key_Equal:
        setZoom(m_zoom + 1);
        return;
    case Qt::Key_Minus:
        setZoom(m_zoom - 1);
        return;
    default:
        QGraphicsView::keyPressEvent(event);
    }
}

void MapView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // Recorded before the base handler, which may hand the press to a scene item.
        m_pressed = true;
        m_pressPos = event->position().toPoint();
    }
    QGraphicsView::mousePressEvent(event);
    // A press a marker took is the marker's: no pick.
    m_pressTaken = scene()->mouseGrabberItem() != nullptr;
}

void MapView::mouseMoveEvent(QMouseEvent* event)
{
    // Uses the fractional pointer position, not whole pixels.
    const QPointF ll = lonLatAt(event->position());
    emit cursorMoved(ll.x(), ll.y());
    QGraphicsView::mouseMoveEvent(event);
}

void MapView::mouseReleaseEvent(QMouseEvent* event)
{
    // The base handler runs first, so a hand drag or an item's grab ends before deciding whether
    // this was a click.
    QGraphicsView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !m_pressed)
        return;
    m_pressed = false;
    // A click moves at most kClickSlop pixels in Manhattan distance: 2 right and 1 down still
    // counts, 3 right and 1 down is a drag.
    if ((event->position().toPoint() - m_pressPos).manhattanLength() <= kClickSlop && !m_pressTaken) {
        const QPointF ll = lonLatAt(event->position());
        emit clicked(ll.x(), ll.y());
    }
}

void MapView::scrollContentsBy(int dx, int dy)
{
    QGraphicsView::scrollContentsBy(dx, dy);
    // Scrolling and resizing emit viewChanged so listeners can re-check the view, such as a fit
    // waiting for the view's size.
    emit viewChanged();
}

void MapView::resizeEvent(QResizeEvent* event)
{
    QGraphicsView::resizeEvent(event);
    emit viewChanged();
}

void MapView::leaveEvent(QEvent* event)
{
    emit cursorLeft();
    QGraphicsView::leaveEvent(event);
}

}  // namespace tessaryx
