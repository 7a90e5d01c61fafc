// Areas: the cell's object files, slots in CRC order, distance streaming with its limits and hysteresis,
// and portal mode.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "world/tests/AreaFixture.h"

namespace world_test {
namespace {

using AreaTest = CAreaFixture;

// Builds cells from short object and ambience texts and checks what the loader and the per-frame
// update make of them. Properties are added before the load, because an object whose CRC has no
// property is logged and dropped. The load sorts the records by CRC into slots; Update then
// releases and remakes the emitters in those slots by distance, while RefreshPortal rebuilds the
// drawn lists from the portal ids. The tests read the results through slot lookups, the object
// lists and the running create and release counters.
TEST_F(AreaTest, ObjectLinesOfBothFiles) {
  // CRC 99 is left out on purpose: the case of the unknown property needs a CRC that nothing was
  // added for.
  for (uint32_t crc : {1u, 2u, 3u, 4u, 5u, 6u, 4294967295u}) AddProperty(crc, NoneKeys());
  // The defaults are what a line without the optional columns must give, so a case names just the
  // values its text sets.
  struct SRecord {
    uint32_t crc;
    float rotation[3];
    float bias = 0.0f;
    uint8_t portal0 = 0, portal1 = 0;
    uint32_t range = 0;
  };
  struct SCase {
    const char* name;
    std::string areaData, ambienceData;
    std::vector<SRecord> records;  // in CRC order
    // Each entry is a part of a log line that must occur. An empty list also demands that no line
    // with CArea::__Load was written.
    std::vector<std::string> errors;
  };
  const SCase cases[] = {
      {"lines missing under the count are skipped quietly",
       AreaFile({"Object000 0 0 0 1", "Object002 0 0 0 2"}, 3),
       "",
       {{1, {0, 0, 0}}, {2, {0, 0, 0}}},
       {}},
      {"rotation forms",
       AreaFile({"Object000 0 0 0 1 0#0#90", "Object001 0 0 0 2 90", "Object002 0 0 0 3 12#34",
                 "Object003 0 0 0 4 1.5#2#3", "Object004 0 0 0 5 7#8#"}),
       "",
       {{1, {0, 0, 90}}, {2, {0, 0, 90}}, {3, {0, 0, 0}}, {4, {1, 2, 3}}, {5, {7, 8, 0}}},
       {}},
      {"height bias and portal ids",
       AreaFile({"Object000 0 0 0 6 0 25.5 3 4"}),
       "",
       {{6, {0, 0, 0}, 25.5f, 3, 4}},
       {}},
      {"a CRC written unsigned keeps all 32 bits",
       AreaFile({"Object000 0 0 0 4294967295"}),
       "",
       {{4294967295u, {0, 0, 0}}},
       {}},
      {"a short object line",
       AreaFile({"Object000 0 0 0", "Object001 0 0 0 1"}),
       "",
       {{1, {0, 0, 0}}},
       {"object(object000) has 3 tokens, need >= 4"}},
      {"an unknown property",
       AreaFile({"Object000 0 0 0 99"}),
       "",
       {},
       {" CArea::LoadObject Property(99) Load ERROR"}},
      {"no file marker",
       "ObjectCount 1\nObject000 0 0 0 1\n",
       "",
       {},
       {"CArea::__LoadObject File Format cell/AreaData.txt ERROR 1"}},
      {"no count",
       "AreaDataFile\nObject000 0 0 0 1\n",
       "",
       {},
       {"CArea::__LoadObject File Format cell/AreaData.txt ERROR 2"}},
      {"a name that is no object number", AreaFile({"Object0001 0 0 0 1", "Objectx 0 0 0 2"}, 2), "", {}, {}},
      {"ambience lines",
       "",
       AmbienceFile({"Object000 0 0 0 3 1000 0.5", "Object001 0 0 0 3"}),
       {{3, {0, 0, 0}, 0.0f, 0, 0, 1000}},
       {"object(object001) has 4 tokens, need >= 5"}},
      {"ambience without marker",
       "",
       "ObjectCount 1\nObject000 0 0 0 3 100\n",
       {},
       {"CArea::__LoadAmbience File Format cell/AreaAmbienceData.txt ERROR 1"}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Stands before the load, so that the lines written while loading are caught.
    CErrorLines errors;
    CArea* area = LoadArea(c.areaData, c.ambienceData);
    // An ASSERT, because the loop below uses the same index for the slots and for the expected
    // records.
    ASSERT_EQ(area->GetObjectDataCount(), c.records.size());
    for (uint32_t i = 0; i < c.records.size(); ++i) {
      const CArea::SObjectData* data = nullptr;
      ASSERT_TRUE(area->GetObjectDataPointer(i, &data));
      EXPECT_EQ(data->dwCRC, c.records[i].crc);
      for (int k = 0; k < 3; ++k)
        EXPECT_EQ(data->fRotation[k], c.records[i].rotation[k]) << i << " angle " << k;
      EXPECT_EQ(data->fHeightBias, c.records[i].bias);
      EXPECT_EQ(data->abyPortalID[0], c.records[i].portal0);
      EXPECT_EQ(data->abyPortalID[1], c.records[i].portal1);
      // No case gives more than two portal ids, so the third must stay 0.
      EXPECT_EQ(data->abyPortalID[2], 0);
      EXPECT_EQ(data->dwRange, c.records[i].range);
    }
    // Valid slots end at count - 1; the count itself must be refused, also for an empty area,
    // where that is slot 0.
    const CArea::SObjectData* past = nullptr;
    EXPECT_FALSE(area->GetObjectDataPointer(area->GetObjectDataCount(), &past));
    const std::string& log = errors.Take();
    for (const std::string& e : c.errors) EXPECT_NE(log.find(e), std::string::npos) << e << "\n" << log;
    // The search is for the format errors with the two underscores. A file given as empty text
    // logs a CArea::Load line even in a good case, and that one must not count.
    if (c.errors.empty()) {
      EXPECT_EQ(log.find("CArea::__Load"), std::string::npos) << log;
    }
  }
}

TEST_F(AreaTest, MissingFilesLeaveAnEmptyAreaAndAHugeCountCostsNothing) {
  AddProperty(1, NoneKeys());
  {
    CErrorLines errors;
    CArea* area = LoadArea("", "");
    EXPECT_EQ(area->GetObjectDataCount(), 0u);
    EXPECT_TRUE(errors.Has(" CArea::Load File Load cell/AreaData.txt ERROR"));
    EXPECT_TRUE(errors.Has(" CArea::Load File Load cell/AreaAmbienceData.txt ERROR"));
  }
  // A loader that went through the count, name by name, would not end within the test's time limit.
  CArea* area = LoadArea(AreaFile({"Object000 0 0 0 1", "Object1999999998 0 0 0 1"}, 2000000000));
  // Number 1999999998 is still below the count of 2000000000, so its line is taken. Both lines
  // carry CRC 1, and equal CRCs do not merge: two records remain.
  EXPECT_EQ(area->GetObjectDataCount(), 2u);
}

TEST_F(AreaTest, SlotsFollowTheCRCOrderAndStreamingKeepsThem) {
  AddProperty(10, AmbienceKeys("ONCE"));
  AddProperty(20, AmbienceKeys("ONCE"));
  AddProperty(30, AmbienceKeys("ONCE"));
  AddProperty(40, NoneKeys());
  // File order differs from CRC order; slot i holds the record of the i-th smallest CRC.
  CArea* area = LoadArea(
      AreaFile({"Object000 0 40 0 40"}),
      AmbienceFile({"Object000 0 300 0 30 100", "Object001 0 100 0 10 100", "Object002 0 200 0 20 100"}));
  ASSERT_EQ(area->GetObjectDataCount(), 4u);
  const float expectedY[] = {100, 200, 300, 40};
  for (uint32_t i = 0; i < 4; ++i) {
    const CArea::SObjectData* data = nullptr;
    ASSERT_TRUE(area->GetObjectDataPointer(i, &data));
    // Each record has its own y, which tells which line landed in the slot: CRC 10 was the second
    // ambience line, yet its y of 100 must be in slot 0.
    EXPECT_EQ(data->position.y, expectedY[i]);
    // Without a map every object is made at once; only the emitters stream.
    EXPECT_EQ(area->IsDistanceStreamedSlot(i), i < 3) << i;
    EXPECT_EQ(KindOf(*area, i), i < 3 ? int(PROPERTY_TYPE_AMBIENCE) : int(PROPERTY_TYPE_NONE));
  }
  EXPECT_EQ(area->GetAmbienceList().size(), 3u);

  // Released far away, made again near: the same record comes back into the same slot.
  area->Update(0, 100000, 1000);
  // The emitters are more than 99000 away with a radius of 1000, and three releases fit into one
  // frame.
  EXPECT_EQ(area->GetStreamReleaseCount(), 3u);
  EXPECT_TRUE(area->GetAmbienceList().empty());
  EXPECT_EQ(KindOf(*area, 3), int(PROPERTY_TYPE_NONE));  // not streamed: stays
  // Seen from y 200 the emitters at 100, 200 and 300 are 100, 0 and 100 away, all within the
  // radius of 150, so one frame brings all three back.
  area->Update(0, 200, 150);
  EXPECT_EQ(area->GetStreamCreateCount(), 3u);
  EXPECT_EQ(KindOf(*area, 0), int(PROPERTY_TYPE_AMBIENCE));
  EXPECT_EQ(KindOf(*area, 1), int(PROPERTY_TYPE_AMBIENCE));
  EXPECT_EQ(KindOf(*area, 2), int(PROPERTY_TYPE_AMBIENCE));
}

TEST_F(AreaTest, StreamingLimitsAndHysteresis) {
  AddProperty(7, AmbienceKeys("ONCE"));
  // Distances from the centre (0, 0) with a radius of 1000: made within 1000, kept up to 1100.
  const float distances[] = {500, 1050, 1150, 5000, 6000, 7000, 8000};
  std::vector<std::string> lines;
  // One digit after the two zeros gives Object000 to Object006; with more than ten distances the
  // names would no longer have three digits.
  for (size_t i = 0; i < std::size(distances); ++i)
    lines.push_back("Object00" + std::to_string(i) + " " + std::to_string(distances[i]) + " 0 0 7 100");
  CArea* area = LoadArea(AreaFile({}), AmbienceFile(lines));
  // Loading makes all seven whatever their distance; the first release comes with Update.
  ASSERT_EQ(area->GetAmbienceList().size(), 7u);

  // Five emitters lie beyond 1100: 1150, 5000, 6000, 7000 and 8000. Four go in this frame and the
  // fifth in the next.
  area->Update(0, 0, 1000);
  EXPECT_EQ(area->GetStreamReleaseCount(), 4u);  // four changes a frame at most
  area->Update(0, 0, 1000);
  EXPECT_EQ(area->GetStreamReleaseCount(), 5u);
  area->Update(0, 0, 1000);
  EXPECT_EQ(area->GetStreamReleaseCount(), 5u);
  ASSERT_EQ(area->GetAmbienceList().size(), 2u);  // 500 and 1050 stay
  EXPECT_EQ(area->GetStreamCreateCount(), 0u);
  // The one at 1050 is not made again once gone, until the centre comes nearer.
  area->Update(0, 100000, 1000);
  area->Update(0, 0, 1000);
  // The far centre released both. Back at 0 the one at 500 is made, but 1050 is over the making
  // limit of 1000, although it would have been kept had it still existed.
  EXPECT_EQ(area->GetAmbienceList().size(), 1u);
  // From x 100 the emitter at 1050 is 950 away and is made; the one at 1150 is 1050 away and is
  // not.
  area->Update(100, 0, 1000);
  EXPECT_EQ(area->GetAmbienceList().size(), 2u);
}

TEST_F(AreaTest, AFrameProbesAtMost96Slots) {
  AddProperty(1, NoneKeys());
  AddProperty(1000, AmbienceKeys("ONCE"));
  std::vector<std::string> lines;
  for (int i = 0; i < 100; ++i) {
    char line[64];
    // Padded to three digits, the form the loader takes; a name such as Object0001 is passed over.
    std::snprintf(line, sizeof(line), "Object%03d 0 0 0 1", i);
    lines.push_back(line);
  }
  // The emitter's CRC is the largest: its slot (100) lies past the first frame's probes.
  CArea* area = LoadArea(AreaFile(lines), AmbienceFile({"Object000 90000 0 0 1000 100"}));
  // The hundred plain objects share CRC 1 and fill slots 0 to 99, which leaves slot 100 for the
  // emitter.
  ASSERT_EQ(area->GetObjectInstanceCount(), 101u);
  area->Update(0, 0, 1000);
  EXPECT_EQ(area->GetStreamReleaseCount(), 0u);
  area->Update(0, 0, 1000);
  // The second frame has to go on where the first stopped. A scan that began at slot 0 each frame
  // would end before slot 100 every time and never release the emitter.
  EXPECT_EQ(area->GetStreamReleaseCount(), 1u);
}

TEST_F(AreaTest, PortalModeDrawsOnlyShownPortals) {
  AddFile("models/house.gr2", model_fixture::PropFile(100.0f));
  AddProperty(1, BuildingKeys("models/house.gr2"));
  AddProperty(2, AmbienceKeys("LOOP"));
  // Buildings in portals 5, 6 and none; an emitter.
  CArea* area =
      LoadArea(AreaFile({"Object000 0 0 0 1 0 0 5", "Object001 100 0 0 1 0 0 6 5", "Object002 200 0 0 1"}),
               AmbienceFile({"Object000 0 0 0 2 100"}));
  ASSERT_EQ(area->GetBuildingList().size(), 3u);
  // The switch and the list of shown ids are set first, and the drawn lists are checked after
  // RefreshPortal has applied them.
  area->EnablePortal(1);
  area->RefreshPortal();
  // With no portal shown even the building without an id is gone, while the emitter, also without
  // one, stays listed.
  EXPECT_TRUE(area->GetBuildingList().empty());
  EXPECT_EQ(area->GetAmbienceList().size(), 1u);
  area->AddShowingPortalID(6);
  area->RefreshPortal();
  ASSERT_EQ(area->GetBuildingList().size(), 1u);
  EXPECT_EQ(area->GetBuildingList()[0]->GetPosition().x, 100.0f);
  // Shown ids add up. The second building has both 6 and 5 and must still be listed once, which
  // makes two with the first.
  area->AddShowingPortalID(5);
  area->RefreshPortal();
  EXPECT_EQ(area->GetBuildingList().size(), 2u);
  area->ClearShowingPortalID();
  area->EnablePortal(0);
  area->RefreshPortal();
  EXPECT_EQ(area->GetBuildingList().size(), 3u);
}

TEST_F(AreaTest, ReleasedAreaReturnsEveryPart) {
  AddFile("models/house.gr2", model_fixture::PropFile(100.0f));
  AddProperty(1, BuildingKeys("models/house.gr2"));
  AddProperty(2, AmbienceKeys("LOOP"));
  CArea* area = LoadArea(AreaFile({"Object000 0 0 0 1"}), AmbienceFile({"Object000 0 0 0 2 100"}));
  // The listener stands on the emitter, so the loop starts and there is a sound for the release to
  // stop.
  area->UpdateAmbience(0, 0, 0);
  ASSERT_EQ(sounds.plays.size(), 1u);
  areas.clear();
  CArea::Delete(area);
  // The looping sound stops with its cell.
  EXPECT_EQ(sounds.stops, std::vector<int32_t>{1});
  EXPECT_EQ(CArea::GetLiveAreaCount(), 0u);
  // A reused area starts empty.
  CArea* again = CArea::New();
  // The same address comes back, so Delete keeps the object for reuse; anything left from the
  // first cell would show in the checks below.
  EXPECT_EQ(again, area);
  EXPECT_EQ(again->GetObjectDataCount(), 0u);
  EXPECT_TRUE(again->GetBuildingList().empty());
  CArea::Delete(again);
}

}  // namespace
}  // namespace world_test
