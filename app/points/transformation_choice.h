#pragma once
// The transformation kept in the user's settings, which the point grid's
// errors and the export both use.
#include "engine/points/transformation.h"

namespace tessaryx {

// Automatic when none is stored or the stored text is unreadable.
Transformation storedTransformation();
void storeTransformation(Transformation transformation);

}  // namespace tessaryx
