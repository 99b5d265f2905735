/*
 * Keeps the map pane's markers, residual arrows and warped-picture overlay in step with the point
 * editor's model and fit, and turns map clicks and marker drags into edits of the points'
 * coordinates. sync is the central pass: it converts the points to WGS 84, reuses or creates one
 * marker per row with coordinates, rebuilds the arrows and refreshes the overlay. It runs on each
 * fit change and once at construction. Zooming to the points is deferred through m_fitPending
 * until the map view is visible and laid out, retried on each viewChanged. Places written back are
 * converted from WGS 84 into the points' own system, and each edit is recorded in the editor's
 * history.
 */
#include "app/map/reference_map.h"

#include "app/map/map_pane.h"
#include "app/map/map_point_item.h"
#include "app/map/map_view.h"
#include "app/map/warp_overlay.h"
#include "app/points/control_point_model.h"
#include "app/points/point_editor.h"
#include "app/points/point_fit.h"
#include "app/points/point_history.h"
#include "app/view/image_view.h"
#include "app/view/overlay_scene.h"
#include "app/view/picture.h"
#include "app/view/residual_arrows.h"
#include "engine/export/export_error.h"
#include "engine/grid/tile_grid.h"
#include "engine/points/points_crs.h"
#include "engine/points/residuals.h"

#include <QGraphicsScene>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace tessaryx {

namespace {

// Six decimals with a decimal comma: 37.5 becomes "37,500000".
QString degreesText(double value)
{
    return QString::number(value, 'f', 6).replace(QLatin1Char('.'), QLatin1Char(','));
}

// The hint emitted after a map pick made while a point is being added.
const QString kPickedForNext = QStringLiteral("Место на карте выбрано: щёлкните ту же точку на изображении");

}  // namespace

ReferenceMap::ReferenceMap(MapPane* pane, PointEditor* editor, Picture* picture, ImageView* view, QObject* parent)
    : QObject(parent), m_pane(pane), m_editor(editor), m_picture(picture), m_view(view)
{
    // Each arrow set is added to its scene, one on the map and one over the picture.
    m_mapArrows = new ResidualArrows;
    pane->view()->scene()->addItem(m_mapArrows);
    m_pictureArrows = new ResidualArrows;
    view->overlays()->addItem(m_pictureArrows);

    MapView* map = pane->view();
    connect(map, &MapView::clicked, this, &ReferenceMap::onMapClicked);
    connect(map, &MapView::cursorMoved, this, [this](double lon, double lat) {
        emit pointerText(QStringLiteral("Карта: %1°, %2°").arg(degreesText(lon), degreesText(lat)));
    });
    connect(map, &MapView::cursorLeft, this, [this] { emit pointerText(QString()); });
    // A fit asked for before the map had its size is done once it has.
    connect(map, &MapView::viewChanged, this, [this] {
        if (m_fitPending)
            fitToPoints();
    });
    // The fit tells once per pass of the event loop that the points changed.
    connect(&editor->fit(), &PointFit::changed, this, &ReferenceMap::sync);
    connect(editor, &PointEditor::currentRowChanged, this, &ReferenceMap::syncChosen);
    // A point file loaded: the map goes to its points once they are shown.
    connect(&editor->model(), &QAbstractItemModel::modelReset, this, [this] {
        const auto& points = m_editor->model().points();
        m_fitPending = std::any_of(points.begin(), points.end(), [](const ControlPoint& p) { return p.lon && p.lat; });
    });
    // The frame is passed to the overlay with the points, so a drag of it rebuilds the overlay.
    connect(picture, &Picture::frameDragged, this, &ReferenceMap::updateOverlay);
    // An undone or redone frame move changes the frame without a drag.
    connect(&editor->history(), &PointHistory::changed, this, &ReferenceMap::updateOverlay);
    // A new or dropped picture sends its pyramid to the overlay again.
    connect(picture, &Picture::loadedChanged, this, &ReferenceMap::pictureChanged);
    // The first pass shows any points the model already holds.
    sync();
}

MapPointItem* ReferenceMap::markerOf(int row) const
{
    // Rows outside the marker list give null, as does a row whose point has no coordinates.
    return row >= 0 && size_t(row) < m_markers.size() ? m_markers[size_t(row)] : nullptr;
}

bool ReferenceMap::hasPendingPlace() const
{
    return m_editor->hasNextPointCoordinates();
}

void ReferenceMap::pictureChanged()
{
    std::vector<QImage> levels;
    // No picture (zero width) sends an empty list; otherwise every pyramid level is sent in order.
    if (m_view->bitmapWidth() > 0)
        for (int i = 0; i < m_view->pyramidLevelCount(); ++i)
            levels.push_back(m_view->pyramidLevel(i));
    m_pane->overlay()->setPicture(levels);
    updateOverlay();
}

