// Trees as placed objects and the forest: meshes built from strips, what one tree draws in each pass,
// instances sharing their main tree, and the forest's keys, placement, culling and draw order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include "core/MappedFileBlock.h"
#include "render/Camera.h"
#include "render/CollisionInstance.h"
#include "render/CullingManager.h"
#include "render/GraphicBase.h"
#include "render/GraphicImageInstance.h"
#include "resource/TivorPackManager.h"
#include "tree/Lighting.h"
#include "tree/TreeKitState.h"
#include "tree/forest/SpeedTreeForest.h"
#include "tree/forest/tests/MemoryFiles.h"
#include "tree/tests/SampleTrees.h"

namespace {

// GoogleTest calls an environment's TearDown once, after the last test has finished, so the
// collision and image pools are emptied when the fixtures and their trees are already gone.
class PoolCleanup : public testing::Environment {
 public:
  void TearDown() override {
    CBaseCollisionInstance::ClearPools();
    CGraphicImageInstance::DestroyPool();
  }
};
// The initialiser registers the environment before main starts the tests, and GoogleTest takes
// ownership of the object, so nothing here deletes it.
const testing::Environment* const kPoolCleanup = testing::AddGlobalTestEnvironment(new PoolCleanup);

// Records every mesh made and every draw, in order.
class RecordingScene : public ITreeSceneTarget {
 public:
  // Keeps copies of what was handed in, so a test can inspect a mesh after the caller's buffers
  // have been reused or freed.
  struct Mesh {
    std::vector<TreeSurfaceVertex> vertices;
    std::vector<uint16_t> indices;
  };
  struct Draw {
    std::string what;  // "branch", "frond" or "vertices"
    // An identity to compare with a handle's get(), null for vertex lists. It does not keep the
    // mesh alive, so it should be dereferenced only while a tree or handle still owns the mesh.
    const Mesh* mesh;
    // The vertex count of a list; mesh draws store 0 here.
    uint32_t count;
    Matrix4 world;
    uint16_t texture;
    float alpha;
  };

  TreeMeshHandle CreateTreeMesh(const TreeSurfaceVertex* vertices, uint32_t vertexCount, const uint16_t* indices,
                                uint32_t indexCount) override {
    // The shared_ptr<Mesh> converts to the void handle but keeps its typed deleter, so the last
    // release destroys a Mesh properly. The address is unchanged, which is why tests may
    // static_cast get() back to Mesh.
    auto mesh = std::make_shared<Mesh>();
    mesh->vertices.assign(vertices, vertices + vertexCount);
    mesh->indices.assign(indices, indices + indexCount);
    // Counting creations lets a test prove that a step built nothing, by comparing the number
    // before and after it.
    ++meshes;
    return mesh;
  }
  void DrawTreeMesh(const TreeMeshHandle& mesh, const Matrix4& world, uint16_t texture, uint16_t, float alpha,
                    int kind) override {
    // Kind 0 is recorded as a branch and any other kind as a frond; the shadow texture is dropped.
    draws.push_back({kind == 0 ? "branch" : "frond", static_cast<const Mesh*>(mesh.get()), 0, world, texture, alpha});
  }
  void DrawTreeVertices(const TreeSurfaceVertex* vertices, uint32_t count, const Matrix4& world, uint16_t texture,
                        float alpha) override {
    draws.push_back({"vertices", nullptr, count, world, texture, alpha});
    // Each list replaces the one before, so this matches the latest "vertices" entry in draws.
    lastVertices.assign(vertices, vertices + count);
  }

