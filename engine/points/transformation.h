#pragma once
// The transformation laid through the control points: the user's choice, its
// names, and how many points each needs.
#include <QString>

#include <optional>

namespace tessaryx {

enum class Transformation {
    Automatic,        // a polynomial order chosen from the points (chooseFit in residuals.h)
    Polynomial1,      // affine
    Polynomial2,
    Polynomial3,
    ThinPlateSpline,  // through every point exactly, bending between them
};

inline constexpr Transformation kTransformations[] = {Transformation::Automatic, Transformation::Polynomial1,
                                                      Transformation::Polynomial2, Transformation::Polynomial3,
                                                      Transformation::ThinPlateSpline};

// A transformation made definite: a polynomial of order 1 to 3, or the thin
// plate spline.
struct FitMethod {
    bool spline = false;
    int order = 1;  // polynomials only
    bool operator==(const FitMethod&) const = default;
};

// The coefficients of a polynomial of the order in two variables: 3, 6, 10.
int termCount(int order);

// The fewest points with both coordinates the transformation takes: 3, 3, 6,
// 10, 3 in the order of the enumeration.
int minimumPoints(Transformation t);

// "Автоматически", "Полином 1-й степени"…, "Тонкая пластина".
QString transformationName(Transformation t);
// What the definite one is called: the polynomial's or the spline's name.
QString fitMethodName(const FitMethod& method);

// "auto", "poly1", "poly2", "poly3", "tps": tessaryx-tile's --transform and
// the stored setting.
QString transformationKey(Transformation t);
// The key read back, in any case; nothing for another text.
std::optional<Transformation> parseTransformation(const QString& key);

}  // namespace tessaryx
