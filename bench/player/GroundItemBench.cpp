// 500 items on the ground, a tenth of them still falling at any time: the ground items' per-frame update
// (the falling ones re-placed, then the mouse picking against every model in turn), against the bare ray
// tests of the same models' boxes at the same places. The "ratio" counter is what the ground items cost
// over the ray tests alone; "ground_items_ms" is the frame's cost.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "actor/ItemData.h"
#include "actor/ItemManager.h"
#include "actor/LodController.h"
#include "actor/ModelRenderer.h"
#include "actor/ModelThing.h"
#include "actor/tests/fixture/ModelFixture.h"
#include "bench/FrameRatio.h"
#include "player/PythonItem.h"
#include "render/GraphicCollisionObject.h"
#include "render/Screen.h"
#include "render/tests/ImageFiles.h"
#include "resource/ResourceManager.h"

namespace {

constexpr int kItems = 500;
constexpr uint32_t kFrameMSec = 16;

class CBenchSurroundings : public IGroundItemSurroundings {
 public:
  float GetHeight(float, float) override { return 0.0f; }
  bool GetTerrainNormal(int32_t, int32_t, Vector3*) override { return false; }
  uint32_t RegisterEffect(const char*) override { return 1; }
  uint32_t CreateEffect(uint32_t, const Vector3&, const Vector3&) override { return 1; }
  void DestroyEffectInstance(uint32_t) override {}
  void RegisterItemTextTail(uint32_t, const std::string&, CGraphicObjectInstance*) override {}
  void DeleteItemTextTail(uint32_t) override {}
  void SetItemTextTailOwner(uint32_t, const std::string&) override {}
  uint32_t PickItemTextTail(int32_t, int32_t) override { return CPythonItem::kNoItem; }
  void PlaySound2D(const std::string&) override {}
  void PlaySound3D(const Vector3&, const std::string&) override {}
  uint32_t GetNowMSec() override { return now; }
  void GetCursorPosition(int32_t* x, int32_t* y) override { *x = *y = 0; }
  uint32_t now = 1000;
};

struct SGround {
  SGround() : items(surroundings) {
    SetModelRenderer(&renderer);
    CResourceManager::Instance().RegisterFactory("gr2", &CGraphicThing::Create);
    const std::vector<uint8_t> bag = model_fixture::PropFile(40.0f);
    files.Add(CItemData::kBagModelFileName, bag);
    CItemData* data = itemTable.MakeItemData(11);
    TItemProtoRecord record{};
    record.dwVnum = 11;
    record.bType = CItemData::ITEM_TYPE_MATERIAL;
    data->SetItemTableData(record);
    // The cursor ray passes through the screen's corner, above no item.
    CScreen::SetCursorPosition(0, 0, 1024, 768);
    for (int i = 0; i < kItems; ++i) {
      surroundings.now = 1000 + static_cast<uint32_t>(i % 10) * 30;
      items.CreateItem(static_cast<uint32_t>(i + 1), 11, float(i % 25) * 80.0f, float(i / 25) * 80.0f, 0.0f,
                       i % 10 == 0);
    }
    for (int i = 0; i < kItems; ++i) {
      const CPythonItem::SGroundItemInstance* record = items.FindGroundItem(static_cast<uint32_t>(i + 1));
      Vector3 low, high;
      record->ThingInstance.GetBoundBox(&low, &high);
      boxes.push_back({record->ThingInstance.GetTransform(), low, high});
    }
  }
  ~SGround() {
    items.ReleaseAll();
    SetModelRenderer(nullptr);
  }

  // One frame: the falling tenth restarts its drop so that some items always fall.
  void Frame() {
    surroundings.now += kFrameMSec;
    items.Update(0, 0);
  }
  void BareRayTests() {
    float x = 0, y = 0, t = 0;
    for (const SBox& box : boxes)
      hits += CGraphicCollisionObject::IntersectCursorCube(box.world, box.low.x, box.low.y, box.low.z,
                                                           box.high.x, box.high.y, box.high.z, &x, &y, &t);
  }

  struct SBox {
    Matrix4 world;
    Vector3 low, high;
  };
  model_fixture::CCpuMeshRenderer renderer;
  render_test::CImageFiles files;
  CItemManager itemTable;
  CBenchSurroundings surroundings;
  CPythonItem items;
  std::vector<SBox> boxes;
  uint64_t hits = 0;
};

void BM_GroundItems(benchmark::State& state) {
  SGround ground;
  const CPythonItem::SGroundItemInstance* first = ground.items.FindGroundItem(2);
  if (!first || !first->ThingInstance.GetLODController(0) || !first->ThingInstance.IsPoseUpdated()) {
    state.SkipWithError("the items' model did not load");
    return;
  }
  uint32_t frame = 0;
  RunFrameRatio(
      state, "ground_items_ms",
      [&] {
        // Every 30 frames the tenth that fell lands and another tenth is dropped again.
        if (++frame % 30 == 0) {
          for (int i = static_cast<int>(frame / 30 % 10); i < kItems; i += 10)
            ground.items.CreateItem(static_cast<uint32_t>(i + 1), 11, float(i % 25) * 80.0f,
                                    float(i / 25) * 80.0f, 0.0f, true);
        }
        ground.Frame();
      },
      "bare_ray_tests_ms", [&] { ground.BareRayTests(); });
  benchmark::DoNotOptimize(ground.hits);
}

}  // namespace

BENCHMARK(BM_GroundItems)->Unit(benchmark::kMillisecond);