  int meshes = 0;
  std::vector<Draw> draws;
  std::vector<TreeSurfaceVertex> lastVertices;
};

// Gives each test an in-memory pack, a recording scene and a reset kit. The pack callback looks in
// the files map at call time, so a file added in the middle of a test is found by the next load.
class TreeWorld : public ::testing::Test {
 protected:
  TreeWorld()
      : packs([this](const std::string& path, CMappedFileBlock* block) {
          auto it = files.find(path);
          if (it == files.end()) return false;
          // A null block asks just whether the file exists, so there is nothing to attach.
          if (block) block->AttachMemory(static_cast<uint32_t>(it->second.size()), it->second.data());
          return true;
        }) {
  }
  void SetUp() override {
    // Camera, wind and light state are global to the kit and would otherwise carry over from the
    // preceding test.
    ResetTreeKit();
    ResetLightTable();
    CSpeedTreeRT::SetFadeToBillboard(false);
    // Has to be in place before a tree is loaded, since trees build no meshes while the target is
    // null.
    SetTreeSceneTarget(&scene);
    files["trees/oak.spt"] = ToString(BroadleafTree());
    files["trees/pine.spt"] = ToString(ConiferTree());
    files["trees/palm.spt"] = ToString(PalmTree());
  }
  // The scene is a member of the fixture and dies with it, so the global pointer must not outlive
  // the test.
  void TearDown() override { SetTreeSceneTarget(nullptr); }

