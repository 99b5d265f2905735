#pragma once
// The main window's export command: checks the control points, then shows the
// export dialog over the picture.
#include <QString>

#include <vector>

#include "engine/points/control_point.h"

class QWidget;

namespace tessaryx {

class Picture;
class PointEditor;

struct PointResiduals;

// The first point without its longitude or latitude; -1 when every point has both.
int firstPointWithoutCoordinates(const std::vector<ControlPoint>& points);

// The question before an export whose points include some whose left-out
// error stands out (outlyingPoints), naming them by number, or whose
// transformation has no point to spare; empty when neither is so.
QString outlierQuestion(const std::vector<ControlPoint>& points, const PointResiduals& residuals);

// With "Привязка" on, at least 4 points with both coordinates are needed; the
// first point that lacks one becomes current, so the grid shows which. Points
// whose error stands out are named in a question: the user goes back to the
// worst of them or exports all the same.
// layerName is the map layer's title, which the dialog shows and keeps.
void runExportCommand(QWidget* window, const Picture& picture, PointEditor& points, QString& layerName);

}  // namespace tessaryx
