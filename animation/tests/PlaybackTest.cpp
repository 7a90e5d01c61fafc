// The path a game character takes: read the model file, instance the model, play two animations with
// easing and weights, sample, build world and composite matrices, skin the mesh.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "animation/ControlledAnimation.h"
#include "animation/Mesh.h"
#include "animation/MeshDeformer.h"
#include "animation/tests/FixtureWriter.h"
#include "animation/tests/LogCapture.h"

namespace animation {
namespace {

struct platform_case {
  const char* Name;
  int32_t PointerBits;
  bool BigEndian;
};

class Playback : public ::testing::TestWithParam<platform_case> {};

TEST_P(Playback, FileModelPlaysAndSkins) {
  fixture::sample_tree tree;
  fixture::write_options options;
  options.PointerBits = GetParam().PointerBits;
  options.BigEndian = GetParam().BigEndian;
  std::vector<uint8_t> bytes = fixture::WriteFile(GrannyFileInfoType, &tree.Root, options).Bytes;
  testing::log_capture log;
  granny_file* file = GrannyReadFileFromMemory(static_cast<int32_t>(bytes.size()), bytes.data());
  ASSERT_NE(file, nullptr) << log.All();
  granny_file_info* info = GrannyGetFileInfoTree(file);
  ASSERT_NE(info, nullptr) << log.All();
  granny_model* model = LoadAt<granny_model*>(info->Models);
  granny_animation* walk = LoadAt<granny_animation*>(info->Animations);
  const granny_skeleton* skeleton = model->Skeleton;

  granny_model_instance* instance = GrannyCreateModelInstance(model);
  ASSERT_NE(instance, nullptr);
  granny_local_pose* pose = GrannyCreateLocalPose(skeleton->BoneCount);
  granny_world_pose* world = GrannyCreateWorldPose(skeleton->BoneCount);

  // A plays from 0 at full weight; B runs half a second ahead and eases in over [0, 1].
  granny_control* a = GrannyStartControlledAnimation(0.0f, walk, instance);
  granny_control* b = GrannyStartControlledAnimation(-0.5f, walk, instance);
  ASSERT_NE(a, nullptr) << log.All();
  ASSERT_NE(b, nullptr);
  GrannySetControlClock(b, 0.0f);
  GrannyStartControlEaseIn(b, 1.0f, false);
  GrannySetModelInstanceClock(instance, 0.5f);
  EXPECT_NEAR(GrannyComputeControlWeight(b), 0.5f, 1e-6f);
  GrannySampleModelAnimationsIntoPose(instance, skeleton->BoneCount, nullptr, pose, world);

  // By hand: A's root sits at its keys for 0.5 s, B's at those for 1 s; weights 1 and 0.5.
  const float qa[4] = {0, 0.38268343f, 0, 0.9238795f}, qb[4] = {0, 0.70710677f, 0, 0.70710677f};
  float rootY = (1.0f * 1.0f + 0.5f * 2.0f) / 1.5f;
  float qy = qa[1] + 0.5f * qb[1], qw = qa[3] + 0.5f * qb[3];
  float angle = 2.0f * std::atan2(qy, qw);
  const float* root = GrannyGetWorldPoseBoneMatrix(world, 0);
  EXPECT_NEAR(root[13], rootY, 1e-4f);
  EXPECT_NEAR(root[8], std::sin(angle), 1e-3f);  // the z axis turned about y
  EXPECT_NEAR(root[10], std::cos(angle), 1e-3f);

  // Skin with the mesh binding's bones and the composites; vertex 0 hangs on the root alone.
  const granny_mesh* mesh = LoadAt<granny_mesh*>(info->Meshes);
  granny_mesh_binding* binding = GrannyCreateMeshBinding(mesh, skeleton, skeleton);
  granny_mesh_deformer* deformer = GrannyCreateMeshDeformer(
      GrannyGetMeshVertexLayout(mesh), PlainVertexLayout, PositionAndNormal, TailDestIsPrefix);
  ASSERT_NE(deformer, nullptr);
  int32_t count = GrannyGetMeshVertexTotal(mesh);
  std::vector<float> skinned(8 * static_cast<size_t>(count));
  GrannyRunMeshDeformer(deformer, GrannyGetMeshBindingToBoneIndexArray(binding),
                        GrannyGetWorldPoseCompositeArray(world), count, GrannyGetMeshVertexPointer(mesh),
                        skinned.data());
  EXPECT_NEAR(skinned[0], 0.0f, 1e-4f);
  EXPECT_NEAR(skinned[1], rootY, 1e-4f);
  EXPECT_NEAR(skinned[3], std::sin(angle), 1e-3f);  // normal
  EXPECT_NEAR(skinned[5], std::cos(angle), 1e-3f);
  EXPECT_EQ(skinned[8 + 6], 1.0f);  // texture coordinates of vertex 1 copied
  // Every vertex equals the weighted composites applied by hand.
  const uint8_t* vertices = static_cast<const uint8_t*>(GrannyGetMeshVertexPointer(mesh));
  int32_t stride = GrannyTypeStorageSize(GrannyGetMeshVertexLayout(mesh));
  for (int32_t v = 0; v < count; ++v) {
    const uint8_t* x = vertices + static_cast<size_t>(v) * stride;
    float p[3];
    std::memcpy(p, x, 12);
    for (int c = 0; c < 3; ++c) {
      float expected = 0;
      for (int k = 0; k < 4; ++k) {
        const float* m = GrannyGetWorldPoseCompositeMatrix(
            world, GrannyGetMeshBindingToBoneIndexArray(binding)[x[16 + k]]);
        expected += x[12 + k] / 255.0f * (p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + m[12 + c]);
      }
      EXPECT_NEAR(skinned[8 * v + c], expected, 1e-3f) << "vertex " << v;
    }
  }

  // Two frames later both are done: release completes, the instance goes back to rest.
  GrannySetControlCompletionTime(a, 1.0f);
  GrannySetControlCompletionTime(b, 1.0f);
  GrannySetModelInstanceClock(instance, 2.0f);
  GrannyReleaseCompletedModelControls(instance);
  EXPECT_EQ(InstanceBindingsBegin(instance), InstanceBindingsEnd(instance));
  GrannySampleModelAnimationsIntoPose(instance, skeleton->BoneCount, nullptr, pose, world);
  EXPECT_NEAR(GrannyGetWorldPoseBoneMatrix(world, 2)[13], 3.0f, 1e-5f);  // rest: 0 + 1 + 2

  GrannyReleaseMeshDeformer(deformer);
  GrannyReleaseMeshBinding(binding);
  GrannyReleaseModelInstance(instance);
  GrannyReleaseLocalPose(pose);
  GrannyReleaseWorldPose(world);
  GrannyReleaseFile(file);
}

const platform_case Platforms[] = {
    {"Native", 64, false}, {"BigEndian64", 64, true}, {"Pointers32", 32, false}, {"BigEndian32", 32, true}};
INSTANTIATE_TEST_SUITE_P(Files, Playback, ::testing::ValuesIn(Platforms),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace animation
