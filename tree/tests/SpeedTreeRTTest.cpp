// The engine interface: loading, computing, settings refused after computing, instances sharing the records
// of their tree, the class-wide camera and clock, and the geometry record with its level-of-detail fades.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "tree/BezierSpline.h"
#include "tree/Lighting.h"
#include "tree/SpeedTreeRT.h"
#include "tree/SptReader.h"
#include "tree/TreeKitState.h"
#include "tree/tests/SampleTrees.h"

namespace {

using Geometry = CSpeedTreeRT::SGeometryRecord;

// The wind state, light table, fade switch and last error text are shared by the class, not held
// by a tree, so they are reset before each test. Otherwise the outcome would depend on the order
// in which the tests run.
class SpeedTreeRT : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetTreeKit();
    ResetLightTable();
    CSpeedTreeRT::SetFadeToBillboard(false);
    CSpeedTreeRT::SetError("");
  }
  // The fade switch is cleared again afterwards, because tests outside this fixture do not run its
  // setup.
  void TearDown() override { CSpeedTreeRT::SetFadeToBillboard(false); }

  // Loads and computes a tree from bytes in memory. The checks are of the non-fatal kind, since a
  // fatal one cannot be used in a function that returns a value; after a failure the tree is still
  // returned and the error text is in the report.
  static std::unique_ptr<CSpeedTreeRT> Computed(const std::vector<uint8_t>& bytes) {
    auto tree = std::make_unique<CSpeedTreeRT>();
    EXPECT_TRUE(tree->LoadTree(bytes.data(), static_cast<int32_t>(bytes.size()))) << CSpeedTreeRT::GetLastErrorText();
    EXPECT_TRUE(tree->Compute(nullptr, 1, true)) << CSpeedTreeRT::GetLastErrorText();
    return tree;
  }
  static std::string Error() { return CSpeedTreeRT::GetLastErrorText(); }
};

