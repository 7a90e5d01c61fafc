#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "render/CullingManager.h"
#include "render/SpherePack.h"
#include "render/tests/TestObject.h"

namespace {

// Records every report of the queries it is handed to.
struct RecordingCallback : SpherePackCallback {
  struct Report {
    SpherePack* node;
    int state;
    Vector3 hit;
  };
  void VisibilityCallback(const ViewVolume&, SpherePack* node, int state) override {
    visibility.push_back({node, state, {}});
  }
  void RayTraceCallback(const Vector3&, const Vector3&, float, const Vector3& hit,
                        SpherePack* node) override {
    rays.push_back({node, 0, hit});
  }
  void RangeTestCallback(const Vector3&, float, SpherePack* node, int state) override {
    ranges.push_back({node, state, {}});
  }
  void PointTest2dCallback(const Vector3&, SpherePack* node, int state) override {
    points.push_back({node, state, {}});
  }

  std::set<SpherePack*> RangeNodes() const {
    std::set<SpherePack*> s;
    for (const auto& r : ranges) s.insert(r.node);
    return s;
  }

  std::vector<Report> visibility, rays, ranges, points;
};

class SpherePackTest : public testing::Test {
 protected:
  SpherePack* Add(const Vector3& centre, float radius) {
    return factory.AddSphere(centre, radius, nullptr, SpherePackFactory::KIND_OBJECT,
                             SpherePack::FLAG_LEAF_TREE);
  }
  std::set<SpherePack*> InRange(const Vector3& centre, float radius) {
    RecordingCallback cb;
    factory.VisitSpheresInRange(centre, radius, &cb);
    return cb.RangeNodes();
  }

  SpherePackFactory factory{100, 6400.0f, 1600.0f, 400.0f};
};

TEST_F(SpherePackTest, NewSphereIsOutOfReachUntilProcessed) {
  SpherePack* a = Add({100, 100, 0}, 10);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->GetParent(), factory.GetLeafTreeRoot()) << "waits in the leaf-tree root's child list";
  EXPECT_TRUE(a->HasFlag(SpherePack::FLAG_INTEGRATE));
  EXPECT_TRUE(InRange({100, 100, 0}, 50).empty());
  RecordingCallback rays;
  factory.RayTrace({100, 100, 0}, {0, 0, 0}, &rays);
  EXPECT_TRUE(rays.rays.empty());

  factory.Process();
  EXPECT_FALSE(a->HasFlag(SpherePack::FLAG_INTEGRATE));
  EXPECT_EQ(InRange({100, 100, 0}, 50), std::set<SpherePack*>{a});
}

// A callback that starts another query while reporting: the inner query is refused in every build, the
// outer one finishes and later queries work.
TEST_F(SpherePackTest, QueriesStartedInsideAQueryAreRefused) {
  SpherePack* a = Add({0, 0, 0}, 10);
  SpherePack* b = Add({50, 0, 0}, 10);
  factory.Process();
  struct Nesting : RecordingCallback {
    SpherePackFactory* factory = nullptr;
    RecordingCallback inner;
    void RangeTestCallback(const Vector3& c, float r, SpherePack* node, int state) override {
      RecordingCallback::RangeTestCallback(c, r, node, state);
      factory->VisitSpheresInRange({0, 0, 0}, 1000, &inner);
      factory->RayTrace({0, 0, 100}, {0, 0, -200}, &inner);
      factory->PointTest({0, 0, 0}, &inner);
    }
  } nesting;
  nesting.factory = &factory;
  testing::internal::CaptureStderr();
  factory.VisitSpheresInRange({0, 0, 0}, 1000, &nesting);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(nesting.RangeNodes(), (std::set<SpherePack*>{a, b})) << "the outer query reports everything";
  EXPECT_TRUE(nesting.inner.ranges.empty());
  EXPECT_TRUE(nesting.inner.rays.empty());
  EXPECT_TRUE(nesting.inner.points.empty());
  EXPECT_NE(log.find("a query started inside another query was refused"), std::string::npos);
  EXPECT_EQ(InRange({0, 0, 0}, 1000), (std::set<SpherePack*>{a, b})) << "the next query runs";
}

