// 100 skinned model instances per frame: each advances its clock, samples its pose from a running motion,
// skins its mesh on the CPU and submits its draw, against the animation runtime's bare skinning of the
// same vertices with the same bone matrices. The "ratio" counter of the last benchmark is what the model
// layer (clock, pose sampling, mesh matrices, draw records) costs over the bare skinning.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "actor/ModelInstance.h"
#include "actor/ModelRenderer.h"
#include "actor/ModelThing.h"
#include "actor/tests/fixture/ModelFixture.h"
#include "animation/Mesh.h"
#include "animation/MeshDeformer.h"
#include "animation/WorldPose.h"
#include "bench/FrameRatio.h"

namespace {

constexpr int kInstances = 100;
constexpr int kDetail = 64;  // 2048 vertices per character
constexpr float kFrame = 1.0f / 60.0f;

struct SCrowd {
  SCrowd() {
    SetModelRenderer(&renderer);
    const auto characterBytes = model_fixture::CharacterFile(kDetail);
    const auto motionBytes = model_fixture::CharacterMotionFile(60.0f);
    character = std::make_unique<CGraphicThing>("bench/character.gr2");
    motion = std::make_unique<CGraphicThing>("bench/turn.gr2");
    character->LoadFromMemory(uint32_t(characterBytes.size()), characterBytes.data());
    motion->LoadFromMemory(uint32_t(motionBytes.size()), motionBytes.data());
    for (int i = 0; i < kInstances; ++i) {
      CGrannyModelInstance* instance = CGrannyModelInstance::New();
      instance->SetMainModelPointer(character->GetModelPointer(0));
      instance->SetMotionPointer(motion->GetMotionPointer(0), 0.0f, 0, 1.0f);
      instance->SetLocalTime(0.01f * i);  // every instance at another point of the motion
      instances.push_back(instance);
    }
    // The bare side: one posed instance's composite matrices, and the mesh's deformer and source vertices.
    Frame();
    const CGrannyMesh* mesh = character->GetModelPointer(0)->GetMeshPointer(0);
    sourceMesh = mesh->GetGrannyMeshPointer();
    vertexCount = animation::GrannyGetMeshVertexTotal(sourceMesh);
    deformer = animation::GrannyCreateMeshDeformer(animation::GrannyGetMeshVertexLayout(sourceMesh),
                                                   animation::PlainVertexLayout, animation::PositionAndNormal,
                                                   animation::TailDestIsPrefix);
    animation::granny_world_pose* pose = instances[0]->GetWorldPose();
    const int32_t bones = animation::GrannyGetWorldPoseBoneTotal(pose);
    composites.assign(animation::GrannyGetWorldPoseCompositeArray(pose),
                      animation::GrannyGetWorldPoseCompositeArray(pose) + 16 * bones);
    for (int32_t b = 0; b < sourceMesh->BoneBindingCount; ++b) remap.push_back(b);
    bare.resize(size_t(kInstances) * size_t(vertexCount));
  }
  ~SCrowd() {
    animation::GrannyReleaseMeshDeformer(deformer);
    for (CGrannyModelInstance* instance : instances) CGrannyModelInstance::Delete(instance);
    CGrannyModelInstance::ClearPool();
    SetModelRenderer(nullptr);
  }

  void Frame() {
    for (CGrannyModelInstance* instance : instances) {
      instance->UpdateClockAtRate(120);
      instance->AdvanceTime(kFrame);
      instance->UpdateAndSkin(world);
      instance->RenderWithOneTexture();
    }
  }
  void BareFrame() {
    for (int i = 0; i < kInstances; ++i)
      animation::GrannyRunMeshDeformer(deformer, remap.data(), composites.data(), vertexCount,
                                       animation::GrannyGetMeshVertexPointer(sourceMesh),
                                       bare.data() + size_t(i) * size_t(vertexCount));
    benchmark::DoNotOptimize(bare.data());
  }

  // Meshes are kept on the CPU and draws only counted; skinning stays on the CPU so both sides skin the same.
  model_fixture::CCpuMeshRenderer renderer;
  std::unique_ptr<CGraphicThing> character, motion;
  std::vector<CGrannyModelInstance*> instances;
  Matrix4 world = Matrix4Identity();
  const animation::granny_mesh* sourceMesh = nullptr;
  int32_t vertexCount = 0;
  animation::granny_mesh_deformer* deformer = nullptr;
  std::vector<float> composites;
  std::vector<int32_t> remap;
  std::vector<TPNTVertex> bare;
};

void BM_ModelInstancesFrame(benchmark::State& state) {
  SCrowd crowd;
  for (auto _ : state) crowd.Frame();
  state.SetItemsProcessed(state.iterations() * kInstances * crowd.vertexCount);
}

void BM_BareSkinningFrame(benchmark::State& state) {
  SCrowd crowd;
  for (auto _ : state) crowd.BareFrame();
  state.SetItemsProcessed(state.iterations() * kInstances * crowd.vertexCount);
}

// Both in turn; reports milliseconds per frame of each and their ratio.
void BM_ModelAgainstBareSkinning(benchmark::State& state) {
  SCrowd crowd;
  RunFrameRatio(state, "model_ms", [&] { crowd.Frame(); }, "bare_ms", [&] { crowd.BareFrame(); });
}

}  // namespace

BENCHMARK(BM_ModelInstancesFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSkinningFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelAgainstBareSkinning)->Unit(benchmark::kMillisecond);