TEST_F(SpeedTreeRT, EveryRefusalLeavesItsText) {
  auto tree = Computed(BroadleafTree());
  float box[6];
  int32_t type = 0;
  const float position[3] = {1, 2, 3};
  // One refused call and the exact text it must leave behind.
  struct Case {
    const char* name;
    std::function<void(CSpeedTreeRT&)> call;
    std::string text;
  };
  // The cases run on one computed tree, so a call that did change something could disturb those
  // after it. The second compute returns true although it is ignored. The sample has three
  // collision objects, so index 3 is the first one out of range, and the text gives the count as
  // its maximum.
  const Case cases[] = {
      {"second compute", [](CSpeedTreeRT& t) { EXPECT_TRUE(t.Compute()); },
       "Compute() called more than once for single tree model (ignored)"},
      {"branch lighting", [](CSpeedTreeRT& t) { t.SetBranchLightingMethod(0); },
       "SetBranchLightingMethod() has no effect after Compute() has been called"},
      {"leaf lighting", [](CSpeedTreeRT& t) { t.SetLeafLightingMethod(0); },
       "SetLeafLightingMethod() has no effect after Compute() has been called"},
      {"frond lighting", [](CSpeedTreeRT& t) { t.SetFrondLightingMethod(0); },
       "SetFrondLightingMethod() has no effect after Compute() has been called"},
      {"branch wind", [](CSpeedTreeRT& t) { t.SetBranchWindMethod(1); },
       "SetBranchWindMethod() has no effect after Compute() has been called"},
      {"frond wind", [](CSpeedTreeRT& t) { t.SetFrondWindMethod(1); },
       "SetFrondWindMethod() has no effect after Compute() has been called"},
      {"leaf wind", [](CSpeedTreeRT& t) { t.SetLeafWindMethod(1); },
       "SetLeafWindMethod() has no effect after Compute() has been called"},
      {"rocking groups", [](CSpeedTreeRT& t) { t.SetNumLeafRockingGroups(5); },
       "SetNumLeafRockingGroups() has no effect after Compute() has been called"},
      {"local matrices", [](CSpeedTreeRT& t) { t.SetLocalMatrices(0, 2); },
       "SetLocalMatrices() has no effect after Compute() has been called"},
      {"tree size zero", [](CSpeedTreeRT& t) { t.SetTreeSize(0.0f, 1.0f); },
       "SetTreeSize() is only valid for size values greater than 0.0"},
      {"lod above one", [](CSpeedTreeRT& t) { t.SetLodLevel(1.5f); },
       "SetLodLevel() expects a value in the range of 0.0 to 1.0"},
      {"negative wind", [](CSpeedTreeRT& t) { EXPECT_EQ(t.SetWindStrength(-1.0f), 0.0f); },
       "SetWindStrength() expects new wind strength >= 0.0"},
      {"camera without direction", [&](CSpeedTreeRT&) { CSpeedTreeRT::SetCamera(position, nullptr); },
       "SetCamera() requires non-NULL position and direction values"},
      {"null box", [](CSpeedTreeRT& t) { t.GetBoundingBox(nullptr); }, "GetBoundingBox() expects a non-NULL parameter"},
      {"collision index", [&](CSpeedTreeRT& t) { t.GetCollisionObject(3, type, box, box); },
       "collision object index (3) exceeds maximum index (3)"},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so that a text left by the case before cannot pass for this one's.
    CSpeedTreeRT::SetError("");
    c.call(*tree);
    EXPECT_EQ(Error(), c.text) << c.name;
  }

  // Refused settings change nothing.
  EXPECT_EQ(tree->Records().m_cLighting.m_nBranchMethod, 1);
  // The refused call asked for 5 groups.
  EXPECT_EQ(tree->Records().m_cEngine.m_cLeafInfo.m_nRockingGroups, 3);
  EXPECT_TRUE(tree->IsComputed());

  // A tree that was never loaded or computed takes the other paths: it has no collision objects at
  // all, and its matrix range is checked against the matrices there are instead of being refused
  // for coming too late.
  CSpeedTreeRT fresh;
  fresh.GetCollisionObject(0, type, box, box);
  EXPECT_EQ(Error(), "no collision objects are stored with this tree");
  fresh.SetLocalMatrices(2, 3);
  EXPECT_EQ(Error(), "SetLocalMatrices() parameters exceed available wind matrices");

  // Releasing the transient data succeeds once. After that the tree can neither be copied into an
  // instance nor resized, and each refusal has its own text.
  auto released = Computed(ConiferTree());
  EXPECT_TRUE(released->DeleteTransientData());
  EXPECT_EQ(released->MakeInstance(), nullptr);
  EXPECT_EQ(Error(), "cannot MakeInstance() after calling DeleteTransientData()");
  released->SetTreeSize(10.0f, 0.0f);
  EXPECT_EQ(Error(), "SetTreeSize() has no effect after DeleteTransientData() has been called");
  // Destroying the tree tries to release the data once more and leaves the text checked below.
  // Clearing the error first proves that it comes from the destruction.
  CSpeedTreeRT::SetError("");
  released.reset();
  EXPECT_EQ(Error(), "DeleteTransientData() called with no intact transient data");
}

