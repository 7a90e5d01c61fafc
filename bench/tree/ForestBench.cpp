// One frame of the tree pass over a forest of 5,000 placed trees of 5 types, about a tenth of them in
// view: culling, level-of-detail choice and draw submission to a back end that only counts. The culling
// through the sphere tree is set against testing every tree's sphere against the view planes (the same
// level-of-detail choice and submission follow); "ratio" is the sphere-tree frame time over the
// brute-force one.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "core/MappedFileBlock.h"
#include "render/Camera.h"
#include "render/CullingManager.h"
#include "render/GraphicBase.h"
#include "render/Screen.h"
#include "resource/TivorPackManager.h"
#include "tree/forest/SpeedTreeForest.h"
#include "tree/forest/tests/MemoryFiles.h"
#include "tree/tests/SampleTrees.h"

namespace {

// Runs the same forest frame twice per iteration, first culled by the manager and then by a plane
// test over the trees, and draws after each cull so that the draw works from that cull's result.
// Forest sets up the camera, manager and trees once; nothing moves afterwards, so both halves see
// the same view. Draws end in CountingScene, which is installed as the global target for the
// forest's lifetime. Only the sphere-tree half becomes the reported iteration time; the other half
// feeds the counters.
class CountingScene : public ITreeSceneTarget {
 public:
  // Every call returns a fresh non-null handle; the geometry itself is not kept.
  TreeMeshHandle CreateTreeMesh(const TreeSurfaceVertex*, uint32_t, const uint16_t*, uint32_t) override {
    return std::make_shared<int>(0);
  }
  // Mesh draws do not add to vertices, so vertices/frame covers only DrawTreeVertices.
  void DrawTreeMesh(const TreeMeshHandle&, const Matrix4&, uint16_t, uint16_t, float, int) override { ++meshDraws; }
  void DrawTreeVertices(const TreeSurfaceVertex*, uint32_t count, const Matrix4&, uint16_t, float) override {
    vertices += count;
  }
  uint64_t meshDraws = 0;
  uint64_t vertices = 0;
};

std::string Bytes(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

struct Forest {
  Forest()
      : packs(MemoryFiles(files)) {
    SetTreeSceneTarget(&scene);
    CGraphicBase::SetupDeviceState(1024, 768);
    CCameraManager::Instance().SetCurrentCamera(CCameraManager::DEFAULT_CAMERA);
    CGraphicBase::SetPerspective(30.0f, 4.0f / 3.0f, 10.0f, 6000.0f);
    culling = std::make_unique<CCullingManager>();
    forest = std::make_unique<CSpeedTreeForest>();
    forest->SetupKitLight();

    SptTreeText small = ConiferTreeText();
    small.m_fSize *= 0.6f;
    SptTreeText tall = BroadleafTreeText();
    tall.m_fSize *= 1.4f;
    const std::string names[5] = {"oak", "pine", "palm", "smallpine", "talloak"};
    const std::vector<uint8_t> bytes[5] = {BroadleafTree(), ConiferTree(), PalmTree(), WriteSptTree(small),
                                           WriteSptTree(tall)};
    // The files must be in the map before AddTreeInstance asks for them by name.
    for (int i = 0; i < 5; ++i) files["trees/" + names[i] + ".spt"] = Bytes(bytes[i]);
    // A 100 x 50 grid 200 units apart; the camera at one edge looks across about a tenth of it.
    for (int i = 0; i < 5000; ++i) {
      // The types cycle 0, 2, 4, 1, 3, which gives 1,000 trees of each; the id passed on is one
      // higher, 1 to 5.
      const int type = (i * 7) % 5;
      // x runs from -10,000 to 9,800 and y from 0 to 9,800: tree 250 stands at (0, 400).
      const float x = static_cast<float>(i % 100) * 200.0f - 10000.0f;
      const float y = static_cast<float>(i / 100) * 200.0f;
      trees.push_back(forest->AddTreeInstance(x, y, 0.0f, static_cast<uint32_t>(type + 1),
                                              ("trees/" + names[type] + ".spt").c_str()));
    }
    culling->ProcessPending();
    culling->ProcessPending();
    CGraphicBase::SetEyeCamera(0, -300, 400, 0, 2000, 0, 0, 0, 1);
  }
  ~Forest() {
    // The forest goes before the manager, and the target is cleared last, while scene is still
    // alive as a member.
    forest.reset();
    culling.reset();
    SetTreeSceneTarget(nullptr);
  }

  void CullBySphereTree() { culling->CullVisibleObjects(); }
  void CullByPlanes() {
    CGraphicBase::UpdateViewMatrix();
    CScreen::BuildViewFrustum();
    const ViewVolume& volume = CGraphicBase::GetViewVolume();
    for (CSpeedTreeWrapper* tree : trees) {
      Vector3 c;
      float r = 0.0f;
      tree->GetBoundingSphere(c, r);
      bool inside = true;
      for (int i = 0; i < ViewVolume::PLANE_COUNT && inside; ++i) {
        const Vector4& p = volume.GetPlane(i);
        // A centre may lie almost its radius behind a plane: with r = 50, a signed distance of -30
        // passes and -60 fails, which also ends the loop.
        inside = p.x * c.x + p.y * c.y + p.z * c.z + p.w > -r;
      }
      if (inside) tree->Show();
      else tree->Hide();
    }
  }
  void Draw() { forest->DrawVisibleTrees(CSpeedTreeForest::DRAW_NORMAL, {}); }

  // Declared before packs, since members are built in declaration order and the constructor passes
  // files to MemoryFiles.
  std::map<std::string, std::string> files;
  CTivorPackManager packs;
  CountingScene scene;
  std::unique_ptr<CCullingManager> culling;
  std::unique_ptr<CSpeedTreeForest> forest;
  std::vector<CSpeedTreeWrapper*> trees;
};

void BM_ForestFrame(benchmark::State& state) {
  Forest forest;
  using Clock = std::chrono::steady_clock;
  double treeSeconds = 0.0, planeSeconds = 0.0;
  size_t shown = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    forest.CullBySphereTree();
    forest.Draw();
    const auto t1 = Clock::now();
    forest.CullByPlanes();
    forest.Draw();
    const auto t2 = Clock::now();
    const double tree = std::chrono::duration<double>(t1 - t0).count();
    treeSeconds += tree;
    planeSeconds += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(tree);
  }
  // The last cull was CullByPlanes, so this counts the plane test's result.
  for (CSpeedTreeWrapper* tree : forest.trees) shown += tree->IsShowing() ? 1 : 0;
  state.counters["shown"] = static_cast<double>(shown);
  // Each iteration draws twice, hence the 2.
  state.counters["vertices/frame"] =
      static_cast<double>(forest.scene.vertices) / static_cast<double>(2 * state.iterations());
  state.counters["brute_ms"] = 1000.0 * planeSeconds / static_cast<double>(state.iterations());
  state.counters["ratio"] = planeSeconds > 0.0 ? treeSeconds / planeSeconds : 0.0;
}

}  // namespace

BENCHMARK(BM_ForestFrame)->UseManualTime()->Unit(benchmark::kMillisecond);
