/*
 * Keeps an object's place, turn and scale and turns them into two world matrices on demand: the
 * setters only mark them dirty, and Transform rebuilds both. The render wrappers do nothing for a
 * hidden object, while Update runs either way and then brings the object's sphere in the culling
 * tree up to date. That sphere exists only after RegisterToCulling has found a manager. Changes to
 * collision shapes or height data are passed on to the node so that filtered queries see them.
 */
#include "render/GraphicObjectInstance.h"

#include <cstring>

#include "render/CullingManager.h"
#include "render/SpherePack.h"

CGraphicObjectInstance::CGraphicObjectInstance() {
  // The base's own reset: the derived part of the object does not exist yet.
  ResetFields(false);
  std::memset(m_portals, 0, sizeof(m_portals));
}

CGraphicObjectInstance::~CGraphicObjectInstance() {
  DropCullingNode();
  ResetFields(false);
}

void CGraphicObjectInstance::OnInitialize() { std::memset(m_portals, 0, sizeof(m_portals)); }

// The pointer is cleared even when no manager exists any more, so a later call finds nothing to
// remove.
void CGraphicObjectInstance::DropCullingNode() {
  if (!m_cullingNode) return;
  if (CCullingManager* manager = CCullingManager::InstancePtr()) manager->RemoveObject(m_cullingNode);
  m_cullingNode = nullptr;
}

void CGraphicObjectInstance::ResetFields(bool keepRotationAndParent) {
  m_position = {};
  m_scale = {};
  m_rotation = {};
  // Must be cleared even when the matrix is kept: otherwise a SetRotationAngle equal to the reset
  // m_rotation.z would return early and leave the old turn in place.
  m_rotationIsAngle = false;
  if (!keepRotationAndParent) {
    m_rotationMatrix = Matrix4Identity();
    m_parentHidden = false;
  }
  m_shown = true;
  m_worldMatrix = Matrix4Identity();
  m_scaleOffset = {};
  m_appliedScale = {1.0f, 1.0f, 1.0f};
  m_scaledWorldMatrix = Matrix4Identity();
  // The node's hold flags are not refreshed here; callers that may own a node drop it first.
  m_heightData = nullptr;
  m_transformDirty = true;
}

void CGraphicObjectInstance::ResetState() {
  DropCullingNode();
  ResetFields(false);
  // Done here as well as in the base OnInitialize, so a derived override that does not call the
  // base still starts with cleared portals.
  std::memset(m_portals, 0, sizeof(m_portals));
  OnInitialize();
}

// Unlike ResetState, keeps the rotation matrix and the parent's hidden flag, and calls OnClear
// instead of OnInitialize. The object stays out of the culling tree until it is registered again.
void CGraphicObjectInstance::Clear() {
  DropCullingNode();
  ResetFields(true);
  std::memset(m_portals, 0, sizeof(m_portals));
  OnClear();
}

bool CGraphicObjectInstance::Render() {
  if (!IsShowing()) return false;
  OnRender();
  return true;
}

void CGraphicObjectInstance::BlendRender() {
  if (IsShowing()) OnBlendRender(0);
}

void CGraphicObjectInstance::RenderShadow() {
  if (IsShowing()) OnRenderShadow(0);
}

void CGraphicObjectInstance::RenderToShadowMap(int a, int b, int c) {
  if (IsShowing()) OnRenderToShadowMap(a, b, c);
}

void CGraphicObjectInstance::RenderPCBlocker(float u, float v) {
  if (IsShowing()) OnRenderPCBlocker(u, v);
}

bool CGraphicObjectInstance::Deform() { return IsShowing() && OnDeform(); }

void CGraphicObjectInstance::Update() {
  // Runs first so that the sphere is measured from the state this update leaves behind.
  OnUpdate();
  UpdateBoundingSphere();
}