TEST_F(SpherePackTest, LeafSuperSpheresGrowOnlyUpToTheLeafSize) {
  SpherePack* a = Add({0, 0, 0}, 10);
  factory.Process();
  SpherePack* parent = a->GetParent();
  ASSERT_TRUE(parent->HasFlag(SpherePack::FLAG_SUPERSPHERE));
  EXPECT_FLOAT_EQ(parent->GetRadius(), 410.0f) << "a new super-sphere is its child plus the gravy";

  SpherePack* near = Add({500, 0, 0}, 10);  // 100 beyond the super-sphere: it grows to take it in
  factory.Process();
  EXPECT_EQ(near->GetParent(), parent);
  EXPECT_LE(parent->GetRadius(), 1600.0f);

  SpherePack* far = Add({3000, 0, 0}, 10);  // growing would pass 1600: a new super-sphere
  factory.Process();
  ASSERT_NE(far->GetParent(), parent);
  EXPECT_FLOAT_EQ(far->GetParent()->GetRadius(), 410.0f);
  EXPECT_EQ(InRange({0, 0, 0}, 4000).size(), 3u);
}

TEST_F(SpherePackTest, SuperSphereGoesWithItsLastChildAndItsLink) {
  SpherePack* a = Add({0, 0, 0}, 10);
  SpherePack* b = Add({20, 0, 0}, 10);
  factory.Process();
  factory.Process();  // the link made by the first pass finds its root-tree parent
  ASSERT_EQ(a->GetParent(), b->GetParent());
  EXPECT_EQ(factory.GetUsedCount(), 5)
      << "two objects, a leaf super-sphere, its link and a root-tree super-sphere";

  factory.Remove(a);
  EXPECT_EQ(factory.GetUsedCount(), 4);
  factory.Remove(b);
  EXPECT_EQ(factory.GetUsedCount(), 0) << "the emptied super-spheres went at once, link included";
  EXPECT_EQ(factory.GetLeafTreeRoot()->GetChildCount(), 0);
  EXPECT_EQ(factory.GetRootTreeRoot()->GetChildCount(), 0);

  // The freed nodes serve again.
  EXPECT_NE(Add({0, 0, 0}, 5), nullptr);
  factory.Process();
  EXPECT_EQ(InRange({0, 0, 0}, 10).size(), 1u);
}

TEST_F(SpherePackTest, RemovingAQueuedSphereClearsItsQueueEntry) {
  SpherePack* a = Add({0, 0, 0}, 10);
  factory.Remove(a);
  Add({5000, 0, 0}, 10);
  factory.Process();  // must not touch the freed node
  EXPECT_EQ(InRange({0, 0, 0}, 100).size(), 0u);
  EXPECT_EQ(InRange({5000, 0, 0}, 100).size(), 1u);
}

TEST_F(SpherePackTest, PoolExhaustionReturnsNullAndWaits) {
  SpherePackFactory small{2, 6400.0f, 1600.0f, 400.0f};  // 8 nodes
  std::vector<SpherePack*> nodes;
  for (int i = 0; i < 8; ++i)
    nodes.push_back(small.AddSphere({i * 5000.0f, 0, 0}, 10, nullptr, 0, SpherePack::FLAG_LEAF_TREE));
  EXPECT_EQ(small.AddSphere({0, 0, 0}, 10, nullptr, 0, SpherePack::FLAG_LEAF_TREE), nullptr);
  small.Process();  // no node left for any super-sphere: every sphere keeps waiting
  for (SpherePack* n : nodes) EXPECT_TRUE(n->HasFlag(SpherePack::FLAG_INTEGRATE));
  for (int i = 2; i < 8; ++i) small.Remove(nodes[static_cast<size_t>(i)]);
  small.Process();
  small.Process();
  RecordingCallback cb;
  small.VisitSpheresInRange({0, 0, 0}, 100000, &cb);
  EXPECT_EQ(cb.RangeNodes(), (std::set<SpherePack*>{nodes[0], nodes[1]}));
}

