// Loading model files into things: models, meshes, GPU mesh kinds, the rules that send skinning to the CPU,
// triangle groups, limits, texture folders and the release of the sections the GPU meshes replace.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "actor/ModelInstance.h"
#include "actor/ModelThing.h"
#include "actor/tests/ModelTestSupport.h"
#include "animation/File.h"
#include "render/GraphicImage.h"

using model_fixture::CModelFileBuilder;
using model_fixture::EVertexKind;
using model_fixture::SMaterial;
using model_fixture::SMesh;
using model_fixture::STriangleGroup;
using model_fixture::SVertex;

namespace {

// A quad of four vertices (two triangles) over bones 0 and 1 of a two-bone skeleton.
SMesh Quad(EVertexKind kind, const char* name = "quad") {
  // Rigid kinds are bound to the root alone, while the skinned kind binds both bones, so the
  // default skinned quad meets the conditions for GPU skinning and a case can break one of them at
  // a time.
  SMesh mesh;
  mesh.name = name;
  mesh.kind = kind;
  for (int k = 0; k < 4; ++k) {
    SVertex v;
    // Bit 0 of k gives x and bit 1 gives z, so vertex 3 lies at x 1, z 1. The skinning tests
    // further down rely on that position.
    v.position[0] = static_cast<float>(k & 1);
    v.position[2] = static_cast<float>(k >> 1);
    v.bones[0] = 0;
    v.bones[1] = 1;
    // Vertices 0 and 1 hang wholly on the root (255 + 0), while 2 and 3 are shared (127 + 128).
    // Both pairs add up to 255, the sum that keeps a mesh on the GPU.
    v.weights[0] = static_cast<uint8_t>(k >> 1 ? 127 : 255);
    v.weights[1] = static_cast<uint8_t>(k >> 1 ? 128 : 0);
    mesh.vertices.push_back(v);
  }
  // The two triangles share the edge from vertex 1 to vertex 2. Six indices mean that triangle 1
  // starts at index 3.
  mesh.indices = {0, 1, 2, 2, 1, 3};
  mesh.boneNames = kind == EVertexKind::Skinned ? std::vector<std::string>{"root", "tip"}
                                                : std::vector<std::string>{"root"};
  return mesh;
}

// Works on a copy, so the caller's mesh can be reused for another file. The material is added
// first because the mesh stores its index, and a mesh that already names materials keeps them.
std::vector<uint8_t> OneMeshFile(const SMesh& meshIn, bool withMaterial = true) {
  CModelFileBuilder b;
  b.AddBone("root", -1, 0, 0, 0);
  b.AddBone("tip", 0, 0, 0, 1);
  SMesh mesh = meshIn;
  if (withMaterial && mesh.materials.empty()) mesh.materials = {b.AddMaterial({"skin", "skin.png", "", -1, {}})};
  b.AddModel("model", {b.AddMesh(mesh)});
  return b.Write();
}

}  // namespace

// One variation of the skinned quad: the edit to make, what the renderer says about GPU skinning,
// and the mesh that should come out of the load.
struct MeshKindCase {
  const char* name;
  std::function<void(SMesh&)> change;
  bool gpuSkinning;
  int32_t type;       // GPU mesh type
  size_t vertexBytes; // bytes handed to the mesh module (0: none, fed per draw)
  bool cpuSkinned;
};

class MeshKinds : public testing::TestWithParam<MeshKindCase> {};

// The recorder and its flag come before the load, since the choice between GPU and CPU skinning is
// made while the file is read. A CPU-skinned quad reports its 4 vertices as deformed on the CPU
// and hands over no vertex bytes; the others report 0.
TEST_P(MeshKinds, DecideTheGpuMeshAndWhereSkinningRuns) {
  const MeshKindCase& c = GetParam();
  CRecordingModelRenderer renderer;
  renderer.gpuSkinning = c.gpuSkinning;
  SMesh mesh = Quad(EVertexKind::Skinned);
  c.change(mesh);
  auto thing = LoadThing(OneMeshFile(mesh));
  ASSERT_EQ(thing->GetModelCount(), 1);
  ASSERT_EQ(renderer.meshes.size(), 1u);
  EXPECT_EQ(renderer.meshes[0].type, c.type);
  EXPECT_EQ(renderer.meshes[0].vertices.size(), c.vertexBytes);
  const CGrannyModel* model = thing->GetModelPointer(0);
  EXPECT_EQ(model->GetCPUDeformVertexCount(), c.cpuSkinned ? 4 : 0);
  EXPECT_EQ(model->GetMeshPointer(0)->IsGpuSkinned(), c.type == 2);
}

