#pragma once
// MapView: a slippy map of raster tiles in Web Mercator beside the picture.
// Its scene is in EPSG:3857 metres with y pointing south (scene y = -northing),
// so items placed on it (point markers, the warped picture) share one frame
// whatever the zoom; the view's transform is the zoom, a whole level at a
// time so that tiles are drawn pixel for pixel. The tiles are painted as the
// background, the ones not yet fetched grey or from a coarser level in memory;
// the source's attribution and, while the server is away, one quiet note are
// painted over it.
#include "app/map/map_source.h"
#include "app/map/tile_fetcher.h"

#include <QGraphicsView>
#include <QPointF>

namespace tessaryx {

class MapView : public QGraphicsView {
    Q_OBJECT
public:
    // cacheDir: the tiles' disk cache (empty: none).
    explicit MapView(const QString& cacheDir, QWidget* parent = nullptr);

    void setSource(const MapSource& source);
    const MapSource& source() const { return m_source; }
    TileFetcher& fetcher() { return m_fetcher; }

    int zoom() const { return m_zoom; }
    // Keeps the scene point under anchor (viewport pixels; the centre by
    // default) in place; cut to 0 .. the source's last level.
    void setZoom(int zoom);
    void setZoom(int zoom, QPoint anchor);
    // Centres the map on a longitude and latitude (degrees, WGS 84).
    void centreOn(double lon, double lat);
    // The longitude and latitude under a viewport pixel, and back.
    QPointF lonLatAt(QPointF viewportPos) const;
    QPointF viewportPosOf(double lon, double lat) const;

    // Scene coordinates of a longitude and latitude, and back.
    static QPointF sceneFromLonLat(double lon, double lat);
    static QPointF lonLatFromScene(QPointF scenePos);

    // The note shown while the tile server is unavailable; empty otherwise.
    QString note() const { return m_note; }

signals:
    // The pointer's longitude and latitude, for the status bar.
    void cursorMoved(double lon, double lat);
    void cursorLeft();
    // A click (press and release without dragging) on the map.
    void clicked(double lon, double lat);
    // What the view shows moved or changed its level or size.
    void viewChanged();

protected:
    void drawBackground(QPainter* painter, const QRectF& rect) override;
    void drawForeground(QPainter* painter, const QRectF& rect) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyZoom();
    void tileArrived(const TileKey& key);
    // Draws a coarser tile's part over a missing one; false when none is in memory.
    bool drawFromCoarser(QPainter* painter, const TileKey& key, const QRectF& target);

    TileFetcher m_fetcher;
    MapSource m_source;
    int m_zoom = 2;
    QString m_note;
    QPoint m_pressPos;
    bool m_pressed = false;
    bool m_pressTaken = false;
};

}  // namespace tessaryx