TEST_F(SpherePackTest, ManyAddsAndRemovesWithinOneFrameDoNotOverflowTheQueue) {
  SpherePackFactory small{2, 6400.0f, 1600.0f, 400.0f};  // queues of 8 entries
  for (int i = 0; i < 50; ++i)
    small.Remove(small.AddSphere({0, 0, 0}, 10, nullptr, 0, SpherePack::FLAG_LEAF_TREE));
  SpherePack* a = small.AddSphere({0, 0, 0}, 10, nullptr, 0, SpherePack::FLAG_LEAF_TREE);
  SpherePack* b = small.AddSphere({100, 0, 0}, 10, nullptr, 0, SpherePack::FLAG_LEAF_TREE);
  small.Remove(small.AddSphere({0, 0, 0}, 10, nullptr, 0, SpherePack::FLAG_LEAF_TREE));
  small.Process();
  small.Process();
  RecordingCallback cb;
  small.VisitSpheresInRange({0, 0, 0}, 1000, &cb);
  EXPECT_EQ(cb.RangeNodes(), (std::set<SpherePack*>{a, b}));
  EXPECT_FALSE(a->HasFlag(SpherePack::FLAG_INTEGRATE));
}

TEST_F(SpherePackTest, RangeRayAndPointQueries) {
  SpherePack* a = Add({0, 0, 0}, 50);
  SpherePack* b = Add({300, 0, 0}, 50);
  SpherePack* c = Add({0, 0, 1000}, 50);  // above a: only the height differs
  factory.Process();
  factory.Process();

  struct RangeCase {
    Vector3 centre;
    float radius;
    std::set<SpherePack*> expected;
  } ranges[] = {
      {{0, 0, 0}, 10, {a}},
      {{150, 0, 0}, 120, {a, b}},
      {{150, 0, 0}, 90, {}},
      {{0, 0, 500}, 460, {a, c}},
  };
  for (const auto& r : ranges)
    EXPECT_EQ(InRange(r.centre, r.radius), r.expected)
        << r.centre.x << "," << r.centre.z << " r " << r.radius;

  // Range states: a query swallowing the whole sphere reports it as inside.
  RecordingCallback whole;
  factory.VisitSpheresInRange({0, 0, 0}, 5000, &whole);
  for (const auto& r : whole.ranges) EXPECT_EQ(r.state, SpherePackCallback::STATE_INSIDE);

  // A ray along x from the left hits a and b within its length, and not behind its origin.
  RecordingCallback ray;
  factory.RayTrace({-500, 0, 0}, {600, 0, 0}, &ray);
  ASSERT_EQ(ray.rays.size(), 1u) << "b lies beyond the ray's length";
  EXPECT_EQ(ray.rays[0].node, a);
  EXPECT_NEAR(ray.rays[0].hit.x, -50.0f, 1e-3f);
  RecordingCallback longRay;
  factory.RayTrace({-500, 0, 0}, {2000, 0, 0}, &longRay);
  EXPECT_EQ(longRay.rays.size(), 2u);
  RecordingCallback backwards;
  factory.RayTrace({-500, 0, 0}, {-2000, 0, 0}, &backwards);
  EXPECT_TRUE(backwards.rays.empty());

  // A zero direction reports the spheres holding the origin, hit at the origin.
  RecordingCallback still;
  factory.RayTrace({10, 10, 1000}, {0, 0, 0}, &still);
  ASSERT_EQ(still.rays.size(), 1u);
  EXPECT_EQ(still.rays[0].node, c);
  EXPECT_EQ(still.rays[0].hit.z, 1000.0f);

  // The point test ignores z.
  RecordingCallback point;
  factory.PointTest({10, 10, -7777}, &point);
  std::set<SpherePack*> hit;
  for (const auto& p : point.points) {
    hit.insert(p.node);
    EXPECT_EQ(p.state, SpherePackCallback::STATE_PARTIAL);
  }
  EXPECT_EQ(hit, (std::set<SpherePack*>{a, c}));
}