// Each case departs from the quad in one respect. Lowering vertex 3's second weight to 127 gives a
// sum of 254, and bone index 2 is one past two bindings; either is enough to move the mesh to the
// CPU. An index of 9 in a slot the quad gives no weight does no harm. A CPU-skinned mesh is made
// as type 0 with no vertices.
INSTANTIATE_TEST_SUITE_P(
    Rules, MeshKinds,
    testing::Values(
        MeshKindCase{"skinnedOnTheGpu", [](SMesh&) {}, true, 2, 160, false},
        MeshKindCase{"noSkinnedProgram", [](SMesh&) {}, false, 0, 0, true},
        MeshKindCase{"weightsSumTo254", [](SMesh& m) { m.vertices[3].weights[1] = 127; }, true, 0, 0, true},
        MeshKindCase{"boneIndexPastTheBindings", [](SMesh& m) { m.vertices[2].bones[1] = 2; }, true, 0, 0, true},
        MeshKindCase{"zeroWeightBoneIgnored", [](SMesh& m) { m.vertices[0].bones[3] = 9; }, true, 2, 160, false},
        MeshKindCase{"257BoneBindings",
                     [](SMesh& m) {
                       // Adds 255 names to the two already there. The vertices still use bones 0
                       // and 1, so the number of bindings alone causes the fallback.
                       for (int i = 2; i < 257; ++i) m.boneNames.push_back("root");
                     },
                     true, 0, 0, true},
        MeshKindCase{"rigidPlain",
                     [](SMesh& m) {
                       // A rigid mesh is uploaded once as 4 vertices of 32 bytes, even though GPU
                       // skinning is available.
                       m.kind = EVertexKind::Plain;
                       m.boneNames = {"root"};
                     },
                     true, 0, 128, false},
        MeshKindCase{"rigidWithSecondUV",
                     [](SMesh& m) {
                       // The second UV set selects type 1, whose 40-byte vertices make 160 bytes,
                       // the same size as the skinned quad but a different type.
                       m.kind = EVertexKind::TwoUV;
                       m.boneNames = {"root"};
                     },
                     true, 1, 160, false}),
    [](const testing::TestParamInfo<MeshKindCase>& info) { return info.param.name; });

// With 65536 vertices the highest index is 65535, the last that fits in 16 bits. One vertex more
// rejects the whole file, leaving no model and a logged message that names the resource.
TEST(ModelThing, VertexLimitIs65536PerMesh) {
  CRecordingModelRenderer renderer;
  for (int32_t count : {65536, 65537}) {
    SMesh mesh = Quad(EVertexKind::Plain);
    mesh.boneNames = {"root"};
    // The added vertices are not referenced by any index; the quad's six indices remain valid, so
    // the count is the only thing being tested.
    mesh.vertices.resize(static_cast<size_t>(count));
    // The capture covers the load alone, and it must be ended before the checks so that the log
    // can be searched for the message.
    testing::internal::CaptureStderr();
    auto thing = LoadThing(OneMeshFile(mesh), "big.gr2");
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(thing->GetModelCount(), count == 65536 ? 1 : 0) << count;
    EXPECT_EQ(thing->CallOnIsEmpty(), count != 65536) << count;
    EXPECT_EQ(log.find("CGraphicThing::OnLoad: invalid Granny resource big.gr2") != std::string::npos, count != 65536)
        << log;
  }
}

