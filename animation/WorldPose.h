// Bone matrices of a world pose.
#pragma once

#include "animation/Transform.h"

namespace animation {

// World matrix of one bone from its local transform and its parent's matrix (row vectors, 4x4 row-major).
// Only what the transform's flags say it holds is applied; out may not alias parent.
void ComposeBoneMatrix(const granny_transform& transform, const float* parent, float* out);

}  // namespace animation