TEST_F(SpherePackTest, MovedSphereLeavesItsParentOnlyBeyondTheBindingDistance) {
  SpherePack* a = Add({0, 0, 0}, 10);
  SpherePack* b = Add({0, 100, 0}, 10);
  factory.Process();
  SpherePack* parent = a->GetParent();
  ASSERT_EQ(b->GetParent(), parent);

  a->NewPosRadius({0, 20, 0}, 10);  // a small step stays inside
  EXPECT_EQ(a->GetParent(), parent);
  a->NewPosRadius({5000, 0, 0}, 10);  // far away: it leaves and waits for a new parent
  EXPECT_TRUE(a->HasFlag(SpherePack::FLAG_INTEGRATE));
  EXPECT_EQ(a->GetParent(), factory.GetLeafTreeRoot());
  factory.Process();
  EXPECT_NE(a->GetParent(), parent);
  EXPECT_EQ(InRange({5000, 0, 0}, 20), std::set<SpherePack*>{a});
}

TEST(SphereCompute, BoundsEveryPoint) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> d(-100.0f, 100.0f);
  std::vector<Vector3> points(200);
  for (auto& p : points) p = {d(rng), d(rng) * 0.3f, d(rng) * 2.0f};
  Sphere s;
  s.Compute(points.data(), points.size());
  for (const auto& p : points)
    EXPECT_LE(std::sqrt(Vector3LengthSq(p - s.GetCentre())), s.GetRadius() + 1e-3f);
  EXPECT_LT(s.GetRadius(), 260.0f) << "not wildly larger than the 200-unit spread";
  EXPECT_EQ(SpherePack::IsValidPosition({3276699, 0, 0}), true);
  EXPECT_EQ(SpherePack::IsValidPosition({0, -3276700, 0}), false);
}

TEST(ViewVolumeTest, BoundingSphereHoldsTheWholeFrustum) {
  // For every field of view the quick sphere test must never reject a point inside the frustum.
  for (float fov : {30.0f, 45.0f, 50.0f, 60.0f, 90.0f, 120.0f}) {
    CGraphicBase::SetPerspective(fov, 16.0f / 9.0f, 10.0f, 5000.0f);
    const Matrix4 view = MatrixLookTo({0, 0, 0}, {0, -1, 0}, {0, 0, 1});  // looking along +y
    const Matrix4 vp = Matrix4Multiply(view, CGraphicBase::GetProjectionMatrix());
    ViewVolume volume;
    volume.BuildFromCamera(vp, 10.0f, 5000.0f, fov, 16.0f / 9.0f, {0, 0, 0}, {0, 1, 0});
    const float h = std::tan(fov * 0.5f * 3.14159265f / 180.0f) * 4990.0f;
    const Vector3 farCorner{h * 16.0f / 9.0f, 4990.0f, h};
    EXPECT_NE(volume.ClassifySphere(farCorner, 1.0f), ViewVolume::OUTSIDE) << fov;
    EXPECT_EQ(volume.ClassifySphere({0, 2500, 0}, 1.0f), ViewVolume::INSIDE) << fov;
    EXPECT_EQ(volume.ClassifySphere({0, -100, 0}, 1.0f), ViewVolume::OUTSIDE) << fov;
    EXPECT_EQ(volume.ClassifySphere({0, 5000, 0}, 50.0f), ViewVolume::PARTIAL) << fov;
  }
}

// --- culling manager with placed objects -------------------------------------------------------------------

class CullingTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CGraphicBase::SetupDeviceState(1024, 768));
    CCameraManager::Instance().SetCurrentCamera(CCameraManager::DEFAULT_CAMERA);
    CGraphicBase::SetPerspective(fov, 1024.0f / 768.0f, 100.0f, 5000.0f);
    culling = std::make_unique<CCullingManager>();
  }
  void TearDown() override {
    objects.clear();
    culling.reset();
  }

  CTestObject* Place(const Vector3& centre, float radius) {
    objects.push_back(std::make_unique<CTestObject>());
    CTestObject* o = objects.back().get();
    o->SetSphere(centre, radius);
    o->RegisterToCulling();
    return o;
  }

  void Look(const Vector3& eye, const Vector3& target) {
    CGraphicBase::SetEyeCamera(eye.x, eye.y, eye.z, target.x, target.y, target.z, 0, 0, 1);
  }

  // Exact frustum test against the six planes: visible unless wholly behind one of them.
  static bool VisibleByPlanes(const ViewVolume& v, const Vector3& c, float r) {
    for (int i = 0; i < ViewVolume::PLANE_COUNT; ++i) {
      const Vector4& p = v.GetPlane(i);
      if (p.x * c.x + p.y * c.y + p.z * c.z + p.w <= -r) return false;
    }
    return true;
  }

  float fov = 30.0f;
  std::unique_ptr<CCullingManager> culling;
  std::vector<std::unique_ptr<CTestObject>> objects;
};

// Counts the visibility callbacks each object receives.
struct CountingManager : RecordingCallback {};

TEST_F(CullingTest, OneCallbackPerChangeAndEveryFrameOnTheBorder) {
  Look({0, -1000, 0}, {0, 0, 0});
  CTestObject* inside = Place({0, 0, 0}, 10);
  CTestObject* border = Place({0, 4000, 0}, 2000);  // cut by the far plane
  CTestObject* behind = Place({0, -3000, 0}, 10);
  culling->ProcessPending();
  culling->ProcessPending();

  RecordingCallback cb;
  CGraphicBase::UpdateViewMatrix();
  CScreen::BuildViewFrustum();
  for (int frame = 0; frame < 5; ++frame)
    culling->GetFactory().FrustumTest(CGraphicBase::GetViewVolume(), &cb);
  auto count = [&](CTestObject* o, int state) {
    return std::count_if(cb.visibility.begin(), cb.visibility.end(),
                         [&](const auto& r) { return r.node == o->GetCullingNode() && r.state == state; });
  };
  EXPECT_EQ(count(inside, SpherePackCallback::STATE_INSIDE), 1);
  EXPECT_EQ(count(border, SpherePackCallback::STATE_PARTIAL), 5);
  EXPECT_EQ(count(behind, SpherePackCallback::STATE_OUTSIDE), 1);
  EXPECT_EQ(cb.visibility.size(), 7u);

  // The manager itself hides and shows the objects.
  culling->ResetVisibility();
  culling->CullVisibleObjects();
  EXPECT_TRUE(inside->IsShowing());
  EXPECT_TRUE(border->IsShowing());
  EXPECT_FALSE(behind->IsShowing());
  Look({0, -1000, 0}, {0, -2000, 0});  // turn round
  culling->CullVisibleObjects();
  EXPECT_FALSE(inside->IsShowing());
  EXPECT_TRUE(behind->IsShowing());
}

// A classification is kept while neither the sphere nor the view volume changes: a still sphere seen by a
// still camera, a sphere moving out of a still camera's view, and a still sphere left behind by the camera.
TEST_F(CullingTest, KeptClassificationsFollowMovesOfTheSphereAndTheCamera) {
  Look({0, -1000, 0}, {0, 0, 0});
  // One super-sphere on the border of the view holds all three, so its children are classified each pass.
  CTestObject* still = Place({0, 0, 0}, 10);
  CTestObject* walker = Place({0, 50, 0}, 10);
  Place({600, 0, 0}, 10);
  culling->ProcessPending();
  culling->ProcessPending();
  const auto frame = [&] {
    culling->ProcessPending();
    culling->CullVisibleObjects();
  };
  frame();
  const uint32_t generation = CGraphicBase::GetViewVolume().GetGeneration();
  ASSERT_NE(generation, 0u);
  frame();
  EXPECT_EQ(CGraphicBase::GetViewVolume().GetGeneration(), generation) << "the camera did not move";
  EXPECT_TRUE(still->IsShowing());
  EXPECT_TRUE(walker->IsShowing());
  const SpherePack* parent = walker->GetCullingNode()->GetParent();
  ASSERT_NE(parent, nullptr);
  ASSERT_EQ(still->GetCullingNode()->GetParent(), parent);

  // Out of the view to the left in small steps, within its parent's reach, while the camera stays.
  for (float x = -30.0f; x >= -420.0f; x -= 30.0f) {
    walker->SetSphere({x, 50, 0}, 10);
    walker->Update();
    frame();
  }
  ASSERT_EQ(walker->GetCullingNode()->GetParent(), parent) << "the walk must keep the walker in its parent";
  EXPECT_FALSE(walker->IsShowing()) << "a sphere that moved is classified again";
  EXPECT_TRUE(still->IsShowing());

  // The camera turns aside: the still sphere is left out of its view, then seen again.
  Look({0, -1000, 0}, {-3000, -1000, 0});
  frame();
  EXPECT_NE(CGraphicBase::GetViewVolume().GetGeneration(), generation);
  EXPECT_FALSE(still->IsShowing()) << "a still sphere is classified again when the camera moves";
  Look({0, -1000, 0}, {0, 0, 0});
  frame();
  EXPECT_TRUE(still->IsShowing());
}