// Every model instance keeps a pose of its skeleton's bones and the vertices it deforms, every model thing a
// buffer per mesh: the counts a model file gives are bounded where it is read, each at its most and one over
// (the vertices of a model over their most only: sixteen meshes of the most a mesh has).
TEST(ModelThing, CountsAModelFileGivesAreBounded) {
  CRecordingModelRenderer renderer;
  // These models have no meshes, so the number of models is the only count that grows.
  const auto models = [](int count) {
    CModelFileBuilder b;
    b.AddBone("root", -1, 0, 0, 0);
    for (int i = 0; i < count; ++i) b.AddModel("model" + std::to_string(i), {});
    return b.Write();
  };
  // `count` meshes of `vertices` each in one model.
  const auto meshes = [](int count, size_t vertices) {
    CModelFileBuilder b;
    b.AddBone("root", -1, 0, 0, 0);
    b.AddBone("tip", 0, 0, 0, 1);
    SMesh mesh = Quad(EVertexKind::Plain);
    // Padding repeats the last vertex, and the indices go on using the first four, so a mesh of
    // any size stays valid in other respects.
    mesh.vertices.resize(vertices, mesh.vertices.back());
    std::vector<int32_t> added;
    for (int i = 0; i < count; ++i) added.push_back(b.AddMesh(mesh));
    b.AddModel("model", added);
    return b.Write();
  };
  // Builds a single chain: bone 0 gets parent -1 and each later bone hangs on the one before it.
  const auto bones = [](int count) {
    CModelFileBuilder b;
    for (int i = 0; i < count; ++i) b.AddBone("bone" + std::to_string(i), i - 1, 0, 0, 1);
    b.AddModel("skeleton", {});
    return b.Write();
  };
  const auto animations = [](int count) {
    CModelFileBuilder b;
    b.AddBone("root", -1, 0, 0, 0);
    for (int i = 0; i < count; ++i) b.AddAnimation("model", 1.0f, {{"root", {0.0f, 1.0f}, {0.0f, 0.0f}, {}}});
    return b.Write();
  };
  // The last case isolates the total per model: 17 meshes are far below 256 and each has the
  // permitted 65536 vertices, but together they make 1114112, above the 1048576 of sixteen full
  // meshes.
  const struct {
    const char* what;
    std::vector<uint8_t> file;
    bool loads;
  } cases[] = {
      {"64 models", models(64), true},
      {"65 models", models(65), false},
      {"256 meshes", meshes(256, 4), true},
      {"257 meshes", meshes(257, 4), false},
      {"1024 bones", bones(1024), true},
      {"1025 bones", bones(1025), false},
      {"512 animations", animations(512), true},
      {"513 animations", animations(513), false},
      {"17 meshes of 65536 vertices", meshes(17, 65536), false},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    auto thing = LoadThing(c.file, "counted.gr2");
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(thing->CallOnIsEmpty(), !c.loads) << c.what << "\n" << log;
  }
}

// The quad's highest valid index is 3, so a single 4 must empty the thing, whether indices are
// stored in four bytes or two. The same file with the index put back loads, which shows that the
// index was the cause.
TEST(ModelThing, BadIndicesFailTheWholeFile) {
  CRecordingModelRenderer renderer;
  SMesh wide = Quad(EVertexKind::Plain);
  wide.boneNames = {"root"};
  wide.wideIndices = true;
  wide.indices[4] = 4;  // one past the vertices
  EXPECT_TRUE(LoadThing(OneMeshFile(wide))->CallOnIsEmpty());
  // Copied while the bad index is still in place, so both widths are tried with the same fault.
  SMesh narrow = wide;
  narrow.wideIndices = false;
  EXPECT_TRUE(LoadThing(OneMeshFile(narrow))->CallOnIsEmpty());
  wide.indices[4] = 1;
  EXPECT_FALSE(LoadThing(OneMeshFile(wide))->CallOnIsEmpty()) << "in-range 4-byte indices load";
  // With valid data, a null result from CreateMesh must also fail the load instead of leaving a
  // model without its mesh.
  renderer.failCreate = true;
  EXPECT_TRUE(LoadThing(OneMeshFile(wide))->CallOnIsEmpty()) << "no GPU mesh made";
}

// An empty index list is not an error. The mesh stays in the model with a null GPU mesh, so code
// that draws has to expect null.
TEST(ModelThing, MeshWithoutIndicesGetsNoGpuMeshAndLoads) {
  CRecordingModelRenderer renderer;
  SMesh mesh = Quad(EVertexKind::Plain);
  mesh.boneNames = {"root"};
  mesh.indices.clear();
  auto thing = LoadThing(OneMeshFile(mesh));
  ASSERT_EQ(thing->GetModelCount(), 1);
  EXPECT_TRUE(renderer.meshes.empty());
  EXPECT_EQ(thing->GetModelPointer(0)->GetMeshPointer(0)->GetGpuMesh(), nullptr);
}