  // Built from an iterator range, so zero bytes inside a tree file are kept and the length stays
  // exact.
  static std::string ToString(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

  std::map<std::string, std::string> files;
  CTivorPackManager packs;
  RecordingScene scene;
};

TEST(TreeWrapperStatic, FolderOfPath) {
  // The folder runs up to and including the last separator of either kind: "a/b\oak.spt" gives
  // "a/b\". A separator that is the very first character counts as no folder, so "/oak.spt" gives
  // an empty string.
  const std::pair<std::string, std::string> cases[] = {
      {"oak.spt", ""},          {"/oak.spt", ""},
      {"d:/game data/tree/oak.spt", "d:/game data/tree/"},
      {"a\\b/c\\oak.spt", "a\\b/c\\"},
      {"a/b\\oak.spt", "a/b\\"},
  };
  for (const auto& [path, folder] : cases) EXPECT_EQ(CSpeedTreeWrapper::GetFolderOfPath(path), folder) << path;
}

TEST_F(TreeWorld, MeshesFromStripsDropDegenerateTrianglesAndAlternateWinding) {
  CSpeedTreeWrapper tree;
  const std::vector<uint8_t> bytes = BroadleafTree();
  ASSERT_TRUE(tree.LoadTree("trees/oak.spt", bytes.data(), static_cast<uint32_t>(bytes.size())));
  const CSpeedTreeRT& engine = *tree.GetSpeedTree();
  // One handle per branch level, so a level number can index the mesh list directly.
  ASSERT_EQ(tree.GetBranchMeshes().size(), engine.GetBranchLodCount());
  ASSERT_TRUE(tree.GetBranchMeshes()[0]);
  const auto& mesh = *static_cast<const RecordingScene::Mesh*>(tree.GetBranchMeshes()[0].get());
  const CIndexedGeometry& branches = engine.Records().m_cBranchGeometry;
  ASSERT_EQ(mesh.vertices.size(), static_cast<size_t>(branches.VertexCount()));
  // Positions are packed three floats to a vertex, so element 9 is the x of vertex 3.
  EXPECT_EQ(mesh.vertices[3].x, branches.m_vPositions[9]);
  // The kit's colour (red in the lowest byte) reaches the scene as ARGB.
  const uint32_t kit = branches.m_vColours[3];
  // Alpha and green stay while red and blue change places: 0x80112233 keeps 0x80002200, moves 0x33
  // up and 0x11 down, and becomes 0x80332211.
  EXPECT_EQ(mesh.vertices[3].color,
            (kit & 0xFF00FF00u) | ((kit & 0xFFu) << 16) | ((kit >> 16) & 0xFFu));

  // The expected list from the strips of level 0.
  std::vector<uint16_t> expected;
  // Each index from the third on closes a triangle with the two before it. Neighbouring triangles
  // in a strip have opposite winding, so odd k swaps the first two corners to make all of them
  // face the same way.
  for (const auto& strip : *branches.GetLodStrips(0))
    for (size_t k = 2; k < strip.size(); ++k) {
      const uint16_t a = strip[k - 2], b = strip[k - 1], c = strip[k];
      // A skipped triangle still advances k, so the winding after a joint follows the position in
      // the strip and not the number of triangles kept.
      if (a == b || b == c || a == c) continue;
      if (k % 2 == 0) expected.insert(expected.end(), {a, b, c});
      else expected.insert(expected.end(), {b, a, c});
    }
  EXPECT_EQ(mesh.indices, expected);
  EXPECT_EQ(mesh.indices.size() % 3, 0u);
}

TEST_F(TreeWorld, HandMadeStripsBecomeTriangles) {
  // Four vertices; the strip repeats one index (a joint) and names one past the end.
  const float positions[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
  const float tex[8] = {0, 0, 1, 0, 0, 1, 1, 1};
  // Step by step: k = 4 gives (2, 3, 3) and k = 5 gives (3, 3, 9), both dropped for the repeated
  // 3. Only k = 6, (3, 9, 1), has three different indices, so it alone exercises the check against
  // the four vertices.
  const uint16_t strip[] = {0, 1, 2, 3, 3, 9, 1};
  const uint16_t* strips[] = {strip};
  const uint16_t lengths[] = {7};
  // As the kit packs them: red in the lowest byte. Pure red, green, blue and a half-transparent grey.
  const uint32_t colours[] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0x80404040u};
  CSpeedTreeRT::SIndexedBlock block;
  block.m_usVertexCount = 4;
  block.m_pCoords = positions;
  block.m_pColors = colours;
  block.m_pTexCoords0 = tex;
  block.m_usNumStrips = 1;
  block.m_pStrips = strips;
  block.m_pStripLengths = lengths;

  TreeMeshHandle handle = CSpeedTreeWrapper::BuildIndexedMesh(block);
  ASSERT_TRUE(handle);
  const auto& mesh = *static_cast<const RecordingScene::Mesh*>(handle.get());
  // k = 2 gives (0, 1, 2), k = 3 the swapped (2, 1, 3); the later triangles repeat an index or pass the end.
  EXPECT_EQ(mesh.indices, (std::vector<uint16_t>{0, 1, 2, 2, 1, 3}));
  // The scene target takes ARGB: red stays red, blue stays blue.
  EXPECT_EQ(mesh.vertices[0].color, 0xFFFF0000u);
  EXPECT_EQ(mesh.vertices[1].color, 0xFF00FF00u);
  EXPECT_EQ(mesh.vertices[2].color, 0xFF0000FFu);
  EXPECT_EQ(mesh.vertices[3].color, 0x80404040u);
  // Colours are optional: without them the vertices come out opaque white. The earlier mesh is
  // still held by handle, so the checks on it below stay valid.
  block.m_pColors = nullptr;
  // The temporary handle lives until the end of the full expression, long enough for the
  // comparison to read the vertex.
  EXPECT_EQ(static_cast<const RecordingScene::Mesh*>(CSpeedTreeWrapper::BuildIndexedMesh(block).get())->vertices[1].color,
            0xFFFFFFFFu);
  block.m_pColors = colours;
  // The block supplies just one set of coordinates, so u1 stays 0, while u0 of vertex 3 comes from
  // tex[6], which is 1.
  EXPECT_EQ(mesh.vertices[3].u1, 0.0f);
  EXPECT_EQ(mesh.vertices[3].u0, 1.0f);

  // No texture coordinates, or no strips: no mesh.
  for (int missing = 0; missing < 2; ++missing) {
    // A fresh copy each round, so the pointer cleared in the first round is present again in the
    // second.
    CSpeedTreeRT::SIndexedBlock partial = block;
    if (missing == 0) partial.m_pTexCoords0 = nullptr;
    else partial.m_pStrips = nullptr;
    const int before = scene.meshes;
    EXPECT_FALSE(CSpeedTreeWrapper::BuildIndexedMesh(partial));
    // The unchanged count shows that the block was refused before the scene target was called, not
    // that the target returned an empty handle.
    EXPECT_EQ(scene.meshes, before);
  }
}

TEST_F(TreeWorld, DrawPassesAndInstancesShareMeshes) {
  CSpeedTreeWrapper main;
  const std::vector<uint8_t> bytes = BroadleafTree();
  ASSERT_TRUE(main.LoadTree("trees/oak.spt", bytes.data(), static_cast<uint32_t>(bytes.size())));
  // Taken after the main tree has loaded, so any later rise would come from the instance.
  const int meshes = scene.meshes;
  CSpeedTreeWrapper* instance = main.MakeInstance();
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(scene.meshes, meshes) << "an instance builds no meshes";
  EXPECT_TRUE(instance->IsInstance());
  EXPECT_EQ(instance->GetInstanceOf(), &main);
  uint32_t count = 0;
  EXPECT_EQ(main.GetInstances(count)[0], instance);
  EXPECT_EQ(count, 1u);
  instance->SetPosition(100, 200, 5);
  EXPECT_EQ(instance->GetMemberAddress()[1], 200.0f);
  // SetPosition has to reach the engine instance as well as the wrapper, because level of detail
  // is worked out by the engine from its own position.
  EXPECT_EQ(instance->GetSpeedTree()->GetPosition()[0], 100.0f);

  // Near: branch mesh level 0, leaves, no billboard.
  const float eye[3] = {100, 100, 5}, look[3] = {0, 1, 0};
  // The camera is shared by all engine trees and must be set before UpdateLod, whose result
  // DrawTree then uses. Here the eye is 100 units from the tree along y.
  CSpeedTreeRT::SetCamera(eye, look);
  instance->UpdateLod();
  instance->DrawTree(CSpeedTreeWrapper::DRAW_NORMAL);
  ASSERT_FALSE(scene.draws.empty());
  EXPECT_EQ(scene.draws[0].what, "branch");
  // Comparing addresses proves the instance draws the main tree's own mesh and not an equal copy.
  EXPECT_EQ(scene.draws[0].mesh, main.GetBranchMeshes()[0].get());
  EXPECT_EQ(scene.draws[0].texture, kInvalidTreeTexture);
  EXPECT_FLOAT_EQ(scene.draws[0].alpha, 84.0f / 255.0f);
  // Row 3 of the world matrix holds the translation, so the shared mesh is moved to the instance's
  // place at draw time.
  EXPECT_EQ(scene.draws[0].world.m[3][0], 100.0f);
  EXPECT_EQ(scene.draws[0].world.m[3][2], 5.0f);
  ASSERT_EQ(scene.draws.back().what, "vertices");
  // Two triangles of three vertices make up each card.
  EXPECT_EQ(scene.draws.back().count % 6, 0u);
  EXPECT_GT(scene.draws.back().count, 0u);
  // Each card: corners 0, 1, 2 and 0, 2, 3, at the card position plus the corner offset.
  const auto& geometry = main.GetSpeedTree()->Records().m_cLeafGeometry.m_vTables[0];
  const float* corners = geometry.m_vCorners[0];
  // Corners take four floats each. List vertex 2 is corner 2, whose x is at 2 * 4 = 8; list vertex
  // 5 is corner 3, whose z is at 3 * 4 + 2 = 14.
  EXPECT_FLOAT_EQ(scene.lastVertices[2].x, geometry.m_vPositions[0] + corners[8]);
  EXPECT_FLOAT_EQ(scene.lastVertices[5].z, geometry.m_vPositions[2] + corners[14]);

  // Far: only billboards in the normal pass, nothing but leaves and meshes in the shadow pass.
  const float far[3] = {100, 100000, 5};
  // Moving the camera changes nothing by itself; the level drops to 0 at the UpdateLod that
  // follows.
  CSpeedTreeRT::SetCamera(far, look);
  instance->UpdateLod();
  EXPECT_EQ(instance->GetSpeedTree()->GetLodLevel(), 0.0f);
  scene.draws.clear();
  instance->DrawTree(CSpeedTreeWrapper::DRAW_NORMAL);
  ASSERT_EQ(scene.draws.size(), 2u);  // two billboard images blended
  for (const auto& draw : scene.draws) EXPECT_EQ(draw.count, 6u);
  scene.draws.clear();
  // At level 0 the meshes and leaves are gone and the shadow pass leaves out billboards, so
  // nothing remains to draw.
  instance->DrawTree(CSpeedTreeWrapper::DRAW_SHADOW);
  EXPECT_TRUE(scene.draws.empty());

  main.DeleteInstance(instance);
  // With no instances left the list is reported as a null pointer with count 0, so callers must
  // check the count before indexing.
  EXPECT_EQ(main.GetInstances(count), nullptr);
  EXPECT_EQ(count, 0u);
}

TEST_F(TreeWorld, CollisionShapesAndBounds) {
  CSpeedTreeWrapper main;
  const std::vector<uint8_t> bytes = BroadleafTree();
  ASSERT_TRUE(main.LoadTree("trees/oak.spt", bytes.data(), static_cast<uint32_t>(bytes.size())));
  CSpeedTreeWrapper* instance = main.MakeInstance();
  instance->SetPosition(1000, 0, 0);
  // The null record list does not matter here: the shapes are taken from the tree itself.
  instance->UpdateCollisionData(nullptr);
  // A sphere and a cylinder; the box makes no shape.
  EXPECT_EQ(instance->GetCollisionInstanceCount(), 2u);

  Vector3 centre;
  float radius = 0;
  instance->GetBoundingSphere(centre, radius);
  const float* box = main.GetBox();
  EXPECT_FLOAT_EQ(centre.x, 1000.0f);
  // The centre sits at half the box's height above the tree's position, which has z = 0 here.
  EXPECT_FLOAT_EQ(centre.z, (box[5] - box[2]) / 2.0f);
  const float dx = box[3] - box[0], dy = box[4] - box[1], dz = box[5] - box[2];
  // The radius is 0.45 of the box diagonal, slightly less than the half that would reach the
  // corners. A box of 10 x 10 x 20 has a diagonal of about 24.49 and so a radius of about 11.02.
  EXPECT_NEAR(radius, 0.45f * std::sqrt(dx * dx + dy * dy + dz * dz), 1e-3f);
  EXPECT_EQ(instance->GetType(), CGraphicObjectInstance::TYPE_TREE);
  float height = 0;
  // Trees offer no height to stand on, so the query fails even right at the tree's position.
  EXPECT_FALSE(instance->GetObjectHeight(1000, 0, &height));
  main.DeleteInstance(instance);
}

TEST_F(TreeWorld, FailedLoadsAreLoggedAndLeaveNothing) {
  // Malformed pack bytes fail with the reader's error, even when a good tree file sits on the local disk
  // under the same path: pack data never falls back to the disk.
  const std::string onDisk = testing::TempDir() + "pack_path_tree.spt";
  // This file has to be valid: if the loader did fall back to the disk, the load below would
  // succeed and the test would notice.
  const std::vector<uint8_t> good = WriteSptTree(ConiferTreeText());
  {
    std::FILE* file = std::fopen(onDisk.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(good.data(), 1, good.size(), file), good.size());
    std::fclose(file);
  }
  // GoogleTest allows one stderr capture at a time, so each start must be matched by a
  // GetCapturedStderr before the next.
  testing::internal::CaptureStderr();
  CSpeedTreeWrapper broken;
  const std::vector<uint8_t> bytes = {1, 2, 3, 4};
  EXPECT_FALSE(broken.LoadTree(onDisk.c_str(), bytes.data(), 4));
  const std::string log = testing::internal::GetCapturedStderr();
  // The match stops at the opening bracket, leaving the reader's own wording free to change.
  EXPECT_NE(log.find("SpeedTreeRT Error: " + onDisk + ": CSpeedTreeRT::LoadTree - failed ["),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("failed to load file"), std::string::npos) << log;
  // Without pack bytes the path is read from the disk.
  testing::internal::CaptureStderr();
  CSpeedTreeWrapper fromDisk;
  EXPECT_TRUE(fromDisk.LoadTree(onDisk.c_str(), nullptr, 0));
  // The text is discarded; the call is needed to end the capture before the next one starts.
  testing::internal::GetCapturedStderr();
  std::remove(onDisk.c_str());

  // A tree without a branch texture name still loads.
  SptTreeText text = ConiferTreeText();
  text.m_strBranchTexture.clear();
  const std::vector<uint8_t> bare = WriteSptTree(text);
  testing::internal::CaptureStderr();
  CSpeedTreeWrapper tree;
  EXPECT_TRUE(tree.LoadTree("trees/bare.spt", bare.data(), static_cast<uint32_t>(bare.size())));
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "SpeedTreeWrapper::LoadTree: missing branch texture name for trees/bare.spt"),
            std::string::npos);
}

