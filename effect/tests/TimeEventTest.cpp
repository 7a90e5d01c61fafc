/*
 * Checks how effect elements read keyed values from script text and play them back over time.
 * Float tables are interpolated between keys, position tables follow direct or Bezier segments,
 * and an instance waits out its start delay before its element is updated. Most tests parse a
 * small text through STextFixture into a CProbeElement or a table, then compare results with
 * worked values. An element is loaded before an instance is bound to it, because the delay comes
 * from the element's script.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/GroupTextParser.h"
#include "effect/EffectElementBase.h"

namespace {

// A loader positioned on the root of the given text.
struct STextFixture {
  CTextFileLoader loader;
  explicit STextFixture(const std::string& text) {
    // EXPECT, because a fatal ASSERT returns from the function and cannot be used in a
    // constructor; after a bad text the test fails but runs on.
    EXPECT_TRUE(loader.LoadFromText("effect/test.mse", text.data(), static_cast<int32_t>(text.size())));
  }
};

// An element type that records whether its own keys were read.
class CProbeElement : public CEffectElementBase {
 public:
  bool loadedOwnKeys = false;

 protected:
  void OnClear() override { loadedOwnKeys = false; }
  // Reached only once the common keys have parsed, so the flag stays false when the position list
  // is rejected.
  bool OnLoadScript(CTextFileLoader&) override {
    loadedOwnKeys = true;
    return true;
  }
};

class CProbeInstance : public CEffectElementBaseInstance {
 public:
  CProbeInstance() { Initialize(); }
  int updates = 0;
  float firstLocalTime = -1.0f;
  int renders = 0;

 protected:
  void OnSetDataPointer(CEffectElementBase*) override {}
  void OnInitialize() override {}
  void OnDestroy() override {}
  bool OnUpdate(float) override {
    // Kept from the first call only, to show whether time spent waiting counts as local time.
    if (updates++ == 0) firstLocalTime = GetLocalTime();
    return true;
  }
  void OnRender() override { ++renders; }
};

TFloatTimeEventTable Table(std::initializer_list<SFloatTimeEvent> keys) { return TFloatTimeEventTable(keys); }

}  // namespace

TEST(FloatTimeEventTable, ValuesBetweenBeforeAndAfterKeys) {
  // Times outside the keys take the nearest end value and an empty table gives 0. In the last case
  // 0.75 lies halfway between 3 and 2, hence 2.5.
  struct SCase {
    TFloatTimeEventTable table;
    float time;
    float expected;
  } cases[] = {
      {Table({{0, 0}, {2, 10}}), 0.5f, 2.5f},
      {Table({{0, 0}, {2, 10}}), -1.0f, 0.0f},
      {Table({{0, 0}, {2, 10}}), 3.0f, 10.0f},
      {Table({{0, 0}, {1, 4}, {1, 8}, {2, 0}}), 1.0f, 4.0f},  // the first of equal times
      {Table({{0.5f, 7}}), 100.0f, 7.0f},
      {Table({}), 1.0f, 0.0f},
      {Table({{0, 1}, {0.5f, 3}, {1, 2}}), 0.75f, 2.5f},
  };
  for (const SCase& c : cases) {
    EXPECT_FLOAT_EQ(GetFloatTimeEventValue(c.time, c.table), c.expected) << "t=" << c.time;
  }
}

TEST(FloatTimeEventTable, LoadingRejectsOddListsAndKeepsTheTable) {
  STextFixture f(
      "List ok\n{\n0 1 2 3\n}\n"
      "List odd\n{\n0 1 2\n}\n"
      "List empty\n{\n}\n");
  // One marker key: its survival shows that a failed load does not empty the table.
  TFloatTimeEventTable table = Table({{9, 9}});
  EXPECT_FALSE(LoadFloatTimeEventTable(f.loader, "odd", table));
  ASSERT_EQ(table.size(), 1u);
  EXPECT_FALSE(LoadFloatTimeEventTable(f.loader, "missing", table));
  ASSERT_EQ(table.size(), 1u);
  EXPECT_TRUE(LoadFloatTimeEventTable(f.loader, "ok", table));
  ASSERT_EQ(table.size(), 2u);
  EXPECT_FLOAT_EQ(table[1].time, 2.0f);
  EXPECT_FLOAT_EQ(table[1].value, 3.0f);
  // Whether the loader keeps an empty list is left open; if it does, loading succeeds and replaces
  // the two keys from "ok" with none.
  if (f.loader.HasKey("empty")) {
    EXPECT_TRUE(LoadFloatTimeEventTable(f.loader, "empty", table));
    EXPECT_TRUE(table.empty());
  }
}

TEST(ElementBase, CommonKeysAndPositionTable) {
  struct SCase {
    const char* text;
    bool ok;
    // Keys left after loading, also on failure: those completed before the error stay. A direct
    // key takes three numbers and a Bezier key six.
    size_t keys;
    bool ownKeysRead;
  } cases[] = {
      {"StartTime 0.5\n", true, 0, true},
      {"List TimeEventPosition\n{\n0 MOVING_TYPE_DIRECT 1 2 3\n}\n", true, 1, true},
      {"List TimeEventPosition\n{\n0 MOVING_TYPE_BEZIER_CURVE 0 0 0 0 0 10\n1 MOVING_TYPE_DIRECT 10 0 0\n}\n", true, 2,
       true},
      {"List TimeEventPosition\n{\n0 MOVING_TYPE_DIRECT 1 2 3\n1 MOVING_TYPE_DIRECT 1 2\n}\n", false, 1, false},
      {"List TimeEventPosition\n{\n0 MOVING_TYPE_SPIRAL 1 2 3\n}\n", false, 0, false},
      {"List TimeEventPosition\n{\n0 MOVING_TYPE_DIRECT 1 2 3 7\n}\n", false, 1, false},
      {"List TimeEventPosition\n{\n0 MOVING_TYPE_BEZIER_CURVE 1 2 3 4 5\n}\n", false, 0, false},
  };
  for (const SCase& c : cases) {
    STextFixture f(c.text);
    CProbeElement element;
    EXPECT_EQ(element.LoadCommonScript(f.loader), c.ok) << c.text;
    EXPECT_EQ(element.GetPositionTable().size(), c.keys) << c.text;
    EXPECT_EQ(element.loadedOwnKeys, c.ownKeysRead) << c.text;
  }
}

TEST(ElementBase, PositionsAlongDirectAndBezierKeys) {
  STextFixture f(
      "List TimeEventPosition\n{\n0 MOVING_TYPE_BEZIER_CURVE 0 0 0 0 0 10\n1 MOVING_TYPE_DIRECT 10 0 0\n"
      "3 MOVING_TYPE_DIRECT 10 20 0\n}\n");
  CProbeElement element;
  ASSERT_TRUE(element.LoadCommonScript(f.loader));
  // The earlier key's type shapes the segment. At 0.5 the quadratic curve gives 0.25 of the end
  // (10, 0, 0) plus 0.5 of the control (0, 0, 10), so (2.5, 0, 5).
  struct SCase {
    float t;
    Vector3 expected;
  } cases[] = {
      {-1.0f, {0, 0, 0}}, {0.5f, {2.5f, 0, 5}}, {1.0f, {10, 0, 0}}, {2.0f, {10, 10, 0}}, {9.0f, {10, 20, 0}},
  };
  for (const SCase& c : cases) {
    // Starts off every expected point, so a lookup that writes nothing fails.
    Vector3 p{99, 99, 99};
    element.GetPosition(c.t, &p);
    EXPECT_NEAR(p.x, c.expected.x, 1e-5f) << c.t;
    EXPECT_NEAR(p.y, c.expected.y, 1e-5f) << c.t;
    EXPECT_NEAR(p.z, c.expected.z, 1e-5f) << c.t;
  }

  CProbeElement single;
  STextFixture one("List TimeEventPosition\n{\n0 MOVING_TYPE_DIRECT 1 2 3\n}\n");
  ASSERT_TRUE(single.LoadCommonScript(one.loader));
  for (float t : {-5.0f, 0.0f, 7.0f}) {
    Vector3 p;
    single.GetPosition(t, &p);
    EXPECT_FLOAT_EQ(p.x, 1.0f);
    EXPECT_FLOAT_EQ(p.y, 2.0f);
    EXPECT_FLOAT_EQ(p.z, 3.0f);
  }
}

TEST(ElementInstance, StartDelayCountsDownBeforeTheFirstUpdate) {
  STextFixture f("StartTime 0.5\n");
  CProbeElement data;
  ASSERT_TRUE(data.LoadCommonScript(f.loader));
  CProbeInstance instance;
  instance.SetDataPointer(&data);
  EXPECT_FALSE(instance.IsStarted());
  instance.Render();
  EXPECT_EQ(instance.renders, 0);
  // The delay runs 0.3, 0.1, then below zero: the third step starts the instance without updating
  // it, and the overshoot is dropped, so the next step sees local time 0.2.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(instance.Update(0.2f));
  EXPECT_TRUE(instance.IsStarted());
  EXPECT_EQ(instance.updates, 0);
  instance.Update(0.2f);
  EXPECT_EQ(instance.updates, 1);
  EXPECT_FLOAT_EQ(instance.firstLocalTime, 0.2f);
  instance.Render();
  EXPECT_EQ(instance.renders, 1);

  CProbeElement immediate;
  STextFixture none("Other 1\n");
  ASSERT_TRUE(immediate.LoadCommonScript(none.loader));
  CProbeInstance now;
  now.SetDataPointer(&immediate);
  EXPECT_TRUE(now.IsStarted());
  now.Deactivate();
  EXPECT_FALSE(now.IsActive());
  // Destroy restores the active flag that Deactivate cleared and takes back the started state.
  now.Destroy();
  EXPECT_TRUE(now.IsActive());
  EXPECT_FALSE(now.IsStarted());
}
