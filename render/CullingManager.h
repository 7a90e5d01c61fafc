#pragma once
// Owner of the culling sphere tree: registers placed objects, rebalances the tree once a frame, hides and
// shows objects as they leave and enter the view, and collects objects by range and along rays.
#include <vector>

#include "core/Singleton.h"
#include "render/Screen.h"
#include "render/SpherePack.h"

class CGraphicObjectInstance;

class CCullingManager : public CSingleton<CCullingManager>, public SpherePackCallback, public CScreen {
 public:
  enum { MAX_SPHERES = 10000 };

  CCullingManager();
  ~CCullingManager() override;

  // Null when the tree has no room left; the object then keeps its shown flag and is never culled.
  SpherePack* AddObject(CGraphicObjectInstance* object);
  void RemoveObject(SpherePack* node);
  void ProcessPending();
  void CullVisibleObjects();
  void ResetVisibility();

  // `wanted`: only objects that offer one of these (SpherePack::HOLDS_*) are collected.
  void CollectInSphere(const Vector3& centre, float radius, uint8_t wanted = SpherePack::HOLDS_ANY);
  void CollectOnRay(const Vector3& origin, const Vector3& direction);
  void CollectOnRayWithin(const Vector3& origin, const Vector3& direction, float maxDistance);
  const std::vector<CGraphicObjectInstance*>& GetResults() const { return m_results; }

  SpherePackFactory& GetFactory() { return m_factory; }

  void VisibilityCallback(const ViewVolume& volume, SpherePack* node, int state) override;
  void RayTraceCallback(const Vector3& origin, const Vector3& direction, float length, const Vector3& hit,
                        SpherePack* node) override;
  void RangeTestCallback(const Vector3& centre, float radius, SpherePack* node, int state) override;

 private:
  SpherePackFactory m_factory;
  std::vector<CGraphicObjectInstance*> m_results;
  float m_maxRayDistance = -1.0f;
};
