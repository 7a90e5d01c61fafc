#include <gtest/gtest.h>

#include <cmath>

#include "effect/EffectUpdateDecorator.h"
#include "effect/ParticleInstance.h"
#include "render/Camera.h"

namespace {

struct ParticleFixture : ::testing::Test {
  CCameraManager cameras;
  CParticleProperty property;
  CParticleInstance* p = nullptr;

  void SetUp() override {
    CCamera* camera = cameras.GetCurrentCamera();
    ASSERT_NE(camera, nullptr);
    // Looking along +y from behind the origin, z up.
    camera->SetViewParams({0.0f, -100.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
    p = CParticleInstance::New();
    p->m_particleProperty = &property;
    p->m_lifeTime = p->m_lifeLeft = 2.0f;
    p->m_rotation = 0.0f;  // pooled particles keep what emission sets
    p->m_origin = {};
  }
  void TearDown() override { CParticleInstance::Delete(p); }

  static void ExpectVector(const Vector3& v, float x, float y, float z) {
    EXPECT_NEAR(v.x, x, 1e-4f);
    EXPECT_NEAR(v.y, y, 1e-4f);
    EXPECT_NEAR(v.z, z, 1e-4f);
  }
};

}  // namespace

TEST_F(ParticleFixture, AgesAndDiesAfterItsLife) {
  property.m_scaleX = {{0.0f, 0.0f}, {1.0f, 1.0f}};
  CParticleSystemData data;
  *data.GetParticlePropertyPointer() = CParticleProperty();
  data.GetParticlePropertyPointer()->m_scaleX = property.m_scaleX;
  data.GetParticlePropertyPointer()->m_color = {{0.0f, 0xFFFFFFFFu}};
  data.GetParticlePropertyPointer()->m_scaleY = {{0.0f, 1.0f}};
  data.BuildDecorators(p);
  EXPECT_TRUE(p->Update(1.0f, 0.0f));
  EXPECT_FLOAT_EQ(p->m_scaleX, 0.5f);  // age 0.5
  EXPECT_TRUE(p->Update(1.0f, 0.0f));  // life left exactly 0: still alive at age 1
  EXPECT_FLOAT_EQ(p->m_scaleX, 1.0f);
  EXPECT_FALSE(p->Update(0.001f, 0.0f));
}

TEST_F(ParticleFixture, MovesAndTurnsAboutItsOrigin) {
  p->m_position = {5.0f, 0.0f, 0.0f};
  p->m_velocity = {10.0f, 0.0f, 0.0f};
  ASSERT_TRUE(p->Update(0.1f, 0.0f));
  ExpectVector(p->m_lastPosition, 5.0f, 0.0f, 0.0f);
  ExpectVector(p->m_position, 6.0f, 0.0f, 0.0f);

  struct SCase {
    int attach;
    Vector3 axis;
    Vector3 expected;
  } cases[] = {
      {1, {0, 0, 1}, {0, -1, 0}},   // in the XY plane
      {0, {0, 0, 1}, {0, -1, 0}},   // about the stored axis: the same turn about +z
      {0, {0, 0, -1}, {0, 1, 0}},   // about -z the other way
      {0, {0, 0, 5}, {0, -1, 0}},   // the axis is normalised
  };
  for (const SCase& c : cases) {
    property.m_attachFlag = c.attach;
    property.m_rotationAxis = c.axis;
    p->m_origin = {10.0f, 10.0f, 3.0f};
    p->m_position = {11.0f, 10.0f, 3.0f};
    p->m_velocity = {};
    p->m_lifeLeft = 2.0f;
    ASSERT_TRUE(p->Update(0.0f, 90.0f));
    ExpectVector(p->m_position - p->m_origin, c.expected.x, c.expected.y, c.expected.z);
  }
}

TEST_F(ParticleFixture, QuadCornersByBillboardType) {
  CCamera* camera = cameras.GetCurrentCamera();
  const Vector3 up = camera->GetUp();
  const Vector3 cross = camera->GetCross();
  const Vector3 c{1.0f, 2.0f, 3.0f};
  p->m_sizeX = 1.0f;
  p->m_sizeY = 2.0f;

  // Facing the camera, no rotation.
  p->BuildCorners(nullptr, c, 0.0f);
  const SParticleCorner* k = p->GetCorners();
  Vector3 c0 = c + cross * 2.0f - up;
  Vector3 c3 = c - cross * 2.0f + up;
  ExpectVector(k[0].position, c0.x, c0.y, c0.z);
  ExpectVector(k[3].position, c3.x, c3.y, c3.z);
  EXPECT_EQ(k[0].u, 0.0f);
  EXPECT_EQ(k[0].v, 1.0f);
  EXPECT_EQ(k[3].u, 1.0f);
  EXPECT_EQ(k[3].v, 0.0f);
  EXPECT_FLOAT_EQ(p->GetRadius(), 3.0f);

  // Flat, turned by 90 degrees: U = (0, -1, 0), R = (1, 0, 0).
  property.m_billboardType = CParticleProperty::BILLBOARD_TYPE_LIE;
  p->m_rotation = 90.0f;
  p->m_sizeX = p->m_sizeY = 1.0f;
  p->BuildCorners(nullptr, {}, 0.0f);
  ExpectVector(p->GetCorners()[3].position, 1.0f, -1.0f, 0.0f);  // +U +R
  ExpectVector(p->GetCorners()[0].position, -1.0f, 1.0f, 0.0f);

  // Upright without rotation: U = +z, R across the view in the ground plane.
  property.m_billboardType = CParticleProperty::BILLBOARD_TYPE_Y;
  p->m_rotation = 0.0f;
  p->BuildCorners(nullptr, {}, 0.0f);
  Vector3 k3 = p->GetCorners()[3].position;
  EXPECT_NEAR(k3.z, 1.0f, 1e-5f);
  EXPECT_NEAR(std::fabs(k3.x), 1.0f, 1e-5f);
  EXPECT_NEAR(k3.y, 0.0f, 1e-5f);

  // An extra angle turns both vectors in the XY plane.
  p->BuildCorners(nullptr, {}, 3.14159265f);
  EXPECT_NEAR(p->GetCorners()[3].position.x, -k3.x, 1e-5f);
  EXPECT_NEAR(p->GetCorners()[3].position.z, 1.0f, 1e-5f);

  // Stretched along the last move of length e - 1: U = (0, 0, 2).
  property.m_stretchFlag = 1;
  p->m_lastPosition = {};
  p->m_position = {0.0f, 0.0f, std::exp(1.0f) - 1.0f};
  p->BuildCorners(nullptr, {}, 0.0f);
  Vector3 top = (p->GetCorners()[2].position + p->GetCorners()[3].position) * 0.5f;
  ExpectVector(top, 0.0f, 0.0f, 2.0f);
}

// Facing quads are laid along the camera of the moment: turning the camera between two builds turns them.
TEST_F(ParticleFixture, FacingQuadsFollowTheCameraWhenItTurns) {
  CCamera* camera = cameras.GetCurrentCamera();
  p->m_sizeX = p->m_sizeY = 1.0f;
  for (const Vector3 eye : {Vector3{0.0f, -100.0f, 0.0f}, Vector3{100.0f, 0.0f, 0.0f}, Vector3{0.0f, -100.0f, 0.0f}}) {
    camera->SetViewParams(eye, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
    p->BuildCorners(nullptr, {}, 0.0f);
    const Vector3 expected = camera->GetCross() * 1.0f - camera->GetUp();
    ExpectVector(p->GetCorners()[0].position, expected.x, expected.y, expected.z);
  }
}

TEST_F(ParticleFixture, PoolCountsLiveParticlesAndClearsReturns) {
  uint32_t live = CParticleInstance::GetLiveCount();
  CParticleInstance* q = CParticleInstance::New();
  EXPECT_EQ(CParticleInstance::GetLiveCount(), live + 1);
  q->m_position = {1, 2, 3};
  q->m_color = 0x11223344u;
  q->m_frame = 3;
  CParticleInstance::Delete(q);
  EXPECT_EQ(CParticleInstance::GetLiveCount(), live);
  CParticleInstance* r = CParticleInstance::New();
  EXPECT_EQ(r, q);
  ExpectVector(r->m_position, 0, 0, 0);
  EXPECT_EQ(r->m_color, 0xFFFFFFFFu);
  EXPECT_EQ(r->m_frame, 0);
  CParticleInstance::Delete(r);
}
