// 500 items on the ground, a tenth of them dropped anew every 30 frames: the ground items' per-frame update
// (the falling ones turned and placed, then the mouse picking against every model in turn, the cursor over
// none of them), against the same work in its plainest fast form: the falling items' orientation and
// matrix from the same formulas, and a ray against each item's box taken into the box's own axes. The
// "ratio" counter is the ground items' time over the plain form's. The drops themselves (new items
// announced by the server) happen between frames, untimed, on both sides.
#include <benchmark/benchmark.h>

#include <cmath>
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
#include "bench/Repeated.h"
#include "player/PythonItem.h"
#include "render/GraphicBase.h"
#include "render/Screen.h"
#include "render/tests/ImageFiles.h"
#include "resource/PackPath.h"
#include "resource/ResourceManager.h"

namespace {

constexpr int kItems = 500;
constexpr uint32_t kFrameMSec = 16;
constexpr int kScreenWidth = 1024, kScreenHeight = 768;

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

// One item as a plain record: the drop's parameters copied from the ground item, its box and its matrix.
struct SPlainItem {
  Vector3 rest, axis, centre;
  Vector4 qEnd{0.0f, 0.0f, 0.0f, 1.0f};
  uint32_t start = 0, end = 0;
  bool falling = false;
  Vector3 low, high;
  Matrix4 world = Matrix4Identity();
};

// The plain form of one frame: the falling items placed as the ground items place them, then the first
// item whose box the ray meets (slab test in the box's axes; the matrices turn and move, no scale).
struct SPlainGround {
  std::vector<SPlainItem> items;

  void Place(SPlainItem& item, const Vector4& orientation, const Vector3& offset) {
    item.world = MatrixRotationQuaternion(orientation);
    const Vector3 p = offset + CPythonItem::Rotate(item.centre * -1.0f, orientation);
    item.world.m[3][0] = p.x, item.world.m[3][1] = p.y, item.world.m[3][2] = p.z;
  }
  int Frame(uint32_t now, const Vector3& origin, const Vector3& direction) {
    for (SPlainItem& item : items) {
      if (!item.falling) continue;
      if (now > item.end) {
        Place(item, item.qEnd, item.rest);
        item.falling = false;
        continue;
      }
      const float t = float(now - item.start) / float(item.end - item.start);
      const float angle = ((3.0f * t - 2.0f) * t - 1.0f) * float(item.end - now) * 0.03f;
      const float height = 100.0f - 100.0f * t * (3.0f * t - 2.0f);
      const float s = std::sin(angle * 0.5f), c = std::cos(angle * 0.5f);
      const Vector3 unit = Vector3Normalize(item.axis);
      const Vector4 turn{unit.x * s, unit.y * s, unit.z * s, c};
      Place(item, CPythonItem::QuaternionThen(item.qEnd, turn), item.rest + Vector3{0.0f, 0.0f, height});
    }
    for (size_t i = 0; i < items.size(); ++i)
      if (Hits(items[i], origin, direction)) return int(i);
    return -1;
  }
  static bool Hits(const SPlainItem& item, const Vector3& origin, const Vector3& direction) {
    const Matrix4& m = item.world;
    const Vector3 d = origin - Vector3{m.m[3][0], m.m[3][1], m.m[3][2]};
    float near = -1.0e30f, far = 1.0e30f;
    const float lows[3] = {item.low.x, item.low.y, item.low.z};
    const float highs[3] = {item.high.x, item.high.y, item.high.z};
    for (int k = 0; k < 3; ++k) {
      const Vector3 axis{m.m[k][0], m.m[k][1], m.m[k][2]};
      const float o = Vector3Dot(d, axis), v = Vector3Dot(direction, axis);
      if (v == 0.0f) {
        if (o < lows[k] || o > highs[k]) return false;
        continue;
      }
      float t0 = (lows[k] - o) / v, t1 = (highs[k] - o) / v;
      if (t0 > t1) std::swap(t0, t1);
      near = std::max(near, t0);
      far = std::min(far, t1);
      if (near > far) return false;
    }
    return far >= 0.0f;
  }
};

struct SGround {
  SGround() : items(surroundings) {
    SetModelRenderer(&renderer);
    CResourceManager::Instance().RegisterFactory("gr2", &CGraphicThing::Create);
    const std::vector<uint8_t> bag = model_fixture::PropFile(40.0f);
    files.Add(NormalizePackPathCopy(CItemData::kBagModelFileName), bag);
    CItemData* data = itemTable.MakeItemData(11);
    data->SetDefaultItemData(nullptr, nullptr);  // dropped, it shows the bag
    TItemProtoRecord record{};
    record.dwVnum = 11;
    record.bType = CItemData::ITEM_TYPE_MATERIAL;
    data->SetItemTableData(record);
    // Looking north over the items from the south, the cursor in the screen's top left corner: its ray
    // rises over every item, so each one is tested and none is picked.
    CGraphicBase::SetPerspective(60.0f, float(kScreenWidth) / float(kScreenHeight), 50.0f, 150000.0f);
    CGraphicBase::SetEyeCamera(960.0f, -3500.0f, 800.0f, 960.0f, -760.0f, 0.0f, 0.0f, 0.0f, 1.0f);
    CScreen::SetCursorPosition(0, 0, kScreenWidth, kScreenHeight);
    plain.items.resize(kItems);
    for (int i = 0; i < kItems; ++i) {
      surroundings.now = 1000 + static_cast<uint32_t>(i % 10) * 30;
      Drop(i, i % 10 == 0);
    }
  }
  ~SGround() {
    items.ReleaseAll();
    SetModelRenderer(nullptr);
  }

