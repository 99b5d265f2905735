/*
 * Warps the picture through the control points onto the part of the reference map that the view
 * shows, and draws the newest result as a graphics item. setPicture, setPoints and refresh each
 * raise the request serial and restart a zero-interval single-shot timer, so the changes of one
 * event round lead to a single start(). start() copies what the warp needs into a WarpInput and
 * runs runWarp on a one-thread pool. A request that comes while a warp runs sets that warp's
 * cancel flag and m_again, and finished() then restarts the timer. Only results that hold an image
 * or an error replace m_shown.
 */
#include "app/map/warp_overlay.h"

#include "app/map/map_view.h"
#include "engine/export/export_error.h"
#include "engine/export/warp_preview.h"

#include <QPainter>
#include <QScrollBar>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace tessaryx {

namespace {

// What one warp needs, copied so the window's thread may change its own.
struct WarpInput {
    QImage level;
    double scale = 1;
    std::vector<ControlPoint> points;
    PointsCrs crs;
    Transformation transformation = Transformation::Automatic;
    PixelRect frame;
    PreviewScreen screen;
    QRectF sceneRect;
    uint64_t serial = 0;
};

// Runs on the pool thread and touches only its own copy of the input. A cancelled warp returns a
// null image with an empty error, which is how finished() tells it from a finished warp or a
// failed one.
WarpOverlayResult runWarp(WarpInput in, std::shared_ptr<std::atomic<bool>> cancel)
{
    WarpOverlayResult out;
    out.serial = in.serial;
    out.sceneRect = in.sceneRect;
    // The view's copies are 32-bit (ARGB32 or RGB32): read in place, B, G, R, A.
    const QImage source = in.level.depth() == 32 ? in.level : in.level.convertToFormat(QImage::Format_ARGB32);
    QImage image(in.screen.width, in.screen.height, QImage::Format_RGBA8888);
    // The copy's own row stride is passed, so padded rows are read correctly; scale says how many
    // full-picture pixels one pixel of this copy stands for.
    const PreviewPicture picture{source.constBits(), source.width(), source.height(), size_t(source.bytesPerLine()),
                                 in.scale, source.hasAlphaChannel(), true};
    try {
        // QImage rows are 4-byte aligned, so RGBA8888 rows are exactly width * 4 bytes.
        if (!warpPreview(picture, in.points, in.crs, in.transformation, in.frame, in.screen, image.bits(),
                         [&cancel] { return cancel->load(); }, QThread::idealThreadCount()))
            return out;  // cancelled: nothing to show
        // Drawn as it comes, many times: converted once, here.
        out.image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    } catch (const ExportError& e) {
        // A failed transformation gives a null image with a message; finished() still shows it,
        // which clears the warp drawn before.
        out.error = e.message();
    }
    return out;
}

}  // namespace

WarpOverlay::WarpOverlay(MapView* view)
    : m_view(view), m_cancel(std::make_shared<std::atomic<bool>>(false))
{
    // Z value 1 keeps the overlay above scene items left at the default 0; accepting no mouse
    // buttons lets clicks and drags reach the items and view beneath.
    setZValue(1);
    setFlag(QGraphicsItem::ItemIsSelectable, false);
    setAcceptedMouseButtons(Qt::NoButton);
    // One pool thread means two warps never run at once; warpPreview spreads its own work over
    // idealThreadCount threads.
    m_pool.setMaxThreadCount(1);
    // An interval of 0 fires once control returns to the event loop, after the changes already
    // queued; restarting the active timer still gives one timeout.
    m_soon.setSingleShot(true);
    m_soon.setInterval(0);
    connect(&m_soon, &QTimer::timeout, this, &WarpOverlay::start);
    connect(&m_watcher, &QFutureWatcher<WarpOverlayResult>::finished, this, &WarpOverlay::finished);
    view->scene()->addItem(this);
}

WarpOverlay::~WarpOverlay()
{
    // The warp thread must be done before the watcher and the pool are destroyed; raising the
    // cancel flag first shortens the wait.
    m_cancel->store(true);
    m_watcher.waitForFinished();
}

void WarpOverlay::setPicture(const std::vector<QImage>& levels)
{
    m_levels = levels;
    refresh();
}

void WarpOverlay::setPoints(const std::vector<ControlPoint>& points, const PointsCrs& crs,
                            Transformation transformation, const PixelRect& frame)
{
    m_points = points;
    m_crs = crs;
    m_transformation = transformation;
    m_frame = frame;
    refresh();
}

void WarpOverlay::refresh()
{
    // Every request gets a new number, so finished() can tell a result that was started for an
    // older request.
    ++m_serial;
    m_soon.start();
}

bool WarpOverlay::isSettled() const
{
    // False while the timer is pending, a warp runs, or a rerun is owed after a cancelled warp.
    return !m_soon.isActive() && !m_running && !m_again;
}

int WarpOverlay::levelFor(double pictureToScreen, int levelCount)
{
    // The negated test also sends NaN to the full copy. For example, 5 picture pixels per screen
    // pixel gives floor(log2 5) = 2, the quarter-size copy, whose pixel stands for 4 picture
    // pixels, at most 5; 100 with 4 copies gives 6, clamped to 3.
    if (!(pictureToScreen > 1) || levelCount <= 1)
        return 0;
    return std::clamp(int(std::floor(std::log2(pictureToScreen))), 0, levelCount - 1);
}

