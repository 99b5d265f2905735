#pragma once
// WarpOverlay: the picture warped through the current points, drawn over the
// reference map. Each change (points, transformation, frame, the map moved or
// zoomed) asks for a new warp of what the map shows, at the map's resolution
// and from the picture's reduced copy that matches it; the warp runs on a
// thread of its own, a newer request cancels an older one, and only the
// newest result is drawn, so dragging a marker never waits for it.
#include "engine/export/export_job.h"
#include "engine/grid/tile_grid.h"

#include <QFutureWatcher>
#include <QGraphicsObject>
#include <QImage>
#include <QObject>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <memory>
#include <vector>

namespace tessaryx {

class MapView;

// One finished warp: the image and the scene rectangle it covers.
struct WarpOverlayResult {
    QImage image;  // premultiplied ARGB32, transparent outside the picture
    QRectF sceneRect;
    QString error;  // the points give no transformation yet
    uint64_t serial = 0;
};

class WarpOverlay : public QGraphicsObject {
    Q_OBJECT
public:
    // Puts itself on the view's scene, over the tiles.
    explicit WarpOverlay(MapView* view);
    ~WarpOverlay() override;

    // The picture's copies, the full one first and each next one half the
    // size of the one before (ARGB32 or RGB32); shared, not copied.
    void setPicture(const std::vector<QImage>& levels);
    void setPoints(const std::vector<ControlPoint>& points, const PointsCrs& crs, Transformation transformation,
                   const PixelRect& frame);
    // Asks for a warp of what the view shows now (after a pan or zoom).
    void refresh();
    // The newest warp shown and none running: tests and benchmarks wait for it.
    bool isSettled() const;
    // Each request is numbered; what is shown carries the number of its own.
    uint64_t requestedSerial() const { return m_serial; }
    uint64_t shownSerial() const { return m_shown.serial; }
    const WarpOverlayResult& shown() const { return m_shown; }

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    // Which reduced copy to warp from: the one whose pixel is nearest below
    // the map's pixel (pictureToScreen: picture pixels per screen pixel).
    static int levelFor(double pictureToScreen, int levelCount);

signals:
    // A new warp is shown (or the overlay cleared, with the reason).
    void warped();

private:
    void start();
    void finished();

    MapView* m_view;
    std::vector<QImage> m_levels;
    std::vector<ControlPoint> m_points;
    PointsCrs m_crs;
    Transformation m_transformation = Transformation::Automatic;
    PixelRect m_frame;
    QTimer m_soon;  // gathers the changes of one event round into one warp
    QThreadPool m_pool;
    QFutureWatcher<WarpOverlayResult> m_watcher;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    uint64_t m_serial = 0;      // of the newest request
    bool m_running = false;      // a warp started and its end not yet handled
    bool m_again = false;        // a request came while one was running
    WarpOverlayResult m_shown;
};

}  // namespace tessaryx