TEST_F(CullingTest, CollectingQueries) {
  CTestObject* a = Place({0, 0, 0}, 50);
  CTestObject* b = Place({1000, 0, 0}, 50);
  culling->ProcessPending();
  culling->ProcessPending();

  culling->CollectInSphere({0, 0, 0}, 100);
  EXPECT_EQ(culling->GetResults(), std::vector<CGraphicObjectInstance*>{a});

  culling->CollectOnRay({-500, 0, 0}, {3000, 0, 0});
  EXPECT_EQ(culling->GetResults().size(), 2u);
  culling->CollectOnRayWithin({-500, 0, 0}, {3000, 0, 0}, 1000.0f);
  EXPECT_TRUE(culling->GetResults().empty()) << "the ray is longer than the limit";
  culling->CollectOnRayWithin({-500, 0, 0}, {3000, 0, 0}, 5000.0f);
  EXPECT_EQ(culling->GetResults().size(), 2u);
  (void)b;
}

TEST_F(CullingTest, ResetRemovesTheObjectFromTheTree) {
  CTestObject* a = Place({0, 0, 0}, 50);
  culling->ProcessPending();
  EXPECT_NE(a->GetCullingNode(), nullptr);
  a->ResetState();
  EXPECT_EQ(a->GetCullingNode(), nullptr);
  culling->CollectInSphere({0, 0, 0}, 100);
  EXPECT_TRUE(culling->GetResults().empty());
  EXPECT_EQ(culling->GetFactory().GetUsedCount(), 0);
}

TEST_F(CullingTest, MovingWithinTheBindingDistanceKeepsTheParent) {
  CTestObject* a = Place({0, 0, 0}, 10);
  Place({0, 300, 0}, 10);
  culling->ProcessPending();
  SpherePack* parent = a->GetCullingNode()->GetParent();
  a->SetSphere({0, 50, 0}, 10);
  a->UpdateBoundingSphere();
  EXPECT_EQ(a->GetCullingNode()->GetParent(), parent);
  a->SetSphere({0, 5000, 0}, 10);
  a->Update();
  EXPECT_TRUE(a->GetCullingNode()->HasFlag(SpherePack::FLAG_INTEGRATE));
  culling->ProcessPending();
  EXPECT_NE(a->GetCullingNode()->GetParent(), parent);
  culling->CollectInSphere({0, 5000, 0}, 20);
  EXPECT_EQ(culling->GetResults(), std::vector<CGraphicObjectInstance*>{a});
}