void CGraphicObjectInstance::UpdateBoundingSphere() {
  SpherePack* node = m_cullingNode;
  if (!node) return;
  Vector3 centre;
  float radius = 0.0f;
  GetBoundingSphere(centre, radius);
  const Vector3& placed = node->GetCentre();
  // Remembered before any Set call, which would make the node's radius equal to the new one.
  const bool radiusChanged = radius != node->GetRadius();
  // The visibility pass looks again only below the spheres that changed.
  if (radiusChanged || centre.x != placed.x || centre.y != placed.y || centre.z != placed.z) node->Disturb();
  node->SetCentre(centre);

  SpherePack* parent = node->GetParent();
  if (!parent || node->HasFlag(SpherePack::FLAG_INTEGRATE)) {
    // Still waiting for a parent: it is integrated with whatever radius it has by then.
    if (radiusChanged) node->Set(centre, radius);
    return;
  }

  SpherePackFactory* factory = node->GetFactory();
  // Squared to match GetBindingDistance2 and spare a root: a centre 30 units from the parent's
  // gives 900.
  const float distance2 = Vector3LengthSq(parent->GetCentre() - centre);
  if (radiusChanged) {
    node->Set(centre, radius);
    // The binding distance depends on the node's radius, so it is renewed before the test below
    // reads it.
    node->SetBindingDistance(parent);
    factory->QueueRecompute(parent);
  } else {
    // Same radius and still within reach of the parent: the stored centre is enough and the parent
    // is left alone.
    if (distance2 < node->GetBindingDistance2()) return;
    factory->QueueRecompute(parent);
  }
  if (distance2 >= node->GetBindingDistance2()) {
    // It will find a new parent during the next pass of the culling manager.
    node->Unlink();
    factory->QueueIntegrate(node);
  }
}

uint8_t CGraphicObjectInstance::GetCullingHolds() const {
  return static_cast<uint8_t>(SpherePack::HOLDS_ANY |
                              (m_collisionInstances.empty() ? 0 : SpherePack::HOLDS_COLLISION) |
                              (m_heightData ? SpherePack::HOLDS_HEIGHT : 0));
}

void CGraphicObjectInstance::RefreshCullingHolds() {
  if (m_cullingNode) m_cullingNode->SetHolds(GetCullingHolds());
}

// Needs a node: Hide tests for one before calling. It lives here because the header only declares
// SpherePack.
void CGraphicObjectInstance::DisturbCullingNode() { m_cullingNode->Disturb(); }

void CGraphicObjectInstance::RegisterToCulling() {
  // Registering twice therefore replaces the node instead of leaving a second one in the tree.
  DropCullingNode();
  if (CCullingManager* manager = CCullingManager::InstancePtr()) m_cullingNode = manager->AddObject(this);
}

void CGraphicObjectInstance::SetRotation(float x, float y, float z) {
  m_rotation = {x, y, z};
  m_rotationIsAngle = false;
  m_transformDirty = true;
  m_rotationMatrix =
      MatrixRotationYawPitchRoll({y * kDegreesToRadians, x * kDegreesToRadians, z * kDegreesToRadians});
}

void CGraphicObjectInstance::SetRotationAngle(float z) {
  // A character turns now and then but sets its angle every frame.
  if (m_rotationIsAngle && m_rotation.z == z) return;
  m_rotation = {0.0f, 0.0f, z};
  m_rotationIsAngle = true;
  m_transformDirty = true;
  float s, c;
  ScalarSinCos(z * kDegreesToRadians, &s, &c);
  m_rotationMatrix = Matrix4Identity();
  // Rows are the turned axes: at 90 degrees c is 0 and s is 1, so row 0 becomes (0, 1, 0) and
  // local x points along world y.
  m_rotationMatrix.m[0][0] = c;
  m_rotationMatrix.m[0][1] = s;
  m_rotationMatrix.m[1][0] = -s;
  m_rotationMatrix.m[1][1] = c;
}

void CGraphicObjectInstance::SetRotationQuaternion(const Vector4& q) {
  m_rotationMatrix = MatrixRotationQuaternion(q);
  m_rotationIsAngle = false;
  m_transformDirty = true;
}

// Without apply, only the value GetScale returns changes; the matrices keep the scale applied
// last.
void CGraphicObjectInstance::SetScale(float x, float y, float z, bool apply) {
  m_scale = {x, y, z};
  if (!apply) return;
  m_appliedScale = {x, y, z};
  m_transformDirty = true;
}

