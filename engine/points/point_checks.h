#pragma once
// Control points that cannot give a picture its place on the map, found and
// named before an export plans anything: the window and tessaryx-tile both
// get the reason instead of a failed transformation or a sheared layer.
#include "engine/points/control_point.h"

#include <vector>

namespace tessaryx {

// Throws ExportError saying what is wrong and naming the points by number:
// a point without its longitude or latitude; fewer than three points; two
// points on one pixel in different places, or at one place on different
// pixels; all points on one line in the picture or on the map; triangles of
// points that turn over between the picture and the map (points mixed up);
// points that no affine placement comes near. Points across the 180th
// meridian are taken as the warp takes them (unwrapLongitudes). Nothing is
// checked without points.
void checkControlPoints(const std::vector<ControlPoint>& points);

}  // namespace tessaryx
