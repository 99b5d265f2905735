#include "app/points/transformation_choice.h"

#include <QSettings>

namespace tessaryx {

namespace {

// The value name in the settings: the key as tessaryx-tile's --transform takes it.
const char* const kTransformation = "Transformation";

}  // namespace

Transformation storedTransformation()
{
    return parseTransformation(QSettings().value(kTransformation).toString()).value_or(Transformation::Automatic);
}

void storeTransformation(Transformation transformation)
{
    QSettings().setValue(kTransformation, transformationKey(transformation));
}

}  // namespace tessaryx
