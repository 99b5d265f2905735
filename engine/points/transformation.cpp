/*
 * Maps each Transformation to how many points it needs, its shown name and its stored key, and
 * reads a key back. minimumPoints builds on termCount, so a polynomial choice needs as many points
 * as it has coefficients. parseTransformation matches against transformationKey over
 * kTransformations, so a new enumerator must enter that array and every switch here.
 */
#include "engine/points/transformation.h"

#include "engine/text/messages.h"

namespace tessaryx {

// Order 2 gives 3 * 4 / 2 = 6 terms (1, x, y, x², xy, y²); order 3 gives 10.
int termCount(int order) { return (order + 1) * (order + 2) / 2; }

int minimumPoints(Transformation t)
{
    switch (t) {
    case Transformation::Polynomial2: return termCount(2);
    case Transformation::Polynomial3: return termCount(3);
    case Transformation::Automatic:
    case Transformation::Polynomial1:
    // These three need termCount(1) = 3 points, since Automatic can fall back to order 1.
    case Transformation::ThinPlateSpline: break;
    }
    return termCount(1);
}

QString transformationName(Transformation t)
{
    switch (t) {
    case Transformation::Automatic: return msg::TransformAutomatic;
    case Transformation::Polynomial1: return msg::TransformPolynomial.arg(1);
    case Transformation::Polynomial2: return msg::TransformPolynomial.arg(2);
    case Transformation::Polynomial3: return msg::TransformPolynomial.arg(3);
    case Transformation::ThinPlateSpline: return msg::TransformSpline;
    }
    return QString();
}

QString fitMethodName(const FitMethod& method)
{
    return method.spline ? msg::TransformSpline : msg::TransformPolynomial.arg(method.order);
}

QString transformationKey(Transformation t)
{
    switch (t) {
    case Transformation::Automatic: return QStringLiteral("auto");
    case Transformation::Polynomial1: return QStringLiteral("poly1");
    case Transformation::Polynomial2: return QStringLiteral("poly2");
    case Transformation::Polynomial3: return QStringLiteral("poly3");
    case Transformation::ThinPlateSpline: return QStringLiteral("tps");
    }
    return QString();
}

std::optional<Transformation> parseTransformation(const QString& key)
{
    for (Transformation t : kTransformations)
        if (key.compare(transformationKey(t), Qt::CaseInsensitive) == 0)
            return t;
    return std::nullopt;
}

}  // namespace tessaryx
