#pragma once
// A control point: a pixel of the picture tied to a longitude and latitude.
// The one type the point files, the window, the export and the batch tool share.
#include <optional>

namespace tessaryx {

struct ControlPoint {
    int number = 0;              // as the point table shows it; readers number from 1
    int x = 0;                   // picture column
    int y = 0;                   // picture row
    std::optional<double> lon;   // degrees; empty until the user gives it
    std::optional<double> lat;
    bool operator==(const ControlPoint&) const = default;
};

}  // namespace tessaryx