void ReferenceMap::updateOverlay()
{
    const PointFit& fit = m_editor->fit();
    PixelRect frame;
    const QRect f = m_picture->frame();
    if (f.isValid())
        frame = PixelRect{f.left(), f.top(), f.left() + f.width() - 1, f.top() + f.height() - 1};
    m_pane->overlay()->setPoints(m_editor->model().points(), fit.pointsCrs(), fit.transformation(), frame);
}

void ReferenceMap::sync()
{
    const ControlPointModel& model = m_editor->model();
    const PointFit& fit = m_editor->fit();
    std::vector<ControlPoint> wgs84;
    try {
        wgs84 = pointsInWgs84(model.points(), fit.pointsCrs());
    } catch (const ExportError&) {
        wgs84.clear();  // a system the database does not know: no markers
    }
    QGraphicsScene* scene = m_pane->view()->scene();
    // Counts the rows that have a marker; compared before and after the update to spot points
    // arriving on an empty map.
    const auto shownCount = [this] { return std::count_if(m_markers.begin(), m_markers.end(), [](auto* m) { return m; }); };
    const auto before = shownCount();
    // Items are kept and moved, not made anew: one may be under the pointer.
    for (size_t row = wgs84.size(); row < m_markers.size(); ++row)
        delete m_markers[row];
    // Markers past the new row count are deleted first; the resize then pads any new rows with
    // null.
    m_markers.resize(wgs84.size(), nullptr);
    for (size_t row = 0; row < wgs84.size(); ++row) {
        const ControlPoint& p = wgs84[row];
        MapPointItem*& item = m_markers[row];
        // A point without both coordinates loses its marker; deleting a null pointer does nothing.
        if (!p.lon || !p.lat) {
            delete item;
            item = nullptr;
            continue;
        }
        if (!item) {
            // A new marker reports its press, moves and release through this callback.
            item = new MapPointItem(int(row), p.number, [this](MapPointItem* i, MapPointItem::Gesture g, QPointF at) {
                onMarkerGesture(i, int(g), at);
            });
            scene->addItem(item);
        }
        // Row and number are refreshed each pass, because the item at an index may now stand for a
        // different point.
        item->setRow(int(row));
        item->setNumber(p.number);
        // The marker being dragged is left where the pointer has it; otherwise the drag's live
        // model updates would pull it back to the converted position on each pass.
        if (int(row) != m_dragRow)
            item->setPos(MapView::sceneFromLonLat(*p.lon, *p.lat));
    }
    syncChosen();
    // Points with places came onto an empty map (a point file): show them.
    if (before == 0 && shownCount() > 1)
        m_fitPending = true;

    // Arrows from where each point was put to where the fit without it puts it.
    QList<ResidualArrows::Arrow> onPicture, onMap;
    const std::optional<PointResiduals>& residuals = fit.residuals();
    // Arrows are made only once the residuals are judged. A row without a residual gets none, and
    // a row listed among the outliers gets an arrow flagged as such.
    if (residuals && residuals->judged()) {
        for (size_t row = 0; row < residuals->points.size() && row < wgs84.size(); ++row) {
            const auto& r = residuals->points[row];
            if (!r)
                continue;
            const bool out = std::find(residuals->outliers.begin(), residuals->outliers.end(), int(row)) !=
                             residuals->outliers.end();
            const ControlPoint& p = model.point(int(row));
            // Picture arrows run between pixel centres, hence the half-pixel shift, from the point
            // as placed to where the fit without it puts it.
            if (r->leftOutPixelAt)
                onPicture << ResidualArrows::Arrow{QLineF(QPointF(p.x + 0.5, p.y + 0.5),
                                                          *r->leftOutPixelAt + QPointF(0.5, 0.5)),
                                                   out};
            // Map arrows start at the point's WGS 84 place and end at leftOutDegreesAt, read as
            // longitude then latitude.
            if (r->leftOutDegreesAt && wgs84[row].lon && wgs84[row].lat)
                onMap << ResidualArrows::Arrow{QLineF(MapView::sceneFromLonLat(*wgs84[row].lon, *wgs84[row].lat),
                                                      MapView::sceneFromLonLat(r->leftOutDegreesAt->x(),
                                                                               r->leftOutDegreesAt->y())),
                                               out};
        }
    }
    m_pictureArrows->setArrows(onPicture);
    // Picture arrows are visible only while linking; the map arrows are set on every pass.
    m_pictureArrows->setVisible(m_editor->isLinking());
    m_mapArrows->setArrows(onMap);
    updateOverlay();
    // A pending fit runs now, or stays pending if the map is not ready.
    if (m_fitPending)
        fitToPoints();
}

void ReferenceMap::syncChosen()
{
    const int current = m_editor->currentRow();
    // The marker whose row is the editor's current row is marked chosen and every other one is
    // not; with no current row (-1), none is.
    for (MapPointItem* item : m_markers)
        if (item)
            item->setChosen(item->row() == current);
}