void CGraphicObjectInstance::Transform() {
  if (!m_transformDirty) return;
  m_transformDirty = false;
  m_worldMatrix = m_rotationMatrix;
  // Added rather than assigned, so a translation already in a matrix given to SetRotationMatrix is
  // kept.
  m_worldMatrix.m[3][0] += m_position.x;
  m_worldMatrix.m[3][1] += m_position.y;
  m_worldMatrix.m[3][2] += m_position.z;

  // Scaled along the axes, then turned: the rotation's first three rows, each times its axis's scale.
  m_scaledWorldMatrix = m_rotationMatrix;
  const float scale[3] = {m_appliedScale.x, m_appliedScale.y, m_appliedScale.z};
  // Row 3 is left out so the scale does not stretch the translation. With scale (2, 1, 1) and a 90
  // degree turn, row 0 goes from (0, 1, 0) to (0, 2, 0).
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 4; ++column) m_scaledWorldMatrix.m[row][column] *= scale[row];
  m_scaledWorldMatrix.m[3][0] += m_position.x + m_scaleOffset.x;
  m_scaledWorldMatrix.m[3][1] += m_position.y + m_scaleOffset.y;
  m_scaledWorldMatrix.m[3][2] += m_position.z + m_scaleOffset.z;
}

void CGraphicObjectInstance::SetPortalID(int index, uint8_t id) {
  if (index >= 0 && index < PORTAL_COUNT) m_portals[index] = id;
}

uint8_t CGraphicObjectInstance::GetPortalID(int index) const {
  return index >= 0 && index < PORTAL_COUNT ? m_portals[index] : 0;
}

// The object owns the shape from here until DestroyCollisionInstances; a record that yields no
// shape changes nothing.
void CGraphicObjectInstance::AddCollisionInstance(const TCollisionDataRecord& record, const Matrix4& matrix) {
  if (CBaseCollisionInstance* shape = CreateCollisionInstance(record, matrix)) {
    m_collisionInstances.push_back(shape);
    RefreshCullingHolds();
  }
}

void CGraphicObjectInstance::DestroyCollisionInstances() {
  for (CBaseCollisionInstance* shape : m_collisionInstances) CBaseCollisionInstance::Destroy(shape);
  m_collisionInstances.clear();
  RefreshCullingHolds();
}

void CGraphicObjectInstance::UpdateCollisionData(const std::vector<TCollisionDataRecord>* records) {
  DestroyCollisionInstances();
  OnUpdateCollisionData(records);
}

CBaseCollisionInstance* CGraphicObjectInstance::GetCollisionInstance(size_t index) const {
  return index < m_collisionInstances.size() ? m_collisionInstances[index] : nullptr;
}

bool CGraphicObjectInstance::CollisionInstanceIntersects(const SMovingSphere& sphere) const {
  for (CBaseCollisionInstance* shape : m_collisionInstances)
    if (shape->Intersect(sphere)) return true;
  return false;
}

bool CGraphicObjectInstance::CollidesWith(const SMovingSphere& sphere) const {
  for (CBaseCollisionInstance* shape : m_collisionInstances)
    if (shape->Collide(sphere)) return true;
  return false;
}

// The first colliding shape in the order of adding decides; push-backs of several shapes are not
// summed. Without a collision the result is reset.
void CGraphicObjectInstance::GetCollisionAdjust(const SMovingSphere& sphere, Vector3* out) const {
  for (CBaseCollisionInstance* shape : m_collisionInstances) {
    if (shape->Collide(sphere)) {
      shape->GetPushBack(out, sphere);
      return;
    }
  }
  *out = {};
}

void CGraphicObjectInstance::UpdateHeightData(CAttributeInstance* heightData) {
  // Cleared first, so an override that sets no height data leaves the object without any.
  m_heightData = nullptr;
  OnUpdateHeightData(heightData);
  RefreshCullingHolds();
}

bool CGraphicObjectInstance::GetObjectHeight(float x, float y, float* height) {
  if (!m_heightData) return false;
  return OnGetObjectHeight(x, y, height);
}

bool CGraphicObjectInstance::IntersectBoundBox(const SRaySegment& ray, float* outX, float* outY,
                                               float* outT) const {
  // The identity matrix means the box is taken as stored: its corners must be in the same space as
  // the ray, since the object's own transform is not applied.
  return IntersectCube(Matrix4Identity(), m_boundBoxMin.x, m_boundBoxMin.y, m_boundBoxMin.z, m_boundBoxMax.x,
                       m_boundBoxMax.y, m_boundBoxMax.z, ray.start, ray.direction, outX, outY, outT);
}
