#include "animation/WorldPose.h"

#include <cstring>

namespace animation {

void ComposeBoneMatrix(const granny_transform& t, const float* parent, float* out) {
  if (t.Flags & (GrannyHasScaleShear | GrannyHasOrientation)) {
    // TransformToMatrix4x4 applies the scale-shear only when the transform says it has one.
    float local[16];
    TransformToMatrix4x4(local, t);
    MultiplyMatrix4x4(out, local, parent);
    return;
  }
  std::memcpy(out, parent, 16 * sizeof(float));
  if (t.Flags & GrannyHasPosition) {
    for (int c = 0; c < 3; ++c)
      out[12 + c] = t.Position[0] * parent[c] + t.Position[1] * parent[4 + c] +
                    t.Position[2] * parent[8 + c] + parent[12 + c];
  }
}

}  // namespace animation
