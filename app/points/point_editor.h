#pragma once
// The control points on the picture and in the grid: "Привязка" shows or
// hides them, points are added by a click, picked and dragged by their
// markers and deleted after a question; the grid's current point is brought
// into view and its marker selected.
#include <QObject>
#include <QPoint>

#include <optional>
#include <utility>

#include "engine/points/control_point.h"
#include "engine/points/points_crs.h"
#include "engine/points/transformation.h"

class QCheckBox;
class QWidget;

namespace tessaryx {

class AddPointTool;
class ControlPointModel;
class PointFit;
class PointHistory;
class ImageView;
class OverlayItem;
class PointGrid;
class PointMarkers;
class StatusPanels;

class PointEditor : public QObject {
    Q_OBJECT
public:
    PointEditor(ControlPointModel* model, PointGrid* grid, QCheckBox* linkingBox, ImageView* view,
                StatusPanels* status, QWidget* window);

    ControlPointModel& model() const { return *m_model; }
    const PointMarkers& markers() const { return *m_markers; }
    // How well the points fit the export's polynomial.
    const PointFit& fit() const { return *m_fit; }
    // The system the points' longitudes and latitudes are given in (the export's choice).
    void setPointsCrs(const PointsCrs& crs);
    // The transformation the errors are worked out for.
    void setTransformation(Transformation transformation);
    // Undo and redo of the user's edits.
    PointHistory& history() const { return *m_history; }
    int count() const;

    // "Привязка": the points can be seen and edited.
    bool isLinking() const;
    void setLinking(bool on);

    // Add mode ("&Добавить").
    bool isAdding() const;
    void startAdding();
    void stopAdding();

    // Appends a point; it becomes the current point and its marker the only
    // selected object. Not an undo step of its own (a file loads many).
    void appendPoint(const ControlPoint& point);
    // Asks, then deletes the current point; the rest are numbered anew. One undo step.
    void deleteCurrentPoint();
    // Every point and marker goes.
    void clear();

    int currentRow() const;
    // Makes a row current and highlights its marker, without bringing it into view.
    void setCurrentRowQuietly(int row);
    // Makes a row current and brings its point into view.
    void showPoint(int row);
    // Longitude and latitude (in the points' system) the next point placed by
    // a click on the picture takes: a place picked on the map first.
    void setNextPointCoordinates(std::optional<std::pair<double, double>> lonLat);
    bool hasNextPointCoordinates() const { return m_nextCoordinates.has_value(); }

signals:
    // The grid's current point changed (-1: none).
    void currentRowChanged(int row);

private:
    void onLinkingToggled(bool on);
    void onCurrentRecordChanged(int row);
    // Brings the current point into view when it is outside it and selects its marker.
    void showCurrentPoint();
    void onPressed(QPoint screenPos, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    void onReleased(QPoint screenPos, Qt::MouseButton button);
    void onObjectMoved(OverlayItem* item);
    void onDragFinished(OverlayItem* item);

    ControlPointModel* m_model;
    PointGrid* m_grid;
    QCheckBox* m_linkingBox;
    ImageView* m_view;
    QWidget* m_window;
    PointMarkers* m_markers;
    AddPointTool* m_addTool;
    PointFit* m_fit;
    PointHistory* m_history;
    // The point a marker drag is moving, as it was before the drag; row -1 outside a drag.
    int m_dragRow = -1;
    ControlPoint m_dragBefore;
    std::optional<std::pair<double, double>> m_nextCoordinates;
};

}  // namespace tessaryx