TEST_F(TreeWorld, MainTreeDestroyedBeforeItsInstance) {
  // Allocated on the heap so that the test can destroy the main tree first, the reverse of the
  // usual order.
  auto* main = new CSpeedTreeWrapper;
  const std::vector<uint8_t> bytes = PalmTree();
  ASSERT_TRUE(main->LoadTree("palm.spt", bytes.data(), static_cast<uint32_t>(bytes.size())));
  CSpeedTreeWrapper* instance = main->MakeInstance();
  delete main;
  scene.draws.clear();
  instance->UpdateLod();
  instance->DrawTree(CSpeedTreeWrapper::DRAW_NORMAL);  // draws nothing and reads nothing freed
  EXPECT_TRUE(scene.draws.empty());
  // The geometry can still be read through the instance's engine tree, so it does not depend on
  // the main wrapper staying alive.
  EXPECT_GT(instance->GetSpeedTree()->Records().m_cBranchGeometry.VertexCount(), 0);
  // The main tree that would normally take the instance back through DeleteInstance is gone, so
  // the test deletes it directly.
  delete instance;
}

// --- forest ---------------------------------------------------------------------------------------------------

TEST_F(TreeWorld, KeysLoadOnceAndFailuresAreRetried) {
  CSpeedTreeForest forest;
  CSpeedTreeWrapper* a = forest.AddTreeInstance(0, 0, 0, 7, "trees/oak.spt");
  ASSERT_NE(a, nullptr);
  const int meshes = scene.meshes;
  // The same key with another file reuses the first type.
  CSpeedTreeWrapper* b = forest.AddTreeInstance(10, 0, 0, 7, "trees/pine.spt");
  ASSERT_NE(b, nullptr);
  // No new mesh means pine.spt was not loaded at all: the key alone selects the type, and the path
  // matters only while the key is unknown.
  EXPECT_EQ(scene.meshes, meshes);
  EXPECT_EQ(a->GetInstanceOf(), b->GetInstanceOf());
  EXPECT_EQ(forest.GetTreeMap().size(), 1u);
  EXPECT_EQ(b->GetPosition().x, 10.0f);

  EXPECT_EQ(forest.AddTreeInstance(0, 0, 0, 3, "trees/missing.spt"), nullptr);
  // A failed load must leave no entry under key 3, otherwise the retry below would find the key
  // and not read the file again.
  EXPECT_EQ(forest.GetTreeMap().size(), 1u);
  files["trees/missing.spt"] = ToString(PalmTree());
  EXPECT_NE(forest.AddTreeInstance(0, 0, 0, 3, "trees/missing.spt"), nullptr);
  // The map is ordered by key, so 3 comes first although it was added after 7.
  EXPECT_EQ(forest.GetTreeMap().begin()->first, 3u);

  // Null is accepted and ignored.
  forest.RemoveTreeInstance(nullptr);
  forest.RemoveTreeInstance(a);
  uint32_t count = 0;
  forest.GetTreeMap().at(7)->GetInstances(count);
  EXPECT_EQ(count, 1u);
  // A type stays loaded after its last instance goes.
  forest.RemoveTreeInstance(b);
  EXPECT_EQ(forest.GetTreeMap().size(), 2u);
  forest.RemoveAllTrees();
  EXPECT_TRUE(forest.GetTreeMap().empty());
}

