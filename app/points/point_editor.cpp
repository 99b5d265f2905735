#include "app/points/point_editor.h"

#include <QCheckBox>

#include <algorithm>
#include <utility>

#include "app/points/add_point_tool.h"
#include "app/points/control_point_model.h"
#include "app/main/dialog_service.h"
#include "app/view/image_view.h"
#include "engine/text/number_format.h"
#include "app/points/point_fit.h"
#include "app/points/transformation_choice.h"
#include "app/points/point_grid.h"
#include "app/points/point_history.h"
#include "app/points/point_markers.h"
#include "app/points/points_crs_choice.h"

namespace tessaryx {

PointEditor::PointEditor(ControlPointModel* model, PointGrid* grid, QCheckBox* linkingBox, ImageView* view,
                         StatusPanels* status, QWidget* window)
    : QObject(window), m_model(model), m_grid(grid), m_linkingBox(linkingBox), m_view(view), m_window(window),
      m_markers(new PointMarkers(model, view, this)), m_addTool(new AddPointTool(view, status, window)),
      m_fit(new PointFit(model, this)), m_history(new PointHistory(this))
{
    m_markers->setShown(linkingBox->isChecked());
    // The points' errors are worked out in the system the export takes them in.
    m_fit->setPointsCrs(storedPointsCrs());
    m_fit->setTransformation(storedTransformation());
    connect(linkingBox, &QCheckBox::toggled, this, &PointEditor::onLinkingToggled);
    connect(grid, &PointGrid::currentRecordChanged, this, &PointEditor::onCurrentRecordChanged);
    connect(view, &ImageView::mousePressed, this, &PointEditor::onPressed);
    connect(view, &ImageView::mouseReleased, this,
            [this](QPoint pos, Qt::MouseButton button, Qt::KeyboardModifiers) { onReleased(pos, button); });
    connect(view, &ImageView::scrolled, m_addTool, &AddPointTool::onScrolled);
    connect(view->overlays(), &OverlayScene::overlayMoved, this, &PointEditor::onObjectMoved);
    connect(view->overlays(), &OverlayScene::dragFinished, this, &PointEditor::onDragFinished);
    // A value typed into the grid is a step of its own.
    connect(model, &ControlPointModel::pointEdited, m_history, &PointHistory::recordChange);
}

void PointEditor::setPointsCrs(const PointsCrs& crs) { m_fit->setPointsCrs(crs); }

void PointEditor::setTransformation(Transformation transformation) { m_fit->setTransformation(transformation); }

int PointEditor::count() const { return m_model->count(); }

bool PointEditor::isLinking() const { return m_linkingBox->isChecked(); }

void PointEditor::setLinking(bool on) { m_linkingBox->setChecked(on); }

bool PointEditor::isAdding() const { return m_addTool->isActive(); }

void PointEditor::startAdding()
{
    m_nextCoordinates.reset();
    m_addTool->start();
}

void PointEditor::stopAdding() { m_addTool->stop(); }

int PointEditor::currentRow() const { return m_grid->currentRecord(); }

void PointEditor::setCurrentRowQuietly(int row)
{
    ControlPointModel::UpdateBatch batch(*m_model);
    m_grid->setCurrentRecord(row);
}

void PointEditor::showPoint(int row)
{
    m_grid->setCurrentRecord(row);
    // Already current, the point still comes into view.
    showCurrentPoint();
}

void PointEditor::appendPoint(const ControlPoint& point)
{
    // Quietly current: a file of many points does not scroll the view for each;
    // the new point's marker is the highlighted one all the same.
    ControlPointModel::UpdateBatch batch(*m_model);
    m_grid->setCurrentRecord(m_model->append(point));
}

void PointEditor::deleteCurrentPoint()
{
    if (currentRow() < 0)
        return;
    if (Ui().ask(m_window, QStringLiteral("Удаление"), QStringLiteral("Удалить точку?"), QMessageBox::Question,
                 QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    m_history->deletePoint(currentRow());
}

void PointEditor::clear() { m_model->clear(); }

void PointEditor::onLinkingToggled(bool on)
{
    // Points are added only while they are shown; a click must not place a
    // hidden point after "Привязка" went off (e.g. by opening another picture).
    if (!on && isAdding())
        stopAdding();
    m_markers->setShown(on);
}

void PointEditor::onCurrentRecordChanged(int row)
{
    // Walks over the points (loading, the export's checks, a press on a
    // marker) move the current point without the view following; the
    // highlighted marker is the current point's all the same.
    if (!m_model->isBatching())
        showCurrentPoint();
    else if (row >= 0)
        m_markers->select(row);
    emit currentRowChanged(row);
}

void PointEditor::setNextPointCoordinates(std::optional<std::pair<double, double>> lonLat)
{
    m_nextCoordinates = lonLat;
}

void PointEditor::showCurrentPoint()
{
    const int row = currentRow();
    if (row < 0)
        return;
    const ControlPoint& p = m_model->point(row);
    const double zoom = m_view->zoom();
    const int sx = int(roundHalfEven(p.x * zoom / 100.0));
    const int sy = int(roundHalfEven(p.y * zoom / 100.0));
    const int vx = m_view->viewX(), vy = m_view->viewY(), cw = m_view->clientWidth(), ch = m_view->clientHeight();
    if (sx < vx || sy < vy || sx > vx + cw || sy > vy + ch)
        m_view->setViewXY(sx - cw / 2, sy - ch / 2);
    m_markers->select(row);
}

void PointEditor::onPressed(QPoint screenPos, Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    m_addTool->onPressed(button, modifiers);
    if (button != Qt::LeftButton || (modifiers & Qt::ShiftModifier) || isAdding())
        return;
    // The marker's row becomes current before the view selects and drags the marker.
    for (int row : m_markers->rowsAt(screenPos))
        setCurrentRowQuietly(row);
}

void PointEditor::onReleased(QPoint screenPos, Qt::MouseButton button)
{
    const std::optional<QPoint> pixel = m_addTool->onReleased(screenPos, button);
    if (!pixel)
        return;
    ControlPoint point{count() + 1, pixel->x(), pixel->y(), std::nullopt, std::nullopt};
    if (m_nextCoordinates) {
        // Placed on the map first: one step with both halves.
        point.lon = m_nextCoordinates->first;
        point.lat = m_nextCoordinates->second;
        m_nextCoordinates.reset();
    }
    m_history->addPoint(point);
    stopAdding();
}

void PointEditor::onObjectMoved(OverlayItem* item)
{
    const int row = m_markers->rowOf(item);
    if (row < 0 || currentRow() < 0)
        return;
    // The press made the marker's row current; should it not have, it is now.
    if (row != currentRow())
        setCurrentRowQuietly(row);
    if (m_dragRow != row) {
        m_dragRow = row;
        m_dragBefore = m_model->point(row);
    }
    const QRect r = item->corners();
    m_model->setPosition(row, r.left() + (r.right() - r.left()) / 2, r.top() + (r.bottom() - r.top()) / 2);
}

void PointEditor::onDragFinished(OverlayItem* item)
{
    // The whole drag is one step.
    if (m_dragRow >= 0 && m_markers->rowOf(item) == m_dragRow)
        m_history->recordChange(std::exchange(m_dragRow, -1), m_dragBefore);
}

}  // namespace tessaryx