// A pass that skips the branches where nothing changed must leave every object shown or hidden exactly as a
// pass that walks them all, while objects walk, jump, grow, are hidden and shown by their owners, and come
// and go, under a camera that stands still for a while between turns.
TEST_F(CullingTest, APassThatSkipsQuietBranchesShowsWhatAFullPassWould) {
  std::mt19937 rng(77);
  std::uniform_real_distribution<float> across(-3000.0f, 3000.0f), ahead(-1500.0f, 5500.0f);
  std::uniform_real_distribution<float> up(-200.0f, 200.0f), step(-40.0f, 40.0f), size(5.0f, 80.0f);
  for (int i = 0; i < 600; ++i) Place({across(rng), ahead(rng), up(rng)}, size(rng));
  culling->ProcessPending();
  culling->ProcessPending();
  const auto pick = [&] {
    return objects[std::uniform_int_distribution<size_t>(0, objects.size() - 1)(rng)].get();
  };

  for (int frame = 0; frame < 80; ++frame) {
    if (frame % 10 == 0) Look({0, -1000, 0}, {static_cast<float>(frame) * 20.0f - 800.0f, 0, 0});
    for (int i = 0; i < 20; ++i) {  // small steps, mostly within their parents
      CTestObject* o = pick();
      const Vector3 c = o->m_sphereCentre;
      o->SetSphere({c.x + step(rng), c.y + step(rng), c.z}, o->m_sphereRadius);
      o->Update();
    }
    for (int i = 0; i < 3; ++i) {  // far jumps, into and out of the view
      CTestObject* o = pick();
      o->SetSphere({across(rng), ahead(rng), up(rng)}, o->m_sphereRadius);
      o->Update();
    }
    CTestObject* grower = pick();
    grower->SetSphere(grower->m_sphereCentre, size(rng));
    grower->Update();
    for (int i = 0; i < 3; ++i) pick()->Hide();
    pick()->Show();
    CTestObject* again = pick();
    again->ResetState();
    again->RegisterToCulling();
    culling->ProcessPending();

    culling->CullVisibleObjects();
    std::vector<bool> quiet;
    for (const auto& o : objects) quiet.push_back(o->IsShowing());
    culling->GetFactory().FrustumTest(CGraphicBase::GetViewVolume(), culling.get(), false);
    for (size_t i = 0; i < objects.size(); ++i)
      ASSERT_EQ(quiet[i], objects[i]->IsShowing()) << "frame " << frame << ", object " << i;
  }

  // With nothing changed since, a skipping pass reports nothing, a full one every object on the border.
  RecordingCallback skipping, full;
  culling->GetFactory().FrustumTest(CGraphicBase::GetViewVolume(), &skipping, true);
  culling->GetFactory().FrustumTest(CGraphicBase::GetViewVolume(), &full, false);
  EXPECT_TRUE(skipping.visibility.empty());
  EXPECT_FALSE(full.visibility.empty());
}

// Queries that want only solid objects or only grounds find exactly the objects that offer them, however the
// shapes and heights come and go after the objects joined the tree, and while they move among a crowd.
TEST_F(CullingTest, FilteredQueriesFindExactlyTheObjectsOfferingWhatTheyWant) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> near(-1500.0f, 1500.0f), step(-60.0f, 60.0f);
  for (int i = 0; i < 400; ++i) Place({near(rng), near(rng), 0.0f}, 20.0f);
  culling->ProcessPending();
  culling->ProcessPending();
  EXPECT_EQ(objects[0]->GetCullingNode()->GetParent()->GetHolds(), SpherePack::HOLDS_ANY)
      << "a crowd's branch holds nothing solid";

  TCollisionDataRecord shape;
  shape.type = TCollisionDataRecord::TYPE_SPHERE;
  shape.dimensions[0] = 15.0f;
  const std::vector<TCollisionDataRecord> shapes{shape};
  auto* ground = reinterpret_cast<CAttributeInstance*>(&rng);  // only its presence counts
  const auto pick = [&] {
    return objects[std::uniform_int_distribution<size_t>(0, objects.size() - 1)(rng)].get();
  };

  for (int round = 0; round < 300; ++round) {
    CTestObject* o = pick();
    switch (round % 6) {
      case 0:
        o->UpdateCollisionData(&shapes);
        break;
      case 1:
        o->UpdateHeightData(ground);
        break;
      case 2:
        o->DestroyCollisionInstances();
        break;
      case 3:
        o->UpdateHeightData(nullptr);
        break;
      case 4: {
        const Vector3 c = o->m_sphereCentre;
        o->SetSphere({c.x + step(rng), c.y + step(rng), 0.0f}, o->m_sphereRadius);
        o->Update();
        break;
      }
      default:
        culling->ProcessPending();
        break;
    }

    const Vector3 centre{near(rng), near(rng), 0.0f};
    const float radius = 700.0f;
    culling->CollectInSphere(centre, radius);
    std::set<CGraphicObjectInstance*> solid, grounds;
    for (CGraphicObjectInstance* found : culling->GetResults())
      if (found->GetCollisionInstanceCount() != 0) solid.insert(found);
    culling->CollectInSphere(centre, radius, SpherePack::HOLDS_COLLISION);
    const std::set<CGraphicObjectInstance*> filtered(culling->GetResults().begin(),
                                                     culling->GetResults().end());
    ASSERT_EQ(filtered, solid) << "round " << round;

    // A point on some object, so that the point test has something to find.
    const Vector3 point = pick()->m_sphereCentre;
    RecordingCallback all, heights;
    culling->GetFactory().PointTest(point, &all);
    culling->GetFactory().PointTest(point, &heights, SpherePack::HOLDS_HEIGHT);
    std::set<SpherePack*> expected, got;
    for (const auto& r : all.points)
      if (static_cast<CGraphicObjectInstance*>(r.node->GetUserData())->HasHeightInstance())
        expected.insert(r.node);
    for (const auto& r : heights.points) got.insert(r.node);
    ASSERT_EQ(got, expected) << "round " << round;
  }
}

