#pragma once
// ReferenceMap: ties the reference map pane to the picture's control points.
// Every point with coordinates shows on the map with its number; choosing a
// point in either place chooses it everywhere; a click on the map gives the
// chosen point its longitude and latitude (in the points' own system), or,
// while a point is being added, the coordinates the next point placed on the
// picture takes; dragging a marker on the map moves the point's coordinates.
// Each of those edits is one undo step. The picture warped through the
// current points is drawn over the map, and each point's miss under the fit
// without it is an arrow on both the picture and the map.
#include "engine/points/control_point.h"

#include <QObject>
#include <QPointF>

#include <vector>

namespace tessaryx {

class ImageView;
class MapPane;
class MapPointItem;
class Picture;
class PointEditor;
class ResidualArrows;

class ReferenceMap : public QObject {
    Q_OBJECT
public:
    ReferenceMap(MapPane* pane, PointEditor* editor, Picture* picture, ImageView* view, QObject* parent = nullptr);

    MapPane* pane() const { return m_pane; }
    // The marker of a model row on the map; null while the point has no coordinates.
    MapPointItem* markerOf(int row) const;
    ResidualArrows* pictureArrows() const { return m_pictureArrows; }
    ResidualArrows* mapArrows() const { return m_mapArrows; }
    // A place picked on the map waits for the point being added.
    bool hasPendingPlace() const;

    // Picking and dragging on the map edit the points (not while an export runs).
    void setEditable(bool editable) { m_editable = editable; }

    // Shows every point with coordinates (or keeps the map where it is).
    void fitToPoints();
    // The picture's copies changed (another picture, or none).
    void pictureChanged();

signals:
    // For the status bar: the pointer's place on the map, or empty.
    void pointerText(const QString& text);
    // A hint for the status bar after a pick.
    void hint(const QString& text);

private:
    void sync();
    void syncChosen();
    void updateOverlay();
    void onMapClicked(double lon, double lat);
    void onMarkerGesture(MapPointItem* item, int gesture, QPointF scenePos);
    // The place in the points' system; false (and a hint) when it cannot be had.
    bool pointsCoordinates(double lon, double lat, double& outLon, double& outLat);

    MapPane* m_pane;
    PointEditor* m_editor;
    Picture* m_picture;
    ImageView* m_view;
    std::vector<MapPointItem*> m_markers;  // by row; null without coordinates
    ResidualArrows* m_pictureArrows = nullptr;
    ResidualArrows* m_mapArrows = nullptr;
    int m_dragRow = -1;          // the point a marker drag moves
    ControlPoint m_dragBefore;  // as it was before the drag
    bool m_fitPending = false;  // a point file came in: show its points
    bool m_editable = true;
};

}  // namespace tessaryx