TEST_F(SpeedTreeRT, SettingsBeforeComputeAndTheirEdges) {
  CSpeedTreeRT tree;
  // Zero groups are raised to one.
  tree.SetNumLeafRockingGroups(0);
  EXPECT_EQ(tree.Records().m_cEngine.m_cLeafInfo.m_nRockingGroups, 1);
  tree.SetBranchLightingMethod(1);
  EXPECT_EQ(tree.Records().m_cLighting.m_nBranchMethod, 1);
  // Method 1 marks the leaf geometry as having wind data and method 2 takes the mark away again.
  tree.SetLeafWindMethod(1);
  EXPECT_TRUE(tree.Records().m_cLeafGeometry.m_bHasWindData);
  tree.SetLeafWindMethod(2);
  EXPECT_FALSE(tree.Records().m_cLeafGeometry.m_bHasWindData);

  // Values outside 0 to 1 are refused, not clamped: 1.5 leaves the level at 0.5 and does not make
  // it 1. The level is set anew each time so that each value is tested from the same start.
  for (const float level : {1.5f, -0.1f}) {
    tree.SetLodLevel(0.5f);
    tree.SetLodLevel(level);
    EXPECT_EQ(tree.GetLodLevel(), 0.5f) << level;
  }
  // Both ends of the range are themselves accepted.
  for (const float level : {0.0f, 1.0f}) {
    tree.SetLodLevel(level);
    EXPECT_EQ(tree.GetLodLevel(), level);
  }

  // -1 as the previous strength means the stored one: the phase keeps the rocking continuous.
  CSpeedTreeRT::SetTime(2.0f);
  // Must be read before the call, which overwrites it with the new strength.
  const float stored = tree.Records().m_cWind.m_fStrength;
  const float phase = tree.SetWindStrength(1.0f);
  // A separate settings record is given the old strength explicitly. An equal phase shows that
  // leaving the argument out has the same effect.
  CWindSettings expected;
  expected.m_fStrength = stored;
  EXPECT_FLOAT_EQ(phase, expected.SetWindStrength(1.0f, stored, 0.0f));
  EXPECT_EQ(tree.Records().m_cWind.m_fStrength, 1.0f);
}

