// Loading model files into things: models, meshes, GPU mesh kinds, the rules that send skinning to the CPU,
// triangle groups, limits and the release of the sections the GPU meshes replace.
#include <gtest/gtest.h>

#include "actor/ModelThing.h"
#include "actor/tests/ModelTestSupport.h"

using model_fixture::CModelFileBuilder;
using model_fixture::EVertexKind;
using model_fixture::SMesh;
using model_fixture::SVertex;

TEST(ModelThing, CharacterLoadsWithOneSkinnedGpuMesh) {
  CRecordingModelRenderer renderer;
  auto thing = LoadThing(model_fixture::CharacterFile());
  ASSERT_FALSE(thing->CallOnIsEmpty());
  ASSERT_EQ(thing->GetModelCount(), 1);
  CGrannyModel* model = thing->GetModelPointer(0);
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->GetMeshCount(), 1);
  ASSERT_EQ(renderer.meshes.size(), 1u);
  EXPECT_EQ(renderer.meshes[0].type, 2);
}