TEST(ModelThing, InvalidTriangleGroupsAreDroppedAndTheRestKept) {
  CRecordingModelRenderer renderer;
  SMesh mesh = Quad(EVertexKind::Plain);
  mesh.boneNames = {"root"};
  // A group is material, first triangle and triangle count, and the quad has two triangles. The
  // second group would end at triangle 3, the third starts at -1 and the fourth is empty, so these
  // go. The last names unknown material 5 but has a valid range: triangle 1 becomes index 3,
  // length 3.
  mesh.groups = {{0, 0, 1}, {0, 1, 2}, {0, -1, 1}, {0, 1, 0}, {5, 1, 1}};
  auto thing = LoadThing(OneMeshFile(mesh));
  const CGrannyMesh* loaded = thing->GetModelPointer(0)->GetMeshPointer(0);
  std::vector<std::pair<int32_t, int32_t>> kept;
  for (auto* node = loaded->GetTriGroupNodeList(0); node; node = node->pNextTriGroupNode)
    kept.push_back({node->idxPos, node->idxLen});
  // Listed from the last kept group to the first; the unknown material falls back to entry 0.
  EXPECT_EQ(kept, (std::vector<std::pair<int32_t, int32_t>>{{3, 3}, {0, 3}}));
}

// The prefix is matched by case: "2x" makes a mesh two-sided and "2X" does not.
TEST(ModelThing, TwoSidedMeshesByTheirNamePrefix) {
  CRecordingModelRenderer renderer;
  for (auto [name, twoSided] : {std::pair{"2xcape", true}, std::pair{"2Xcape", false}, std::pair{"cape", false}}) {
    auto thing = LoadThing(OneMeshFile(Quad(EVertexKind::Skinned, name)));
    EXPECT_EQ(thing->GetModelPointer(0)->GetMeshPointer(0)->IsTwoSided(), twoSided) << name;
  }
}

// A thing without models is not empty as long as it has motions, and a model without meshes is
// valid too. A motion index past the end gives null.
TEST(ModelThing, FilesOfMotionsOnlyAndSkeletonsOnly) {
  CRecordingModelRenderer renderer;
  auto motions = LoadThing(model_fixture::CharacterMotionFile());
  EXPECT_FALSE(motions->CallOnIsEmpty());
  EXPECT_EQ(motions->GetModelCount(), 0);
  ASSERT_EQ(motions->GetMotionCount(), 1);
  EXPECT_FLOAT_EQ(motions->GetMotionPointer(0)->GetDuration(), 1.0f);
  EXPECT_EQ(motions->GetMotionPointer(1), nullptr);

  CModelFileBuilder b;
  b.AddBone("root", -1, 0, 0, 0);
  b.AddModel("skeleton", {});
  auto skeleton = LoadThing(b.Write());
  ASSERT_EQ(skeleton->GetModelCount(), 1);
  const CGrannyModel* model = skeleton->GetModelPointer(0);
  EXPECT_EQ(model->GetMeshCount(), 0);
  for (int d = 0; d < 2; ++d)
    for (int t = 0; t < 2; ++t) EXPECT_EQ(model->GetMeshNodeList(d, t), nullptr);

  // Unloading has to bring the counts back to 0 as well, so that nobody walks models that are
  // gone.
  skeleton->Unload();
  EXPECT_TRUE(skeleton->CallOnIsEmpty());
  EXPECT_EQ(skeleton->GetModelCount(), 0);
  EXPECT_EQ(skeleton->GetMotionCount(), 0);
}

// Bytes that cannot be parsed must leave the resource in its error state, and asking for model 0
// must give null rather than reach into a half-read file.
TEST(ModelThing, UnreadableBytesFailWithoutAModel) {
  CRecordingModelRenderer renderer;
  std::vector<uint8_t> garbage(200, 0x5A);
  auto thing = LoadThing(garbage);
  EXPECT_TRUE(thing->CallOnIsEmpty());
  EXPECT_EQ(thing->GetModelPointer(0), nullptr);
  EXPECT_EQ(thing->GetState(), CResource::STATE_ERROR);
}

