// Attribute files (".mdatr"), then height and ray queries over whatever loaded.
#include <cstddef>
#include <cstdint>

#include "actor/AttributeData.h"

// Input that fails to load ends the run early; otherwise a stack instance declared after the
// attributes, and so destroyed before them, is pointed at them and queried.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CAttributeData attributes("fuzz.mdatr");
  if (!attributes.LoadFromMemory(static_cast<uint32_t>(size), data)) return 0;
  CAttributeInstance instance;
  instance.SetAttributeData(&attributes);
  instance.SetTransform(Matrix4Identity());
  float z = 0.0f, x = 0.0f, y = 0.0f;
  instance.GetHeight(0.0f, 0.0f, &z);
  instance.GetHeight(10.0f, -10.0f, &z);
  // Starts at z 1000 and points straight down, along the same x 0, y 0 column as the first height
  // query.
  instance.IntersectRay({0.0f, 0.0f, 1000.0f}, {0.0f, 0.0f, -1.0f}, &x, &y);
  instance.Clear();
  return 0;
}
