// A frame of the text tails with 200 item names dropped on one spot and 200 character names in a crowd:
// distances, the shown sets, projection and the arrangement that stacks the item names, against the same
// frame done the plainest way over a flat list of the same tails: each tail's distance, the shown ones
// picked by the same rules, projected, the item names each pushed below the first earlier one it overlaps
// by comparing it with every earlier one, and the same lines placed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "actor/ModelRenderer.h"
#include "actor/RaceData.h"
#include "actor/RaceDefinition.h"
#include "actor/RaceManager.h"
#include "actor/RaceMotionData.h"
#include "actor/tests/fixture/ModelFixture.h"
#include "actor/tests/fixture/SampleActor.h"
#include "bench/FrameRatio.h"
#include "bench/Repeated.h"
#include "character/PythonCharacterManager.h"
#include "character/PythonTextTail.h"
#include "character/tests/TextTailTestSupport.h"
#include "core/GroupTextParser.h"
#include "core/TextFileLoader.h"
#include "effect/EffectData.h"
#include "effect/EffectInstance.h"
#include "effect/EffectManager.h"
#include "effect/EffectServices.h"
#include "effect/GameEventManager.h"
#include "resource/ResourceManager.h"
#include "resource/TivorPackManager.h"

namespace {

// Builds one scene of characters and items, then times two ways of running a text tail frame over
// it. STails owns the scene and the real tail manager, while SPlainTails copies out pointers to
// the same tails and redoes the selection, projection and stacking by brute force. Both place the
// same text lines, so the scene must stay unchanged between them. The benchmark compares how many
// tails each side showed before it reports a result.
constexpr uint32_t kCharacters = 200;
constexpr uint32_t kItems = 200;

// Time stands still at a fixed step, so the clock makes no frame differ from another.
class CBenchEffectClock : public IEffectClock {
 public:
  uint32_t GetCurrentMSec() override { return 1000; }
  float GetClampedDeltaSec() override { return 1.0f / 60.0f; }
};

// The constructor returns early on a failure and leaves ready false, so callers must check it
// before using the scene. The destructor still runs in that case.
struct STails {
  STails()
      : race(false),
        packs([this](const std::string& path, CMappedFileBlock* block) { return race.Serve(path, block); }),
        tails(services) {
    SetModelRenderer(&renderer);
    SetEffectClock(&effectClock);
    if (!race.Create()) return;
    manager = std::make_unique<CPythonCharacterManager>(1u, CPythonCharacterManager::SkinStep{});
    for (uint32_t vid = 1; vid <= kCharacters; ++vid) {
      CInstanceBase::SCreateData data;
      data.vid = vid;
      data.type = vid == 1 ? CInstanceBase::TYPE_PC : CInstanceBase::TYPE_ENEMY;
      data.race = model_fixture::CSampleRace::kRace;
      // A grid 20 columns wide with a spacing of 100: vid 45 stands at x 500, y 200.
      data.x = int32_t(vid % 20) * 100;
      data.y = int32_t(vid / 20) * 100;
      data.name = "Wanderer " + std::to_string(vid);
      data.isMain = vid == 1;
      if (!manager->CreateInstance(data)) return;
    }
    for (uint32_t id = 1; id <= kItems; ++id) {
      // Every owner stands on the same point, which makes all the item names collide. Holding them
      // by unique_ptr keeps the addresses given to the tails valid while the vector grows.
      owners.push_back(std::make_unique<character_test::CTailOwner>(500.0f, 300.0f));
      tails.RegisterItemTextTail(id, "Potion of the hills", owners.back().get());
    }
    // Only the item tails are registered here; the character tails have to come from creating the
    // instances. Anything but 400 in total leaves the scene unready.
    ready = tails.GetMadeTailCount() == kCharacters + kItems;
  }
  // The tails go first because they point at the owners and characters, then the instances, then
  // the shared data and pools. The global clock and renderer are unset last, before the members
  // they point to are destroyed.
  ~STails() {
    tails.DeleteAllTextTail();
    manager.reset();
    race.Destroy();
    races.Destroy();
    effects.Destroy();
    CRaceData::ClearPools();
    CRaceMotionData::ClearPool();
    NRaceData::ClearPools();
    CEffectInstance::ClearPool();
    CEffectData::ClearPool();
    CTextFileLoader::DestroyCache();
    SetEffectClock(nullptr);
    SetModelRenderer(nullptr);
  }

