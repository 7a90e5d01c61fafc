#include "render/CullingManager.h"

#include "render/GraphicObjectInstance.h"

CCullingManager::CCullingManager() : m_factory(MAX_SPHERES, 6400.0f, 1600.0f, 400.0f) {}

CCullingManager::~CCullingManager() {
  // The nodes go with the tree: objects that outlive it must not keep pointing into its pool.
  m_factory.ForEachUsedNode([](SpherePack* node) {
    if (node->HasFlag(SpherePack::FLAG_SUPERSPHERE) || !node->HasFlag(SpherePack::FLAG_LEAF_TREE)) return;
    auto* object = static_cast<CGraphicObjectInstance*>(node->GetUserData());
    if (object && object->m_cullingNode == node) object->m_cullingNode = nullptr;
  });
}

SpherePack* CCullingManager::AddObject(CGraphicObjectInstance* object) {
  Vector3 centre;
  float radius = 0.0f;
  object->GetBoundingSphere(centre, radius);
  SpherePack* node =
      m_factory.AddSphere(centre, radius, object, SpherePackFactory::KIND_OBJECT, SpherePack::FLAG_LEAF_TREE);
  if (node) node->SetHolds(object->GetCullingHolds());
  return node;
}

void CCullingManager::RemoveObject(SpherePack* node) {
  if (node) m_factory.Remove(node);
}

void CCullingManager::ProcessPending() { m_factory.Process(); }

void CCullingManager::CullVisibleObjects() {
  UpdateViewMatrix();
  BuildViewFrustum();
  // Showing an object on the border again changes nothing while it is shown, and a hidden one disturbs its
  // branch: the pass skips the branches where nothing moved.
  m_factory.FrustumTest(ms_viewVolume, this, true);
}

void CCullingManager::ResetVisibility() { m_factory.ResetVisibility(); }

void CCullingManager::CollectInSphere(const Vector3& centre, float radius, uint8_t wanted) {
  m_results.clear();
  m_factory.VisitSpheresInRange(centre, radius, this, wanted);
}

void CCullingManager::CollectOnRay(const Vector3& origin, const Vector3& direction) {
  m_maxRayDistance = -1.0f;
  m_results.clear();
  m_factory.RayTrace(origin, direction, this);
}

void CCullingManager::CollectOnRayWithin(const Vector3& origin, const Vector3& direction, float maxDistance) {
  m_maxRayDistance = maxDistance;
  m_results.clear();
  m_factory.RayTrace(origin, direction, this);
}

void CCullingManager::VisibilityCallback(const ViewVolume&, SpherePack* node, int state) {
  auto* object = static_cast<CGraphicObjectInstance*>(node->GetUserData());
  if (!object) return;
  if (state == STATE_OUTSIDE)
    object->Hide();
  else
    object->Show();
}

void CCullingManager::RayTraceCallback(const Vector3&, const Vector3&, float length, const Vector3&,
                                       SpherePack* node) {
  if (m_maxRayDistance > 0.0f && length > m_maxRayDistance) return;
  if (auto* object = static_cast<CGraphicObjectInstance*>(node->GetUserData())) m_results.push_back(object);
}

void CCullingManager::RangeTestCallback(const Vector3&, float, SpherePack* node, int state) {
  if (state == STATE_OUTSIDE) return;
  if (auto* object = static_cast<CGraphicObjectInstance*>(node->GetUserData())) m_results.push_back(object);
}