  // Item i appears (falling or at rest), and its plain record is made from what the ground item chose.
  void Drop(int i, bool falling) {
    const uint32_t vid = static_cast<uint32_t>(i + 1);
    items.CreateItem(vid, 11, float(i % 25) * 80.0f, float(i / 25) * 80.0f, 0.0f, falling);
    const CPythonItem::SGroundItemInstance* record = items.FindGroundItem(vid);
    SPlainItem& item = plain.items[size_t(i)];
    item.rest = record->v3EndPosition;
    item.axis = record->v3RotationAxis;
    item.centre = record->v3Center;
    item.qEnd = record->qEnd;
    item.start = record->dwStartTime;
    item.end = record->dwEndTime;
    item.falling = !record->bAnimEnded;
    record->ThingInstance.GetBoundBox(&item.low, &item.high);
    item.world = record->ThingInstance.GetTransform();
  }
  // Between frames: the clock moves on, and every 30 frames the tenth that fell lands and another tenth
  // is dropped again.
  void NextFrame() {
    surroundings.now += kFrameMSec;
    if (++frame % 30 == 0)
      for (int i = static_cast<int>(frame / 30 % 10); i < kItems; i += 10) Drop(i, true);
  }
  void GroundItemsFrame() { items.Update(0, 0); }
  void PlainFrame() {
    picked = plain.Frame(surroundings.now, CScreen::GetCursorRayOrigin(),
                         CScreen::GetCursorRayDirection());
  }

  model_fixture::CCpuMeshRenderer renderer;
  render_test::CImageFiles files;
  CItemManager itemTable;
  CBenchSurroundings surroundings;
  CPythonItem items;
  SPlainGround plain;
  uint32_t frame = 0;
  int picked = -1;
};

void BM_GroundItems(benchmark::State& state) {
  SGround ground;
  // An item whose model did not load has an empty box, which nothing picks.
  const SPlainItem& first = ground.plain.items[0];
  if (!(first.low.x < first.high.x && first.low.y < first.high.y && first.low.z < first.high.z)) {
    state.SkipWithError("the items' model did not load");
    return;
  }
  RunPreparedFrameRatio(
      state, [&] { ground.NextFrame(); }, "ground_items_ms", [&] { ground.GroundItemsFrame(); }, "plain_ms",
      [&] { ground.PlainFrame(); });
  uint32_t vid = 0;
  if (ground.items.GetPickedItemID(&vid) || ground.picked >= 0)
    state.SkipWithError("the cursor is over an item: not every item was tested");
}

}  // namespace

BENCHMARK(BM_GroundItems)->Unit(benchmark::kMillisecond)->Apply(Repeated<7>);
