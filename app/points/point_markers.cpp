/*
 * Keeps one marker per model row in m_markers, in row order, adding, removing and repositioning
 * markers as the model's row, reset and data signals arrive. The markers are added to and removed
 * from the view's overlay scene; m_markers holds only pointers. m_shown picks every marker's
 * style: kStyle when shown, an empty style set when hidden. rowsAt maps a viewport position back
 * to rows by hit-testing the scene's items.
 */
#include "app/points/point_markers.h"

#include <QGraphicsItem>

#include <algorithm>
#include <cmath>

#include "app/points/control_point_model.h"
#include "app/view/image_view.h"
#include "app/view/point_marker_item.h"

namespace tessaryx {

PointMarkers::PointMarkers(ControlPointModel* model, ImageView* view, QObject* parent)
    : QObject(parent), m_model(model), m_view(view)
{
    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { addMarkers(first, last); });
    // Removal is handled before the rows go, while m_markers still lines up with them. Insertion
    // is handled after, when the new points can be read.
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) { removeMarkers(first, last); });
    connect(model, &QAbstractItemModel::modelReset, this, &PointMarkers::rebuild);
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                update(topLeft.row(), bottomRight.row());
            });
    rebuild();
}

PointMarkerItem* PointMarkers::markerOf(int row) const
{
    // A row of -1 or one past the end gives null instead of reading outside the vector.
    return row >= 0 && row < count() ? m_markers[size_t(row)] : nullptr;
}

int PointMarkers::rowOf(const OverlayItem* item) const
{
    const auto it = std::find(m_markers.begin(), m_markers.end(), item);
    return it != m_markers.end() ? int(it - m_markers.begin()) : -1;
}

void PointMarkers::addMarkers(int first, int last)
{
    std::vector<PointMarkerItem*> made;
    // For example, first 2 and last 4 make 3 markers.
    made.reserve(size_t(last - first + 1));
    for (int row = first; row <= last; ++row) {
        auto* marker = new PointMarkerItem;
        marker->setStyle(m_shown ? kStyle : OverlayStyles());
        m_view->overlays()->addOverlay(marker);
        made.push_back(marker);
    }
    // Inserting at first shifts the later markers along, so a marker's index stays equal to its
    // row.
    m_markers.insert(m_markers.begin() + first, made.begin(), made.end());
    // The new markers are placed on their points and numbered only by this update.
    update(first, last);
}

void PointMarkers::removeMarkers(int first, int last)
{
    // rebuild with no markers calls this with (0, -1), which returns here.
    if (last < first)
        return;
    const auto from = m_markers.begin() + first;
    const auto to = m_markers.begin() + (last + 1);
    // The pointers are copied before the erase, which invalidates from and to.
    const std::vector<OverlayItem*> gone(from, to);
    m_markers.erase(from, to);
    m_view->overlays()->removeOverlays(gone);
}

void PointMarkers::rebuild()
{
    removeMarkers(0, count() - 1);
    if (m_model->count() > 0)
        addMarkers(0, m_model->count() - 1);
}

void PointMarkers::update(int first, int last)
{
    // Every changed row's marker goes back onto its point with its number.
    for (int row = std::max(first, 0); row <= last && row < count(); ++row) {
        const ControlPoint& p = m_model->point(row);
        PointMarkerItem* marker = m_markers[size_t(row)];
        // Both corners on the point's pixel: a marker exactly one pixel in size at (x, y).
        marker->setCorners(QRect(QPoint(p.x, p.y), QPoint(p.x, p.y)));
        marker->setNumber(p.number);
        marker->setStyle(m_shown ? kStyle : OverlayStyles());
    }
}

void PointMarkers::setShown(bool shown)
{
    m_shown = shown;
    for (PointMarkerItem* marker : m_markers) {
        marker->setStyle(shown ? kStyle : OverlayStyles());
        if (!shown)
            marker->setChosen(false);
    }
}

void PointMarkers::select(int row) { m_view->overlays()->choose(markerOf(row)); }

QList<int> PointMarkers::rowsAt(QPoint screenPos) const
{
    QList<int> rows;
    const OverlayScene* scene = m_view->overlays();
    const QPointF p = m_view->screenToBitmap(screenPos);
    // floor, not truncation, picks the pixel. A scene point (12.7, 3.2) is pixel (12, 3), and -0.5
    // goes to pixel -1 rather than 0.
    const int px = int(std::floor(p.x())), py = int(std::floor(p.y()));
    // The frame takes part in the nearest-item query, but only markers are hit.
    const OverlayItem* nearest = scene->nearestAt(p);
    for (QGraphicsItem* i : scene->items(p, Qt::IntersectsItemBoundingRect)) {
        // Only overlay items can be markers; any other kind of scene item is skipped.
        if (i->type() != OverlayItem::Type)
            continue;
        const auto* o = static_cast<const OverlayItem*>(i);
        const int row = rowOf(o);
        if (row < 0)
            continue;
        // A marker whose style is empty never counts as hit just by containing the pixel.
        const bool inside = o->corners().contains(px, py) && o->style() != OverlayStyles();
        if (inside || nearest == o)
            rows << row;
    }
    // The scene lists items by stacking order; sorting returns the rows in row order.
    std::sort(rows.begin(), rows.end());
    return rows;
}

}  // namespace tessaryx
