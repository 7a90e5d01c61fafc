// Reads arbitrary bytes as a model file into a model thing, then poses, skins and measures an instance of
// every model it holds.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "actor/ModelInstance.h"
#include "actor/ModelRenderer.h"
#include "actor/ModelThing.h"
#include "actor/tests/fixture/ModelFixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // GPU meshes stay on the CPU; half of the inputs are skinned on the "GPU", half on the CPU.
  static model_fixture::CCpuMeshRenderer renderer;
  SetModelRenderer(&renderer);
  renderer.gpuSkinning = size % 2 == 0;
  {
    CGraphicThing thing("fuzz/thing.gr2");
    thing.LoadFromMemory(static_cast<uint32_t>(size), data);
    for (int32_t m = 0; m < thing.GetModelCount(); ++m) {
      CGrannyModelInstance* instance = CGrannyModelInstance::New();
      instance->SetMainModelPointer(thing.GetModelPointer(m));
      if (thing.GetMotionCount() > 0) instance->SetMotionPointer(thing.GetMotionPointer(0), 0.1f, 0, 1.0f);
      instance->SetLocalTime(0.25f);
      instance->UpdateClockAtRate(120);
      instance->UpdateAndSkin(Matrix4Identity());
      Vector3 low, high;
      instance->GetBoundBox(&low, &high);
      CGrannyModelInstance::Delete(instance);
    }
  }
  CGrannyModelInstance::ClearPool();
  SetModelRenderer(nullptr);
  return 0;
}