// The first argument of GetMeshNodeList picks rigid (0) or skinned (1), the second the material
// type. Mixing two rigid meshes with a skinned one between them shows that nodes keep the mesh's
// index in the model, not its place in the list.
TEST(ModelThing, MeshNodeListsNameMeshesByKindAndMaterialType) {
  CRecordingModelRenderer renderer;
  CModelFileBuilder b;
  b.AddBone("root", -1, 0, 0, 0);
  b.AddBone("tip", 0, 0, 0, 1);
  const int32_t opaque = b.AddMaterial({"opaque", "a.png", "", -1, {}});
  SMesh rigidA = Quad(EVertexKind::Plain, "a");
  rigidA.boneNames = {"root"};
  rigidA.materials = {opaque};
  SMesh skinned = Quad(EVertexKind::Skinned, "b");
  skinned.materials = {opaque};
  SMesh rigidC = rigidA;
  rigidC.name = "c";
  b.AddModel("model", {b.AddMesh(rigidA), b.AddMesh(skinned), b.AddMesh(rigidC)});
  auto thing = LoadThing(b.Write());
  const CGrannyModel* model = thing->GetModelPointer(0);
  std::vector<int32_t> rigid;
  for (auto* node = model->GetMeshNodeList(0, 0); node; node = node->pNextMeshNode) rigid.push_back(node->iMesh);
  // Later meshes come first in a list, so meshes 0 and 2 are read back as 2, 0.
  EXPECT_EQ(rigid, (std::vector<int32_t>{2, 0}));
  ASSERT_NE(model->GetMeshNodeList(1, 0), nullptr);
  EXPECT_EQ(model->GetMeshNodeList(1, 0)->iMesh, 1);
  EXPECT_EQ(model->GetMeshNodeList(1, 0)->pNextMeshNode, nullptr);
  // Three quads make 12 vertices, but only the skinned one counts as deformable.
  EXPECT_EQ(model->GetVertexCount(), 12);
  EXPECT_EQ(model->GetDeformableVertexCount(), 4);
  // The base position counts deformable vertices only: mesh 1 starts at 0 although the four
  // vertices of rigid mesh 0 precede it in the model.
  EXPECT_EQ(model->GetMeshPointer(1)->GetVertexBasePosition(), 0);
}

TEST(ModelThing, RelativeTextureNamesResolveInTheModelsOwnFolder) {
  CRecordingModelRenderer renderer;
  CModelFiles files;
  struct Case {
    const char* model;
    const char* texture;
    const char* image;
  };
  // A bare texture name is joined to the model's folder with the separators kept as they were. A
  // model without a folder leaves the name alone, and a name that already has a drive and folder
  // is not joined.
  for (const Case& c : {Case{"npc\\goblin\\goblin.gr2", "skin.png", "npc\\goblin\\skin.png"},
                        Case{"d:/drel work/npc/orc/orc.gr2", "skin.png", "d:/drel work/npc/orc/skin.png"},
                        Case{"loose.gr2", "skin.png", "skin.png"},
                        Case{"npc/a/a.gr2", "d:/shared/skin.png", "d:/shared/skin.png"}}) {
    CModelFileBuilder b;
    b.AddBone("root", -1, 0, 0, 0);
    SMesh mesh = Quad(EVertexKind::Plain);
    mesh.boneNames = {"root"};
    mesh.materials = {b.AddMaterial({"m", c.texture, "", -1, {}})};
    b.AddModel("model", {b.AddMesh(mesh)});
    auto thing = LoadThing(b.Write(), c.model);
    const CGrannyMaterial& material = thing->GetModelPointer(0)->GetMaterialPalette().GetMaterialRef(0);
    ASSERT_NE(material.GetImagePointer(0), nullptr) << c.model;
    // Compares pointers, so the material must hold the very image the resource manager gives out
    // for the expected name.
    EXPECT_EQ(material.GetImagePointer(0), GetResourceAsImage(c.image)) << c.model;
  }
}