  model_fixture::CSampleRace race;
  CTivorPackManager packs;
  CResourceManager resources;
  CRaceManager races;
  CEffectManager effects;
  CGameEventManager gameEvents;
  model_fixture::CCpuMeshRenderer renderer;
  CBenchEffectClock effectClock;
  std::unique_ptr<CPythonCharacterManager> manager;
  // Declared before tails, which is constructed with it.
  character_test::CFixedTailServices services;
  CPythonTextTail tails;
  std::vector<std::unique_ptr<character_test::CTailOwner>> owners;
  bool ready = false;
};

// The plain frame: the tails as a flat list read once from the tail manager, walked in full each frame.
struct SPlainTails {
  using STextTail = CPythonTextTail::STextTail;
  struct SRect {
    float x0, y0, x1, y1;
  };

  // Tails that cannot be found are left out. The record vectors must not grow afterwards, since
  // the shown lists point into them.
  explicit SPlainTails(STails& t) : t(t) {
    for (uint32_t vid = 1; vid <= kCharacters; ++vid)
      if (const STextTail* tail = t.tails.FindCharacterTail(vid)) characters.push_back(Record(tail, vid));
    for (uint32_t id = 1; id <= kItems; ++id)
      if (const STextTail* tail = t.tails.FindItemTail(id)) items.push_back(Record(tail, id));
  }
  struct SRecord {
    STextTail* tail;  // the lines it places and what it reads of its owner
    uint32_t id;
    float x = 0, y = 0, z = 0, distance = 0;
  };
  static SRecord Record(const STextTail* tail, uint32_t id) { return {const_cast<STextTail*>(tail), id}; }