TEST_F(TreeWorld, WindClockLightAndShadowCamera) {
  CSpeedTreeForestBgfx forest;
  EXPECT_EQ(CSpeedTreeForestBgfx::InstancePtr(), &forest);
  // The first call just sets the starting point, so the wind clock stays at 0; the second adds the
  // difference, 14.0 - 12.5 = 1.5.
  forest.AdvanceWindTime(12.5f);
  EXPECT_EQ(TreeKit().m_fWindTime, 0.0f);
  forest.AdvanceWindTime(14.0f);
  EXPECT_EQ(TreeKit().m_fWindTime, 1.5f);

  // Starts from a count other than four, so the size checked below must come from SetupKitLight.
  CSpeedTreeRT::SetNumWindMatrices(2);
  forest.SetupKitLight();
  EXPECT_EQ(TreeKit().m_vWindMatrices.size(), 4u);
  const STreeLight& light = GetLightTableEntry(0);
  EXPECT_TRUE(light.m_bEnabled);
  EXPECT_EQ(light.m_afValues[0], -0.707f);
  EXPECT_EQ(light.m_afValues[6], 0.5f);
  EXPECT_EQ(light.m_afValues[12], 0.0f);
  EXPECT_EQ(light.m_afValues[13], 1.0f);

  // A light at (10, 20, 30) looking along -z: the view moves the eye to the origin.
  Matrix4 view = Matrix4Identity();
  // With no rotation the translation row is the negated eye position, so the eye is recovered by
  // changing the signs back.
  view.m[3][0] = -10, view.m[3][1] = -20, view.m[3][2] = -30;
  forest.UseShadowCamera(view);
  EXPECT_FLOAT_EQ(TreeKit().m_afCameraPos[0], 10.0f);
  EXPECT_FLOAT_EQ(TreeKit().m_afCameraPos[2], 30.0f);
  EXPECT_EQ(TreeKit().m_afCameraDir[2], -1.0f);
}