class CullingRandomScene : public CullingTest, public testing::WithParamInterface<float> {
 protected:
  void SetUp() override {
    fov = GetParam();
    CullingTest::SetUp();
  }
};

// 10,000 spheres, a camera flying through them and some objects moving: after every pass each object whose
// sphere the exact plane test sees must be shown, and objects clearly outside must be hidden.
TEST_P(CullingRandomScene, NeverHidesAVisibleSphere) {
  std::mt19937 rng(1234);
  std::uniform_real_distribution<float> pos(-12000.0f, 12000.0f);
  std::uniform_real_distribution<float> height(-200.0f, 600.0f);
  std::uniform_real_distribution<float> size(5.0f, 150.0f);
  for (int i = 0; i < 10000; ++i) Place({pos(rng), pos(rng), height(rng)}, size(rng));

  std::uniform_real_distribution<float> step(-300.0f, 300.0f);
  for (int frame = 0; frame < 60; ++frame) {
    const float angle = static_cast<float>(frame) * 0.11f;
    const Vector3 eye{std::cos(angle) * 6000.0f, std::sin(angle) * 6000.0f, 800.0f};
    const Vector3 target{std::cos(angle + 1.2f) * 3000.0f, std::sin(angle + 1.2f) * 3000.0f, 0.0f};
    Look(eye, target);

    for (int i = 0; i < 200; ++i) {
      CTestObject* o = objects[static_cast<size_t>((frame * 200 + i * 37) % 10000)].get();
      Vector3 c = o->m_sphereCentre;
      o->SetSphere({c.x + step(rng), c.y + step(rng), c.z}, o->m_sphereRadius);
      o->Update();
    }
    culling->ProcessPending();
    culling->CullVisibleObjects();

    const ViewVolume& volume = CGraphicBase::GetViewVolume();
    int wrong = 0, clearlyOutsideShown = 0;
    for (const auto& o : objects) {
      const bool visible = VisibleByPlanes(volume, o->m_sphereCentre, o->m_sphereRadius);
      if (visible && !o->IsShowing()) ++wrong;
      if (!VisibleByPlanes(volume, o->m_sphereCentre, o->m_sphereRadius + 1.0f) && o->IsShowing() &&
          !o->GetCullingNode()->HasFlag(SpherePack::FLAG_INTEGRATE))
        ++clearlyOutsideShown;
    }
    ASSERT_EQ(wrong, 0) << "frame " << frame;
    EXPECT_EQ(clearlyOutsideShown, 0) << "frame " << frame;
  }
}

INSTANTIATE_TEST_SUITE_P(FieldsOfView, CullingRandomScene, testing::Values(30.0f, 50.0f, 75.0f));

}  // namespace