TEST_F(SpeedTreeRT, LoadingByPathReportsTheFileFault) {
  CSpeedTreeRT tree;
  EXPECT_FALSE(tree.LoadTree(static_cast<const char*>(nullptr)));
  EXPECT_FALSE(tree.LoadTree("/nonexistent/oak.spt"));
  EXPECT_EQ(Error(), "CSpeedTreeRT::Load Tree - failed to load file '/nonexistent/oak.spt' [No such file or directory]");

  // An empty file can be opened, so it gets past the first fault and reaches the next one.
  const std::string empty = ::testing::TempDir() + "empty.spt";
  std::fclose(std::fopen(empty.c_str(), "wb"));
  EXPECT_FALSE(tree.LoadTree(empty.c_str()));
  // Finding the text at position 0 means that the message starts with it. What follows in the
  // brackets is not compared.
  EXPECT_EQ(Error().rfind("CSpeedTreeRT::Load Tree - file seek failed on '" + empty + "' [", 0), 0u) << Error();

  const std::vector<uint8_t> bytes = ConiferTree();
  const std::string good = ::testing::TempDir() + "pine.spt";
  std::FILE* f = std::fopen(good.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  // The same object is used after three failed loads, which shows that a failure does not spoil it
  // for a later good file.
  EXPECT_TRUE(tree.LoadTree(good.c_str())) << Error();
  EXPECT_TRUE(tree.Compute());
  std::remove(empty.c_str());
  std::remove(good.c_str());
}

TEST_F(SpeedTreeRT, MalformedBytesLeaveTheTreeAsItWas) {
  std::vector<uint8_t> bytes = BroadleafTree();
  // Half of a valid file starts out well and then breaks off, so the reader fails with part of the
  // tree already read.
  bytes.resize(bytes.size() / 2);
  CSpeedTreeRT tree;
  EXPECT_FALSE(tree.LoadTree(bytes.data(), static_cast<int32_t>(bytes.size())));
  EXPECT_EQ(Error().rfind("CSpeedTreeRT::LoadTree - failed [", 0), 0u) << Error();
  // No levels may be kept from the part that was read before the fault.
  EXPECT_TRUE(tree.Records().m_cEngine.m_vLevels.empty());
  EXPECT_FALSE(tree.LoadTree(bytes.data(), -4));
}

TEST_F(SpeedTreeRT, InstancesShareTheRecordsAndKeepTheirOwnPlaceAndLevel) {
  // The count covers the whole class, so objects that exist already are taken as the starting
  // point.
  const size_t objects = CSpeedTreeRT::GetObjectCount();
  auto tree = Computed(BroadleafTree());
  tree->SetPosition(1, 2, 3);
  tree->SetLodLimits(100.0f, 1000.0f);
  // The caller owns the instances and deletes them below.
  CSpeedTreeRT* a = tree->MakeInstance();
  CSpeedTreeRT* b = tree->MakeInstance();
  ASSERT_TRUE(a && b);
  // Equal addresses prove that the records are shared and not merely equal.
  EXPECT_EQ(&a->Records(), &tree->Records());
  EXPECT_TRUE(a->IsComputed());
  EXPECT_EQ(a->GetPosition()[2], 3.0f);
  // The tree count leaves instances out, while the object count includes them: one tree and two
  // instances make three objects.
  EXPECT_EQ(CSpeedTreeRT::GetTreeCount(), 1u);
  EXPECT_EQ(CSpeedTreeRT::GetObjectCount(), objects + 3);

  a->SetPosition(500, 0, 0);
  b->SetPosition(2000, 0, 0);
  const float eye[3] = {0, 0, 0}, look[3] = {1, 0, 0};
  CSpeedTreeRT::SetCamera(eye, look);
  a->ComputeLodLevel();
  b->ComputeLodLevel();
  // The distance is 500 with limits of 100 and 1000, so the level is 1 - (500 - 100) / (1000 -
  // 100), about 0.556. The other instance at 2000 is past the far limit and is held at 0.
  EXPECT_NEAR(a->GetLodLevel(), 1.0f - 400.0f / 900.0f, 0.01f);
  EXPECT_EQ(b->GetLodLevel(), 0.0f);
  // Moving the instances and computing their levels must leave the tree's own place and level
  // alone.
  EXPECT_EQ(tree->GetPosition()[0], 1.0f);
  EXPECT_EQ(tree->GetLodLevel(), 1.0f);
  a->SetLodLevel(0.25f);
  EXPECT_EQ(tree->GetLodLevel(), 1.0f);

  // The tree goes first: its instances keep the shared records alive and still give geometry.
  tree.reset();
  EXPECT_EQ(CSpeedTreeRT::GetTreeCount(), 0u);
  Geometry record;
  a->SetLodLevel(1.0f);
  a->GetGeometry(record);
  EXPECT_EQ(record.m_sBranches.m_nDiscreteLodLevel, 0);
  EXPECT_GT(record.m_sBranches.m_usNumStrips, 0);
  EXPECT_TRUE(record.m_sLeaves0.m_bIsActive);
  delete a;
  // The second instance is now the last user of the records, and they must still be there.
  EXPECT_GT(b->Records().m_cBranchGeometry.VertexCount(), 0);
  delete b;
  EXPECT_EQ(CSpeedTreeRT::GetObjectCount(), objects);
  // The spline cache is shared as well, so it can be expected to be empty just when no other
  // object existed at the start.
  if (objects == 0) {
    EXPECT_EQ(SplineCacheSize(), 0u);
  }
}

TEST_F(SpeedTreeRT, CameraAndClockInvalidateOnlyOnChange) {
  auto tree = Computed(BroadleafTree());
  // A reference, because the flags are watched while later calls change them in place.
  auto& tables = tree->Records().m_cLeafGeometry.m_vTables;
  Geometry record;
  const float eye[3] = {0, -500, 50}, look[3] = {0, 1, 0};
  CSpeedTreeRT::SetCamera(eye, look);
  // Asking for geometry fills the leaf table for the current camera and marks it as computed.
  tree->GetGeometry(record);
  ASSERT_FALSE(tables.empty());
  EXPECT_TRUE(tables[0].m_bComputed);
  // Setting the same camera again keeps the table, which saves computing it anew; a new direction,
  // even from the same place, drops it.
  CSpeedTreeRT::SetCamera(eye, look);
  EXPECT_TRUE(tables[0].m_bComputed);
  const float other[3] = {1, 0, 0};
  CSpeedTreeRT::SetCamera(eye, other);
  EXPECT_FALSE(tables[0].m_bComputed);

  // The camera change left the flag cleared. Without fetching the geometry again, the check after
  // the clock call would pass whatever that call did.
  tree->GetGeometry(record);
  tree->SetLeafRockingState(true);
  CSpeedTreeRT::SetTime(1.5f);
  EXPECT_EQ(TreeKit().m_fWindTime, 1.5f);
  EXPECT_FALSE(tables[0].m_bComputed);

  CSpeedTreeRT::SetNumWindMatrices(6);
  EXPECT_EQ(TreeKit().m_vWindMatrices.size(), 6u);
  // The last of the new matrices is looked at, to see that added ones are filled in and not left
  // at zero.
  EXPECT_EQ(TreeKit().m_vWindMatrices[5].m_afData[3][3], 1.0f);
}

// The input is a level and a number of discrete levels; the rest is the expected pair of levels
// with their alphas. An index of -1 means that there is no such level.
struct FadeCase {
  float lod;
  int levels;
  int index1;
  float alpha1;
  int index2;
  float alpha2;
};

TEST_F(SpeedTreeRT, FadeFunction) {
  // Width 0.07, no offset, exponent 0.7, base 84.
  const FadeCase cases[] = {
      {1.0f, 3, 0, 84.0f, -1, 255.0f},
      {0.0f, 3, 2, 84.0f, -1, 255.0f},
      {0.5f, 3, 1, 84.0f, -1, 255.0f},
      // Exactly on the boundary at x = 1/3: both levels half faded.
      {1.0f - 1.0f / 3.0f, 3, 0, 84.0f + std::pow(0.5f, 0.7f) * 171.0f, 1, 84.0f + std::pow(0.5f, 0.7f) * 171.0f},
      {0.0f, 0, -1, 84.0f, -1, 255.0f},
  };
  // The levels divide x = 1 - lod evenly, so with three of them x = 0.5 falls in the middle third
  // and gives index 1. At lod 0, x = 1 must stay at the last index, 2, and not run on to 3. On the
  // boundary the alpha is 84 + 0.5^0.7 * 171, about 189.3, where 171 is the span from 84 to 255.
  for (const FadeCase& c : cases) {
    const auto fade = CSpeedTreeRT::ComputeFade(c.lod, c.levels, 0.07f, 0.0f, 0.7f, 84.0f);
    EXPECT_EQ(fade.m_nIndex1, c.index1) << c.lod;
    EXPECT_NEAR(fade.m_fAlpha1, c.alpha1, 0.05f) << c.lod;
    EXPECT_EQ(fade.m_nIndex2, c.index2) << c.lod;
    EXPECT_NEAR(fade.m_fAlpha2, c.alpha2, 0.05f) << c.lod;
  }
  // Across the band the two alphas move in opposite directions between 84 and 255.
  float previous1 = 0.0f, previous2 = 256.0f;
  // The steps run from 0.06 before the boundary to about 0.06 after it, inside the fading band, so
  // both levels must be present throughout. The starting values lie outside 84 to 255, which lets
  // the first step pass the comparison in either direction.
  for (float x = 1.0f / 3.0f - 0.06f; x < 1.0f / 3.0f + 0.06f; x += 0.01f) {
    const auto fade = CSpeedTreeRT::ComputeFade(1.0f - x, 3, 0.07f, 0.0f, 0.7f, 84.0f);
    ASSERT_EQ(fade.m_nIndex1, 0);
    ASSERT_EQ(fade.m_nIndex2, 1);
    EXPECT_GE(fade.m_fAlpha1, previous1);
    EXPECT_LE(fade.m_fAlpha2, previous2);
    EXPECT_GE(fade.m_fAlpha1, 84.0f);
    EXPECT_LE(fade.m_fAlpha2, 255.0f);
    previous1 = fade.m_fAlpha1, previous2 = fade.m_fAlpha2;
  }
}

// A tree without a trunk has nothing to bound: its box is a point at its foot.
TEST_F(SpeedTreeRT, TreeWithoutGeometryHasAPointBox) {
  SptTreeText text = BroadleafTreeText();
  // The description is otherwise intact, so the collision objects and billboard images are still
  // there and must not widen the box.
  text.m_vLevels.clear();
  text.m_vLeafTextures.clear();
  text.m_vLeafLods.reset();
  text.m_cFronds.reset();
  auto tree = Computed(WriteSptTree(text));
  float box[6];
  tree->GetBoundingBox(box);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(box[i], 0.0f) << i;
}

TEST_F(SpeedTreeRT, NewRecordIsEmpty) {
  // A fresh record uses -1 for levels and alphas and null for pointers, so a block that was not
  // filled can be told from one at level 0.
  const Geometry record;
  EXPECT_EQ(record.m_sBranches.m_nDiscreteLodLevel, -1);
  EXPECT_EQ(record.m_sFronds.m_fAlphaTestValue, -1.0f);
  EXPECT_FALSE(record.m_sLeaves1.m_bIsActive);
  EXPECT_EQ(record.m_sLeaves0.m_nDiscreteLodLevel, -1);
  EXPECT_EQ(record.m_sBillboard0.m_pCoords, nullptr);
  EXPECT_EQ(record.m_sHorizontalBillboard.m_fAlphaTestValue, -1.0f);
}

TEST_F(SpeedTreeRT, FullDetailAndFarthestLevels) {
  auto tree = Computed(BroadleafTree());
  // The switch is on from the start, to show that full detail hides the billboards even when they
  // are allowed.
  CSpeedTreeRT::SetFadeToBillboard(true);
  Geometry record;
  tree->SetLodLevel(1.0f);
  tree->GetGeometry(record);
  EXPECT_EQ(record.m_sBranches.m_nDiscreteLodLevel, 0);
  EXPECT_EQ(record.m_sBranches.m_fAlphaTestValue, 84.0f);
  // The vertex count is that of the whole branch geometry; the detail levels differ in their
  // strips.
  EXPECT_EQ(record.m_sBranches.m_usVertexCount, tree->Records().m_cBranchGeometry.VertexCount());
  EXPECT_NE(record.m_sBranches.m_pCoords, nullptr);
  EXPECT_TRUE(record.m_sLeaves0.m_bIsActive);
  EXPECT_EQ(record.m_sLeaves0.m_nDiscreteLodLevel, 0);
  EXPECT_EQ(record.m_sLeaves0.m_fAlphaTestValue, 84.0f);
  EXPECT_GT(record.m_sLeaves0.m_usLeafCount, 0);
  EXPECT_FALSE(record.m_sLeaves1.m_bIsActive);
  EXPECT_FALSE(record.m_sBillboard0.m_bIsActive);
  EXPECT_FALSE(record.m_sHorizontalBillboard.m_bIsActive);

  // At the far end the billboard has taken over, so branches and leaves must be gone: no level, no
  // strips and the highest alpha test value.
  tree->SetLodLevel(0.0f);
  tree->GetGeometry(record);
  EXPECT_EQ(record.m_sBranches.m_nDiscreteLodLevel, -1);
  EXPECT_EQ(record.m_sBranches.m_fAlphaTestValue, 255.0f);
  EXPECT_EQ(record.m_sBranches.m_usNumStrips, 0);
  EXPECT_FALSE(record.m_sLeaves0.m_bIsActive);
  EXPECT_FALSE(record.m_sLeaves1.m_bIsActive);
  ASSERT_TRUE(record.m_sBillboard0.m_bIsActive);
  EXPECT_TRUE(record.m_sBillboard1.m_bIsActive);  // the 360-degree choice blends two images
  EXPECT_TRUE(record.m_sHorizontalBillboard.m_bIsActive);
  EXPECT_EQ(record.m_sHorizontalBillboard.m_pCoords, tree->Records().m_afHorizontalQuad);
  // Billboard corners: the turned unit quad scaled by the width and the box height.
  const float* quad = record.m_sBillboard0.m_pCoords;
  const CVec corner = GetBillboardCorner(2);
  // Each corner has three floats, so corner 2 starts at 2 * 3 = 6: quad[6] is its x and quad[8]
  // its z.
  EXPECT_FLOAT_EQ(quad[6], corner[0] * tree->Records().m_fBillboardWidth);
  EXPECT_FLOAT_EQ(quad[8], corner[2] * tree->Records().m_cBox.m_cMax[2]);

  // Without the switch, or without images, branch alpha stays at the base and no billboard shows.
  CSpeedTreeRT::SetFadeToBillboard(false);
  tree->GetGeometry(record);
  // With no billboard to fade to, the farthest of the three branch levels stays visible.
  EXPECT_EQ(record.m_sBranches.m_nDiscreteLodLevel, 2);
  EXPECT_EQ(record.m_sBranches.m_fAlphaTestValue, 84.0f);
  EXPECT_FALSE(record.m_sBillboard0.m_bIsActive);
  EXPECT_FALSE(record.m_sHorizontalBillboard.m_bIsActive);
  auto pine = Computed(ConiferTree());
  CSpeedTreeRT::SetFadeToBillboard(true);
  // The pine has no billboard images, so turning the switch on must change nothing at any
  // distance.
  for (const float lod : {0.0f, 0.4f, 1.0f}) {
    pine->SetLodLevel(lod);
    pine->GetGeometry(record);
    EXPECT_EQ(record.m_sBranches.m_fAlphaTestValue, 84.0f);
    EXPECT_FALSE(record.m_sBillboard0.m_bIsActive);
  }
}

TEST_F(SpeedTreeRT, TransitionBandGivesTwoLeafLevels) {
  auto tree = Computed(BroadleafTree());
  ASSERT_EQ(tree->GetLeafLodCount(), 3);
  Geometry record;
  // Three leaf levels and no billboard: a boundary at x = 1/3.
  tree->SetLodLevel(1.0f - 1.0f / 3.0f - 0.02f);
  tree->GetGeometry(record, CSpeedTreeRT::LEAF_GEOMETRY);
  ASSERT_TRUE(record.m_sLeaves0.m_bIsActive);
  ASSERT_TRUE(record.m_sLeaves1.m_bIsActive);
  EXPECT_EQ(record.m_sLeaves0.m_nDiscreteLodLevel, 0);
  EXPECT_EQ(record.m_sLeaves1.m_nDiscreteLodLevel, 1);
  EXPECT_GT(record.m_sLeaves0.m_fAlphaTestValue, 84.0f);
  EXPECT_LT(record.m_sLeaves1.m_fAlphaTestValue, 255.0f);
  EXPECT_EQ(record.m_sBranches.m_nDiscreteLodLevel, -1);  // not requested: untouched

  // Mode 3 always shows level 0; other modes the discrete level alone.
  tree->Records().m_nTransitionMode = 3;
  tree->GetGeometry(record, CSpeedTreeRT::LEAF_GEOMETRY);
  EXPECT_EQ(record.m_sLeaves0.m_nDiscreteLodLevel, 0);
  EXPECT_FALSE(record.m_sLeaves1.m_bIsActive);
  tree->Records().m_nTransitionMode = 0;
  // x = 0.9 is in the last third, which gives level 2.
  tree->SetLodLevel(0.1f);
  tree->GetGeometry(record, CSpeedTreeRT::LEAF_GEOMETRY);
  EXPECT_EQ(record.m_sLeaves0.m_nDiscreteLodLevel, 2);
  EXPECT_FALSE(record.m_sLeaves1.m_bIsActive);

  // A leaf override picks that level at the base alpha.
  tree->GetGeometry(record, CSpeedTreeRT::LEAF_GEOMETRY, -1, -1, 1);
  EXPECT_EQ(record.m_sLeaves0.m_nDiscreteLodLevel, 1);
  EXPECT_EQ(record.m_sLeaves0.m_fAlphaTestValue, 84.0f);
}

TEST_F(SpeedTreeRT, LevelOverridesFillOnlyTheirBlock) {
  auto tree = Computed(PalmTree());
  Geometry record;
  // The lowest level would pick the coarsest strips, so getting level 0 below shows that the
  // override wins.
  tree->SetLodLevel(0.0f);
  tree->GetGeometry(record, CSpeedTreeRT::BRANCH_GEOMETRY, 0);
  EXPECT_EQ(record.m_sBranches.m_nDiscreteLodLevel, 0);
  // Blocks that were not asked for keep their empty values.
  EXPECT_EQ(record.m_sFronds.m_nDiscreteLodLevel, -1);
  EXPECT_FALSE(record.m_sLeaves0.m_bIsActive);
  ASSERT_GT(tree->GetFrondLodCount(), 1);
  tree->GetGeometry(record, CSpeedTreeRT::FROND_GEOMETRY, -1, 1);
  EXPECT_EQ(record.m_sFronds.m_nDiscreteLodLevel, 1);
  EXPECT_GT(record.m_sFronds.m_usNumStrips, 0);
  const auto* strips = tree->Records().m_cFrondGeometry.GetLodStrips(1);
  ASSERT_NE(strips, nullptr);
  // The record points into the tree's own strips and holds no copy, so it must not be used after
  // the tree's records are gone.
  EXPECT_EQ(record.m_sFronds.m_pStrips[0], (*strips)[0].data());
  EXPECT_EQ(record.m_sFronds.m_pStripLengths[0], (*strips)[0].size());
}

TEST_F(SpeedTreeRT, TurningBillboardsNeverReadPastTheImages) {
  auto tree = Computed(BroadleafTree());
  CSpeedTreeRT::SetFadeToBillboard(true);
  tree->SetLodLevel(0.0f);
  // The sample has four images of eight floats each, 32 in all, and the record points into this
  // list.
  const std::vector<float>& images = tree->Records().m_pTexCoords->m_vBillboardCoords;
  const float* first = images.data();
  const float* end = images.data() + images.size();
  Geometry record;
  const float eye[3] = {0, 0, 0};
  // Steps of 5 degrees take the camera through the full circle, past each change from one image to
  // the next, including the wrap from the last image back to the first.
  for (int degrees = 0; degrees < 360; degrees += 5) {
    const float radians = static_cast<float>(degrees) * 3.14159265f / 180.0f;
    const float look[3] = {std::cos(radians), std::sin(radians), 0.0f};
    CSpeedTreeRT::SetCamera(eye, look);
    tree->GetGeometry(record);
    ASSERT_TRUE(record.m_sBillboard0.m_bIsActive);
    ASSERT_TRUE(record.m_sBillboard1.m_bIsActive);
    for (const auto* block : {&record.m_sBillboard0, &record.m_sBillboard1}) {
      EXPECT_GE(block->m_pTexCoords, first) << degrees;
      // A block reads eight floats from its pointer, so the pointer plus 8 may at most equal the
      // end.
      EXPECT_LE(block->m_pTexCoords + 8, end) << degrees;
      EXPECT_GE(block->m_fAlphaTestValue, 84.0f);
      EXPECT_LE(block->m_fAlphaTestValue, 255.0f);
    }
  }
  // The simple override keeps the first image and no second billboard.
  tree->GetGeometry(record, CSpeedTreeRT::ALL_GEOMETRY | CSpeedTreeRT::SIMPLE_BILLBOARD_OVERRIDE);
  EXPECT_EQ(record.m_sBillboard0.m_pTexCoords, first);
  EXPECT_FALSE(record.m_sBillboard1.m_bIsActive);
}

TEST_F(SpeedTreeRT, TexturesAndCollision) {
  auto tree = Computed(BroadleafTree());
  CSpeedTreeRT::STextureNames names;
  tree->GetTextures(names);
  EXPECT_STREQ(names.m_pBranchTextureFilename, tree->Records().m_cEngine.m_strBranchTexture.c_str());
  EXPECT_EQ(names.m_uiNumLeafTextures, 3u);
  // The tree was described with a directory and a backslash before this name; just the file name
  // is handed out.
  EXPECT_STREQ(names.m_pLeafTextureFilenames[1], "oak_leaf_b.dds");
  EXPECT_STREQ(names.m_pCompositeFilename, "oak_composite.dds");

  ASSERT_EQ(tree->GetCollisionObjectCount(), 3u);
  int32_t type = -1;
  float position[3], dimensions[3];
  tree->GetCollisionObject(1, type, position, dimensions);
  // The sample's second object was written with type 1.
  EXPECT_EQ(type, CSpeedTreeRT::CO_CYLINDER);
  EXPECT_EQ(dimensions[1], 30.0f);
  float box[6];
  tree->GetBoundingBox(box);
  // The box holds the three minimum values first and then the three maximum values, so this
  // compares the lowest and highest z.
  EXPECT_LT(box[2], box[5]);
}

}  // namespace