// Adds what a whole forest pass needs: device state, a current camera, a perspective and a culling
// manager. The forest is created with the fixture, before SetUp runs, but trees are added only in
// the test bodies, when the manager exists.
class ForestPass : public TreeWorld {
 protected:
  void SetUp() override {
    TreeWorld::SetUp();
    // 320 x 240 has the same 4:3 shape as the perspective set below. A fatal failure here makes
    // GoogleTest skip the test body but still run TearDown, where resetting an empty pointer does
    // no harm.
    ASSERT_TRUE(CGraphicBase::SetupDeviceState(320, 240));
    CCameraManager::Instance().SetCurrentCamera(CCameraManager::DEFAULT_CAMERA);
    CGraphicBase::SetPerspective(40.0f, 4.0f / 3.0f, 10.0f, 20000.0f);
    culling = std::make_unique<CCullingManager>();
  }
  void TearDown() override {
    // The forest goes first, so its trees are destroyed while the culling manager still exists.
    forest.reset();
    culling.reset();
    TreeWorld::TearDown();
  }
  std::unique_ptr<CCullingManager> culling;
  std::unique_ptr<CSpeedTreeForest> forest = std::make_unique<CSpeedTreeForest>();
};

TEST_F(ForestPass, EmptyForestLeavesTheCameraAlone) {
  CGraphicBase::SetEyeCamera(0, -500, 100, 0, 0, 100, 0, 0, 1);
  forest->DrawVisibleTrees(CSpeedTreeForest::DRAW_NORMAL, {});
  // 0.577 is the direction left by the kit reset. This eye looks straight along y, so copying its
  // camera would have made the x part 0.
  EXPECT_EQ(TreeKit().m_afCameraDir[0], 0.577f);
  EXPECT_TRUE(scene.draws.empty());
}

