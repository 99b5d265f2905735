#pragma once
// A control point: a picture pixel tied to a longitude and latitude.
#include <optional>

namespace tessaryx {

struct ControlPoint {
    int number = 0;
    int x = 0;
    int y = 0;
    std::optional<double> lon;
    std::optional<double> lat;
    bool operator==(const ControlPoint&) const = default;
};

}  // namespace tessaryx
