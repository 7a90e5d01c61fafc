#pragma once
// Script functions that both module tests register in their test module.
#include <cstdint>

#include "core/PythonUtils.h"
#include "player/PythonItemModule.h"
#include "render/GraphicImage.h"
#include "ui/PythonImageModule.h"

namespace player_test {

// two_handed(value): the attack speed a two-handed weapon loses.
inline PyObject* TwoHanded(PyObject*, PyObject* args) {
  int32_t value = 0;
  if (!TupleArgInt(args, 0, &value)) return PyRaiseBadArgument();
  SetTwoHandedWeaponAttSpeedDecreaseValue(value);
  return PyReturnNone();
}

// The file an image handle names, None for a handle that names no image.
inline PyObject* ImageFile(PyObject*, PyObject* args) {
  uint64_t handle = 0;
  if (!TupleArgUInt64(args, 0, &handle)) return PyRaiseBadArgument();
  CGraphicImage* image = ImageResourceFromHandle(handle);
  return image ? PyUnicode_FromString(image->GetFileName()) : PyReturnNone();
}

}  // namespace player_test