TEST_F(ForestPass, CullingHiddenListAndDrawOrder) {
  // Two types, keys given out of order; three trees ahead of the camera and one behind it.
  CSpeedTreeWrapper* pine = forest->AddTreeInstance(0, 800, 0, 20, "trees/pine.spt");
  CSpeedTreeWrapper* oakA = forest->AddTreeInstance(-100, 1000, 0, 10, "trees/oak.spt");
  CSpeedTreeWrapper* oakB = forest->AddTreeInstance(100, 1000, 0, 10, "trees/oak.spt");
  CSpeedTreeWrapper* behind = forest->AddTreeInstance(0, -3000, 0, 10, "trees/oak.spt");
  ASSERT_TRUE(pine && oakA && oakB && behind);
  culling->ProcessPending();
  culling->ProcessPending();
  // The eye at y = 500 looks along +y: the pine is 300 units ahead, the oaks 500 ahead and 100 to
  // either side, and the last oak 3500 behind.
  CGraphicBase::SetEyeCamera(0, 500, 50, 0, 800, 50, 0, 0, 1);
  culling->ResetVisibility();
  culling->CullVisibleObjects();
  EXPECT_TRUE(pine->IsShowing());
  EXPECT_TRUE(oakA->IsShowing());
  EXPECT_FALSE(behind->IsShowing());

  // Reduces the recorded draws to the x of each tree in drawing order. Several draws of one tree
  // collapse into one entry: -100, -100, 100, 0, 0 becomes -100, 100, 0. Only neighbours are
  // merged, so a tree drawn in two separate turns would show up twice. It relies on the visible
  // trees having different x positions.
  auto drawnAt = [&] {
    std::vector<float> xs;
    for (const auto& draw : scene.draws)
      if (draw.what != "vertices" || xs.empty() || xs.back() != draw.world.m[3][0]) xs.push_back(draw.world.m[3][0]);
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    return xs;
  };
  forest->DrawVisibleTrees(CSpeedTreeForest::DRAW_NORMAL, {});
  // Key 10 (oaks, in placement order) before key 20 (pine); the tree behind is not drawn.
  EXPECT_EQ(drawnAt(), (std::vector<float>{-100.0f, 100.0f, 0.0f}));
  // The engine camera follows the game camera: eye and the third column of view x projection.
  EXPECT_FLOAT_EQ(TreeKit().m_afCameraPos[1], 500.0f);
  const Matrix4 m = Matrix4Multiply(CGraphicBase::GetViewMatrix(), CGraphicBase::GetProjectionMatrix());
  EXPECT_FLOAT_EQ(TreeKit().m_afCameraDir[1], m.m[1][2]);

  scene.draws.clear();
  // The second argument lists trees to leave out of this pass; oakA is still marked as showing.
  forest->DrawVisibleTrees(CSpeedTreeForest::DRAW_NORMAL, {oakA});
  EXPECT_EQ(drawnAt(), (std::vector<float>{100.0f, 0.0f}));
  scene.draws.clear();
  forest->DrawVisibleTrees(CSpeedTreeForest::DRAW_SHADOW, {});
  EXPECT_EQ(drawnAt(), (std::vector<float>{-100.0f, 100.0f, 0.0f}));

  // Culling is not run again, so the removed tree has to disappear from the next pass through the
  // forest's own lists.
  forest->RemoveTreeInstance(oakB);
  scene.draws.clear();
  forest->DrawVisibleTrees(CSpeedTreeForest::DRAW_NORMAL, {});
  EXPECT_EQ(drawnAt(), (std::vector<float>{-100.0f, 0.0f}));

  // No current camera: the normal pass draws nothing; the shadow pass keeps its own camera.
  CCameraManager& cameras = CCameraManager::Instance();
  // Making a camera current and then removing it is how the test reaches the state without a
  // current camera.
  cameras.AddCamera(CCameraManager::EVENT_CAMERA);
  cameras.SetCurrentCamera(CCameraManager::EVENT_CAMERA);
  cameras.RemoveCamera(CCameraManager::EVENT_CAMERA);
  ASSERT_EQ(cameras.GetCurrentCamera(), nullptr);
  scene.draws.clear();
  forest->DrawVisibleTrees(CSpeedTreeForest::DRAW_NORMAL, {});
  EXPECT_TRUE(scene.draws.empty());
  forest->DrawVisibleTrees(CSpeedTreeForest::DRAW_SHADOW, {});
  EXPECT_FALSE(scene.draws.empty());
  // The camera manager is a singleton, so the default camera is put back for whatever test runs
  // next.
  cameras.SetCurrentCamera(CCameraManager::DEFAULT_CAMERA);
}

}  // namespace