void WarpOverlay::start()
{
    if (m_running) {
        // The running warp is out of date: stop it and go again when it returns.
        m_cancel->store(true);
        m_again = true;
        return;
    }
    // Clearing the flag here, before a new warp starts, is what lets finished() stop re-running.
    m_again = false;
    std::vector<ControlPoint> usable;
    for (const ControlPoint& p : m_points)
        if (p.lon && p.lat)
            usable.push_back(p);
    // With no picture or fewer than three points that have both coordinates, the overlay is
    // cleared. It carries the current serial, so shownSerial() catches up with requestedSerial().
    if (m_levels.empty() || m_levels.front().isNull() || usable.size() < 3) {
        // The bounding rectangle becomes empty, and the scene must be told before it changes.
        prepareGeometryChange();
        m_shown = WarpOverlayResult{{}, {}, {}, m_serial};
        emit warped();
        return;
    }
    // The screen in world pixels of the map's level.
    const QRect viewport = m_view->viewport()->rect();
    const QPointF topLeft = m_view->mapToScene(viewport.topLeft());
    const int zoom = m_view->zoom();
    const double r = resolutionAtZoom(zoom);
    // Scene coordinates start at -kWorldHalf, so the shift and the division give the world pixel
    // index at this zoom; the 1e-9 keeps a value such as 511.9999999999 from flooring down to 511.
    const int64_t left = int64_t(std::floor((topLeft.x() + kWorldHalf) / r + 1e-9));
    const int64_t top = int64_t(std::floor((topLeft.y() + kWorldHalf) / r + 1e-9));
    WarpInput in;
    in.screen = PreviewScreen{TileGridKind::WebMercator, zoom, left, top, viewport.width(), viewport.height()};
    // Built back from the whole-pixel left and top rather than from topLeft, so the warp's pixels
    // line up with the map's pixels.
    in.sceneRect = QRectF(-kWorldHalf + double(left) * r, -kWorldHalf + double(top) * r, viewport.width() * r,
                          viewport.height() * r);
    // Picture pixels per screen pixel, from the two points farthest apart.
    double pictureToScreen = 1;
    double best = 0;
    // Each point is paired only with the next 63, which bounds the work for large point sets. A
    // pair is measured on the map only when its picture distance beats the best so far. Example:
    // 1000 picture pixels against 2500 scene units at r = 10 gives 1000 / 250 = 4. Pairs that fall
    // on one map position are skipped, so nothing is divided by zero.
    for (size_t i = 0; i < usable.size(); ++i)
        for (size_t j = i + 1; j < usable.size() && j < i + 64; ++j) {
            const double pixels = std::hypot(usable[i].x - usable[j].x, usable[i].y - usable[j].y);
            if (pixels <= best)
                continue;
            const QPointF a = MapView::sceneFromLonLat(*usable[i].lon, *usable[i].lat);
            const QPointF b = MapView::sceneFromLonLat(*usable[j].lon, *usable[j].lat);
            const double metres = std::hypot(a.x() - b.x(), a.y() - b.y());
            if (metres > 0) {
                best = pixels;
                pictureToScreen = pixels / (metres / r);
            }
        }
    const int level = levelFor(pictureToScreen, int(m_levels.size()));
    in.level = m_levels[size_t(level)];
    // For example, an 8000-pixel-wide picture with a 2000-pixel copy gives a scale of 4.
    in.scale = double(m_levels.front().width()) / double(in.level.width());
    in.points = m_points;
    in.crs = m_crs;
    in.transformation = m_transformation;
    in.frame = m_frame;
    in.serial = m_serial;
    // Each warp gets its own flag; the previous warp keeps its shared pointer, so cancelling it
    // cannot cancel this one.
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    m_running = true;
    m_watcher.setFuture(QtConcurrent::run(&m_pool, runWarp, std::move(in), m_cancel));
}

void WarpOverlay::finished()
{
    // Cleared first, so the timer's start() can launch the next warp.
    m_running = false;
    WarpOverlayResult result = m_watcher.result();
    // A result that is stale but complete is still shown while the next warp runs; only a
    // cancelled one, with no image and no error, is dropped.
    if (m_again || result.serial != m_serial) {
        m_soon.start();
        if (result.image.isNull() && result.error.isEmpty())
            return;  // cancelled
    }
    if (!result.image.isNull() || !result.error.isEmpty()) {
        prepareGeometryChange();
        m_shown = std::move(result);
        update();
        emit warped();
    }
}

QRectF WarpOverlay::boundingRect() const
{
    // Empty when the overlay is cleared, which is why every change to m_shown is preceded by
    // prepareGeometryChange().
    return m_shown.sceneRect;
}

void WarpOverlay::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (m_shown.image.isNull())
        return;
    // The image is the viewport's size and the rectangle is that size times the resolution, so the
    // image is drawn pixel for pixel at the zoom it was made for and stretched after a zoom until
    // the next warp arrives.
    painter->drawImage(m_shown.sceneRect, m_shown.image);
}

}  // namespace tessaryx