  static Vector3 OwnerPosition(const STextTail& tail) {
    return tail.pActor ? tail.pActor->GetPosition() : tail.pOwner->GetPosition();
  }
  // Alpha is always full, whatever the colour's w holds. Channels are clamped and rounded: 0.5
  // becomes 128.
  static uint32_t Pack(const Vector4& c) {
    auto channel = [](float v) { return uint32_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return channel(1.0f) << 24 | channel(c.x) << 16 | channel(c.y) << 8 | channel(c.z);
  }

  // Needs the distance already set for this frame, because it decides the depth. Flooring puts the
  // text on whole pixels.
  void Project(SRecord& r) {
    Vector3 position = OwnerPosition(*r.tail);
    position.z += r.tail->fHeight;
    float x = 0, y = 0, z = 0;
    t.services.ProjectPosition(position, &x, &y, &z);
    r.x = std::floor(x);
    r.y = std::floor(y);
    r.z = r.distance < CPythonTextTail::kFlatDepthDistance ? 0.0f : 10.0f - t.services.GetInterfaceDepth() * z;
  }

  size_t Frame() {
    const Vector3 p = t.manager->GetMainInstancePtr()->GetPixelPosition();
    shownCharacters.clear();
    shownItems.clear();
    for (SRecord& r : characters) {
      const Vector3 o = OwnerPosition(*r.tail);
      // The owner's y has the opposite sign to the pixel position's, so it is negated first: an
      // owner at y -300 is level with a main character at 300.
      r.distance = std::sqrt((o.x - p.x) * (o.x - p.x) + (-o.y - p.y) * (-o.y - p.y));
      if (r.distance >= CPythonTextTail::kShowDistance || !r.tail->pOwner->IsShowing()) continue;
      // A tail whose character is gone from the manager is dropped, as are fixed-height races and
      // characters that cannot be picked.
      CInstanceBase* instance = t.manager->GetInstancePtr(r.id);
      if (instance && !instance->IsFixedHeightRace() && instance->CanPick()) shownCharacters.push_back(&r);
    }
    for (SRecord& r : items) {
      const Vector3 o = OwnerPosition(*r.tail);
      r.distance = std::sqrt((o.x - p.x) * (o.x - p.x) + (-o.y - p.y) * (-o.y - p.y));
      if (r.distance < CPythonTextTail::kShowDistance) shownItems.push_back(&r);
    }
    for (SRecord* r : shownItems) Project(*r);
    for (SRecord* r : shownCharacters) Project(*r);

    rects.clear();
    for (SRecord* r : shownItems) {
      const STextTail& tail = *r->tail;
      SRect rect{r->x + tail.xStart, r->y + tail.yStart, r->x + tail.xEnd, r->y + tail.yEnd};
      // Each move restarts the search from the first placed rectangle. With three equal names at y
      // 100, yStart 0 and yEnd 10, the second moves to 115; the third moves to 115, hits the
      // second and ends at 130. The cap bounds the work, and a name that reaches it stays where
      // its last move put it, even if it still overlaps.
      for (int move = 0; move < CPythonTextTail::kMaxArrangeMoves; ++move) {
        const SRect* hit = nullptr;
        // The comparisons are inclusive, so rectangles that merely touch count as overlapping.
        for (const SRect& u : rects)
          if (u.x1 >= rect.x0 && rect.x1 >= u.x0 && u.y1 >= rect.y0 && rect.y1 >= u.y0) {
            hit = &u;
            break;
          }
        if (!hit) break;
        // Only y changes, so the horizontal edges stay valid and just the two vertical ones are
        // recomputed.
        r->y = hit->y1 + 5.0f;
        rect.y0 = r->y + tail.yStart;
        rect.y1 = r->y + tail.yEnd;
      }
      rects.push_back(rect);
      // With an owner line, that line takes the arranged position and the item's name goes 15
      // below it.
      Place(tail.pTextInstance, *r, tail.pOwnerTextInstance ? 15.0f : 0.0f, tail.Color);
      if (tail.pOwnerTextInstance) {
        tail.pOwnerTextInstance->SetPosition(r->x, r->y, r->z);
        tail.pOwnerTextInstance->Update();
      }
    }
    // Character names are not stacked; they stay where they were projected.
    for (SRecord* r : shownCharacters) Place(r->tail->pTextInstance, *r, 0.0f, r->tail->Color);
    return shownCharacters.size() + shownItems.size();
  }
  static void Place(ITextTailLine* line, const SRecord& r, float below, const Vector4& color) {
    line->SetPosition(r.x, r.y + below, r.z);
    line->SetColor(Pack(color));
    line->Update();
  }

  STails& t;
  std::vector<SRecord> characters, items;
  std::vector<SRecord*> shownCharacters, shownItems;
  std::vector<SRect> rects;
};

void BM_TextTailFrame(benchmark::State& state) {
  STails t;
  if (!t.ready) {
    state.SkipWithError("the characters or the tails could not be made");
    return;
  }
  SPlainTails plain(t);
  size_t shown = 0, plainShown = 0;
  RunFrameRatio(
      state, "frame_ms",
      [&] {
        // The shown sets are emptied first, then distances are updated, the sets filled, the shown
        // tails projected and finally arranged. Each step relies on the one before.
        t.tails.HideAllTextTail();
        t.tails.UpdateAllTextTail();
        t.tails.ShowAllTextTail();
        t.tails.UpdateShowingTextTail();
        t.tails.ArrangeTextTail();
        shown = t.tails.GetShownCharacterTails().size() + t.tails.GetShownItemTails().size();
      },
      "plain_ms", [&] { plainShown = plain.Frame(); });
  // Only the counts from the last frame of each side are compared. A difference means the two did
  // unequal work and the ratio would say nothing.
  if (shown != plainShown) {
    state.SkipWithError("the plain frame showed other tails");
    return;
  }
  state.counters["shown"] = double(shown);
}
BENCHMARK(BM_TextTailFrame)->Unit(benchmark::kMillisecond)->Apply(Repeated<7>);

}  // namespace