// The sections of rigid vertices and indices are freed after the load, unless something still used lies in
// them: here the deformable vertices, which CPU skinning reads every frame, were written into section 1.
TEST(ModelThing, SectionsAreReleasedOnlyWhenNothingInUseLivesThere) {
  CRecordingModelRenderer renderer;
  // Keeps skinning on the CPU; the skinned mesh then has no GPU copy of its vertices and the
  // file's own data must survive.
  renderer.gpuSkinning = false;
  for (bool skinnedInRigidSection : {false, true}) {
    CModelFileBuilder b;
    b.AddBone("root", -1, 0, 0, 0);
    b.AddBone("tip", 0, 0, 0, 1);
    const int32_t material = b.AddMaterial({"m", "m.png", "", -1, {}});
    SMesh rigid = Quad(EVertexKind::Plain, "rigid");
    rigid.boneNames = {"root"};
    rigid.materials = {material};
    SMesh skinned = Quad(EVertexKind::Skinned, "skinned");
    skinned.materials = {material};
    const int32_t r = b.AddMesh(rigid), s = b.AddMesh(skinned);
    b.AddModel("model", {r, s});
    // The builder's addresses identify the blocks for the callback below, which is asked where to
    // place each one.
    const void* rigidVertices = b.GetMeshVertices(r);
    const void* skinnedVertices = b.GetMeshVertices(s);
    const void* rigidIndices = b.GetMeshIndices(r);
    const void* skinnedIndices = b.GetMeshIndices(s);
    // Rigid vertices go to section 1, rigid indices to 2 and skinned indices to 4. The skinned
    // vertices go to 3 or, in the second round, join the rigid ones in 1. Everything else stays in
    // 0.
    const auto bytes = b.Write(6, [&](const void* p) {
      if (p == rigidVertices) return 1;
      if (p == skinnedVertices) return skinnedInRigidSection ? 1 : 3;
      if (p == rigidIndices) return 2;
      if (p == skinnedIndices) return 4;
      return 0;
    });
    auto thing = LoadThing(bytes);
    ASSERT_EQ(thing->GetModelCount(), 1);
    // Bit n stands for section n. Both index sections are released in either round, even the
    // skinned mesh's, because the GPU mesh has its own copy of the indices.
    const uint32_t released = thing->GetReleasedSections();
    EXPECT_EQ((released >> 1) & 1, skinnedInRigidSection ? 0u : 1u) << skinnedInRigidSection;
    EXPECT_EQ((released >> 2) & 1, 1u);
    EXPECT_EQ((released >> 4) & 1, 1u);
    EXPECT_EQ((released >> 3) & 1, 0u) << "the deformable vertices' own section stays";

    // CPU skinning still reads the deformable vertices.
    CGrannyModelInstance* instance = CGrannyModelInstance::New();
    instance->SetMainModelPointer(thing->GetModelPointer(0));
    instance->UpdateAndSkin(Matrix4Identity());
    ASSERT_TRUE(instance->IsMeshDeformed(1));
    // In the rest pose skinning leaves a vertex where it was stored, so vertex 3 must come out at
    // x 1, z 1. A different value would mean the source vertices were lost.
    EXPECT_FLOAT_EQ(instance->GetDeformVertices()[3].position[0], 1.0f);
    EXPECT_FLOAT_EQ(instance->GetDeformVertices()[3].position[2], 1.0f);
    CGrannyModelInstance::Delete(instance);
  }
}

// A stored bone index past the mesh's bone bindings must not reach past the skinning remap: it counts as the
// mesh's first bone.
TEST(ModelThing, BoneIndexPastTheBindingsSkinsOnTheFirstBone) {
  CRecordingModelRenderer renderer;
  SMesh mesh = Quad(EVertexKind::Skinned);
  // This slot carries weight 128 of 255, so the bad index really takes part in skinning and cannot
  // be passed over as unused. It also moves the mesh to the CPU although the renderer offers GPU
  // skinning.
  mesh.vertices[3].bones[1] = 200;
  auto thing = LoadThing(OneMeshFile(mesh));
  ASSERT_EQ(thing->GetModelCount(), 1);
  EXPECT_FALSE(thing->GetModelPointer(0)->GetMeshPointer(0)->IsGpuSkinned());
  CGrannyModelInstance* instance = CGrannyModelInstance::New();
  instance->SetMainModelPointer(thing->GetModelPointer(0));
  instance->UpdateAndSkin(Matrix4Identity());
  ASSERT_TRUE(instance->IsMeshDeformed(0));
  // Neither bone has moved from its rest pose, so counting index 200 as the first bone leaves the
  // vertex at its stored place.
  EXPECT_FLOAT_EQ(instance->GetDeformVertices()[3].position[0], 1.0f);
  EXPECT_FLOAT_EQ(instance->GetDeformVertices()[3].position[2], 1.0f);
  CGrannyModelInstance::Delete(instance);
}
