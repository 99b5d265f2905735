#pragma once
// The main window's export command: checks the control points, then shows the
// export dialog over the picture.
#include <QString>

#include <vector>

#include "control_point.h"

class QWidget;

namespace tessaryx {

class Picture;
class PointEditor;

// The first point without its longitude or latitude; -1 when every point has both.
int firstPointWithoutCoordinates(const std::vector<ControlPoint>& points);

// With "Привязка" on, at least 4 points with both coordinates are needed; the
// first point that lacks one becomes current, so the grid shows which.
// layerName is the map layer's title, which the dialog shows and keeps.
void runExportCommand(QWidget* window, const Picture& picture, PointEditor& points, QString& layerName);

}  // namespace tessaryx