void ReferenceMap::fitToPoints()
{
    // Bounding box of the markers' scene positions, seeded by the first marker found.
    double left = 0, top = 0, right = 0, bottom = 0;
    bool any = false;
    for (const MapPointItem* item : m_markers) {
        if (!item)
            continue;
        const QPointF p = item->pos();
        left = any ? std::min(left, p.x()) : p.x();
        right = any ? std::max(right, p.x()) : p.x();
        top = any ? std::min(top, p.y()) : p.y();
        bottom = any ? std::max(bottom, p.y()) : p.y();
        any = true;
    }
    MapView* map = m_pane->view();
    // With no marker there is nothing to show, and the request is dropped.
    if (!any) {
        m_fitPending = false;
        return;
    }
    // Hidden, or not laid out yet: later, when the view has its size.
    if (!map->isVisible() || map->viewport()->width() < 50) {
        m_fitPending = true;
        return;
    }
    m_fitPending = false;
    // The points must fit in 80% of the viewport. The search starts at the source's last level, no
    // deeper than 17, and steps out while the box, in pixels at that level, is wider or taller
    // than that room. A single point has an empty box and keeps the starting level, and level 0 is
    // the floor.
    const QSize room = map->viewport()->size() * 0.8;
    int zoom = std::min(map->source().maxZoom, 17);
    while (zoom > 0 && ((right - left) / resolutionAtZoom(zoom) > room.width() ||
                        (bottom - top) / resolutionAtZoom(zoom) > room.height()))
        --zoom;
    map->setZoom(zoom);
    // QGraphicsView::centerOn takes the box's middle in scene metres; it comes after setZoom so
    // the centring uses the new scale.
    map->centerOn(QPointF((left + right) / 2, (top + bottom) / 2));
}

bool ReferenceMap::pointsCoordinates(double lon, double lat, double& outLon, double& outLat)
{
    try {
        // Converts from WGS 84 into the fit's points system; on ExportError the outputs are left
        // untouched and the error's message goes out as a hint.
        const auto [x, y] = lonLatFromWgs84(lon, lat, m_editor->fit().pointsCrs());
        outLon = x;
        outLat = y;
        return true;
    } catch (const ExportError& e) {
        emit hint(e.message());
        return false;
    }
}

void ReferenceMap::onMapClicked(double lon, double lat)
{
    double x = 0, y = 0;
    // Picks are ignored while editing is off.
    if (!m_editable)
        return;
    if (m_editor->isAdding()) {
        // The map first: the point placed on the picture next takes the place.
        if (!pointsCoordinates(lon, lat, x, y))
            return;
        m_editor->setNextPointCoordinates(std::make_pair(x, y));
        emit hint(kPickedForNext);
        return;
    }
    // Outside adding, a click needs a current row, linking mode and a place the points' system can
    // take.
    const int row = m_editor->currentRow();
    if (row < 0 || !m_editor->isLinking() || !pointsCoordinates(lon, lat, x, y))
        return;
    ControlPointModel& model = m_editor->model();
    const ControlPoint before = model.point(row);
    ControlPoint after = before;
    after.lon = x;
    after.lat = y;
    // The model changes first and the history gets the previous state, so undo restores it.
    model.setPoint(row, after);
    m_editor->history().recordChange(row, before);
}

void ReferenceMap::onMarkerGesture(MapPointItem* item, int gesture, QPointF scenePos)
{
    // The row comes from the item, which sync keeps current; a row outside the model is ignored.
    const int row = item->row();
    ControlPointModel& model = m_editor->model();
    if (row < 0 || row >= model.count())
        return;
    switch (MapPointItem::Gesture(gesture)) {
    case MapPointItem::Gesture::Pressed:
        // A press only chooses the point; syncChosen is called here so the marker shows as chosen
        // at once.
        m_editor->setCurrentRowQuietly(row);
        syncChosen();
        return;
    case MapPointItem::Gesture::Moved:
    case MapPointItem::Gesture::Released: {
        if (!m_editor->isLinking() || !m_editable)
            return;
        // The first move of a drag saves the point as it was, so the whole drag undoes as one
        // step.
        if (m_dragRow != row) {
            m_dragRow = row;
            m_dragBefore = model.point(row);
        }
        const QPointF ll = MapView::lonLatFromScene(scenePos);
        double x = 0, y = 0;
        // A place the points' system cannot take leaves the point unchanged, with a hint.
        if (!pointsCoordinates(ll.x(), ll.y(), x, y))
            return;
        ControlPoint moved = model.point(row);
        moved.lon = x;
        moved.lat = y;
        // Live while dragging, so the overlay follows; one undo step at the end.
        model.setPoint(row, moved);
        if (MapPointItem::Gesture(gesture) == MapPointItem::Gesture::Released) {
            // Release ends the drag, so sync may position this marker again, and the history gets
            // the state saved before the first move.
            m_dragRow = -1;
            m_editor->history().recordChange(row, m_dragBefore);
        }
        return;
    }
    }
}

}  // namespace tessaryx
