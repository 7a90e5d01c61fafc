/*
 * Stands in for a real object in tests: the drawing, deform, initialize and clear overrides only
 * add to public counters, apart from the base call in OnInitialize, so a test can read which calls
 * arrived. The sphere, collision and height overrides supply data instead of counting.
 */
#pragma once
// A placed object with a bounding sphere the test sets, counting what the wrappers call.
#include <vector>

#include "render/GraphicObjectInstance.h"

class CTestObject : public CGraphicObjectInstance {
 public:
  uint32_t GetType() const override { return TYPE_MODEL; }
  // Hands back the stored sphere as it is; the object's transform is not applied.
  void GetBoundingSphere(Vector3& centre, float& radius) override {
    centre = m_sphereCentre;
    radius = m_sphereRadius;
  }
  void OnInitialize() override {
    CGraphicObjectInstance::OnInitialize();
    ++initializeCalls;
  }
  void OnClear() override { ++clearCalls; }
  void OnRender() override { ++renderCalls; }
  void OnBlendRender(int) override { ++blendCalls; }
  void OnRenderShadow(int) override { ++shadowCalls; }
  void OnRenderToShadowMap(int, int, int) override { ++shadowMapCalls; }
  void OnRenderPCBlocker(float, float) override { ++blockerCalls; }
  bool OnDeform() override {
    ++deformCalls;
    return true;
  }
  void OnUpdateCollisionData(const std::vector<TCollisionDataRecord>* records) override {
    // A null list adds nothing; otherwise each record is added with the transform current at this
    // call.
    if (!records) return;
    for (const auto& record : *records) AddCollisionInstance(record, GetTransform());
  }
  void OnUpdateHeightData(CAttributeInstance* heightData) override { SetHeightInstance(heightData); }
  // Reports 42 at every position, so height must point to a float.
  bool OnGetObjectHeight(float, float, float* height) override {
    *height = 42.0f;
    return true;
  }

  void SetSphere(const Vector3& centre, float radius) {
    m_sphereCentre = centre;
    m_sphereRadius = radius;
  }

  Vector3 m_sphereCentre;
  float m_sphereRadius = 10.0f;
  int initializeCalls = 0, clearCalls = 0, renderCalls = 0, blendCalls = 0, shadowCalls = 0,
      shadowMapCalls = 0, blockerCalls = 0, deformCalls = 0;
};
