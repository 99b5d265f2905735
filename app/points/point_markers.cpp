#include "app/points/point_markers.h"

#include <algorithm>
#include <cmath>

#include "app/points/control_point_model.h"
#include "app/view/point_marker_item.h"

namespace tessaryx {

PointMarkers::PointMarkers(ControlPointModel* model, ImageView* view, QObject* parent)
    : QObject(parent), m_model(model), m_view(view)
{
    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { addMarkers(first, last); });
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) { removeMarkers(first, last); });
    connect(model, &QAbstractItemModel::modelReset, this, &PointMarkers::rebuild);
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                update(topLeft.row(), bottomRight.row());
            });
    rebuild();
}

int PointMarkers::handleOf(int row) const
{
    return row >= 0 && row < int(m_handles.size()) ? m_handles[size_t(row)] : -1;
}

int PointMarkers::rowOf(int handle) const
{
    const auto it = std::lower_bound(m_handles.begin(), m_handles.end(), handle);
    return it != m_handles.end() && *it == handle ? int(it - m_handles.begin()) : -1;
}

void PointMarkers::addMarkers(int first, int last)
{
    // Handles are handed out in ascending order, and rowOf relies on them
    // staying so by row: a point put back among the others renews them all.
    if (first < int(m_handles.size())) {
        rebuild();
        return;
    }
    for (int row = first; row <= last; ++row) {
        auto* marker = new PointMarkerItem;
        marker->setStyle(m_shown ? kStyle : ImageView::ObjectStyles());
        const int handle = m_view->addObject(marker);
        m_handles.insert(m_handles.begin() + row, handle);
    }
    update(first, last);
}

void PointMarkers::removeMarkers(int first, int last)
{
    m_view->removeObjects(QList<int>(m_handles.begin() + first, m_handles.begin() + last + 1));
    m_handles.erase(m_handles.begin() + first, m_handles.begin() + last + 1);
}

void PointMarkers::rebuild()
{
    m_view->removeObjects(QList<int>(m_handles.begin(), m_handles.end()));
    m_handles.clear();
    if (m_model->count() > 0)
        addMarkers(0, m_model->count() - 1);
}

void PointMarkers::update(int first, int last)
{
    // Every changed row's marker goes back onto its point with its number.
    for (int row = std::max(first, 0); row <= last && row < int(m_handles.size()); ++row) {
        const ControlPoint& p = m_model->point(row);
        const int handle = m_handles[size_t(row)];
        m_view->setObjectRect(handle, QRect(QPoint(p.x, p.y), QPoint(p.x, p.y)));
        m_view->setObjectText(handle, QString::number(p.number));
        m_view->setObjectStyle(handle, m_shown ? kStyle : ImageView::ObjectStyles());
    }
}

void PointMarkers::setShown(bool shown)
{
    m_shown = shown;
    for (int handle : m_handles) {
        m_view->setObjectStyle(handle, shown ? kStyle : ImageView::ObjectStyles());
        if (!shown)
            m_view->deselectObject(handle);
    }
    m_view->viewport()->update();
}

void PointMarkers::select(int row)
{
    m_view->deselectAll();
    m_view->selectObject(handleOf(row));
}

QList<int> PointMarkers::rowsAt(QPoint screenPos) const
{
    QList<int> rows;
    const QPointF p = m_view->screenToBitmap(screenPos);
    const int px = int(std::floor(p.x())), py = int(std::floor(p.y()));
    double distance = -1;
    const int nearest = m_view->findNearestObject(screenPos, &distance);
    const bool nearEnough = nearest >= 0 && distance >= 0 && distance <= 3 * 100.0 / m_view->zoom();
    for (int row = 0; row < int(m_handles.size()); ++row) {
        const int handle = m_handles[size_t(row)];
        const QRect r = m_view->objectRect(handle);
        const bool inside = r.contains(px, py) && m_view->objectStyle(handle) != ImageView::ObjectStyles();
        if (inside || (nearEnough && nearest == handle))
            rows << row;
    }
    return rows;
}

}  // namespace tessaryx
