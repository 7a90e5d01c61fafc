#pragma once
// Base of every object placed in the 3D world: position, rotation and scale with the world matrices built
// from them, visibility flags, the object's sphere in the culling tree, its collision shapes, its height
// data and eight portal numbers. The wrappers test visibility and then call the derived class.
#include <cstdint>
#include <vector>

#include "render/CollisionInstance.h"
#include "render/GraphicCollisionObject.h"

class CAttributeInstance;
class SpherePack;

class CGraphicObjectInstance : public CGraphicCollisionObject {
  friend class CCullingManager;  // takes its node back when the tree goes

 public:
  enum : uint32_t {
    TYPE_EFFECT = 0x1CFA97C6,
    TYPE_MODEL = 0xADF21F13,
    TYPE_ACTOR = 0x29A76C24,
    TYPE_TREE = 0x8AC9F7A6,
  };
  enum { PORTAL_COUNT = 8 };

  CGraphicObjectInstance();
  ~CGraphicObjectInstance() override;

  virtual uint32_t GetType() const = 0;
  virtual void OnInitialize();
  virtual void GetBoundingSphere(Vector3& centre, float& radius) = 0;
  virtual void OnRender() = 0;
  virtual void OnBlendRender(int arg) = 0;
  virtual void OnRenderShadow(int arg) = 0;
  virtual void OnRenderToShadowMap(int a, int b, int c) = 0;
  virtual void OnRenderPCBlocker(float u, float v) = 0;
  virtual void OnClear() {}
  virtual void OnUpdate() {}
  virtual bool OnDeform() { return false; }
  virtual void OnUpdateCollisionData(const std::vector<TCollisionDataRecord>* records) = 0;
  virtual void OnUpdateHeightData(CAttributeInstance* heightData) = 0;
  virtual bool OnGetObjectHeight(float x, float y, float* height) = 0;

  void ResetState();
  void Clear();

  void Show() { m_shown = true; }
  void Hide() {
    m_shown = false;
    // Culling shows an object on the view's border again at its next pass: that pass must reach it.
    if (m_cullingNode) DisturbCullingNode();
  }
  void SetParentHidden() { m_parentHidden = true; }
  void ClearParentHidden() { m_parentHidden = false; }
  bool IsShowing() const { return m_shown && !m_parentHidden; }

  bool Render();
  void BlendRender();
  void RenderShadow();
  void RenderToShadowMap(int a, int b, int c);
  void RenderPCBlocker(float u, float v);
  bool Deform();
  void Update();
  void UpdateBoundingSphere();
  void RegisterToCulling();
  SpherePack* GetCullingNode() const { return m_cullingNode; }
  // What the object offers to the culling tree's filtered queries (SpherePack::HOLDS_*): solid with
  // collision shapes, a ground with height data.
  uint8_t GetCullingHolds() const;

  void SetPosition(float x, float y, float z) { SetPositionVector({x, y, z}); }
  // Most objects stand still: setting the same place again keeps the world matrices as they are.
  void SetPositionVector(const Vector3& position) {
    if (position.x == m_position.x && position.y == m_position.y && position.z == m_position.z) return;
    m_position = position;
    m_transformDirty = true;
  }
  const Vector3& GetPosition() const { return m_position; }
  void SetRotation(float x, float y, float z);
  void SetRotationAngle(float z);
  void SetRotationQuaternion(const Vector4& q);
  void SetRotationMatrix(const Matrix4& m) {
    m_rotationMatrix = m;
    m_rotationIsAngle = false;
    m_transformDirty = true;
  }
  const Matrix4& GetRotationMatrix() const { return m_rotationMatrix; }
  float GetRotationX() const { return m_rotation.x; }
  float GetRotationY() const { return m_rotation.y; }
  float GetRotationZ() const { return m_rotation.z; }
  void SetScale(float x, float y, float z, bool apply);
  const Vector3& GetScale() const { return m_scale; }
  void SetScaleOffset(float x, float y, float z) {
    m_scaleOffset = {x, y, z};
    m_transformDirty = true;
  }
  // Builds both world matrices from the position, rotation, applied scale and scale offset, when one of them
  // changed since the last build (or the matrices were written to in between).
  void Transform();
  const Matrix4& GetTransform() const { return m_worldMatrix; }
  const Matrix4& GetScaledTransform() const { return m_scaledWorldMatrix; }

  void SetPortalID(int index, uint8_t id);
  uint8_t GetPortalID(int index) const;

  void AddCollisionInstance(const TCollisionDataRecord& record, const Matrix4& matrix);
  void DestroyCollisionInstances();
  void UpdateCollisionData(const std::vector<TCollisionDataRecord>* records);
  size_t GetCollisionInstanceCount() const { return m_collisionInstances.size(); }
  CBaseCollisionInstance* GetCollisionInstance(size_t index) const;
  bool CollisionInstanceIntersects(const SMovingSphere& sphere) const;
  bool CollidesWith(const SMovingSphere& sphere) const;
  void GetCollisionAdjust(const SMovingSphere& sphere, Vector3* out) const;

  void UpdateHeightData(CAttributeInstance* heightData);
  void SetHeightInstance(CAttributeInstance* heightData) {
    m_heightData = heightData;
    RefreshCullingHolds();
  }
  bool HasHeightInstance() const { return m_heightData != nullptr; }
  bool GetObjectHeight(float x, float y, float* height);

  // The pick ray along its unit direction against the twelve triangles of the bounding box.
  bool IntersectBoundBox(const SRaySegment& ray, float* outX, float* outY, float* outT) const;
  void SetBoundingBox(const Vector3& minimum, const Vector3& maximum) {
    m_boundBoxMin = minimum;
    m_boundBoxMax = maximum;
  }

 protected:
  void ResetFields(bool keepRotationAndParent);
  void DropCullingNode();
  // Tells the culling node what the object offers now; called wherever its shapes or heights change.
  void RefreshCullingHolds();
  void DisturbCullingNode();
  // For a derived object that writes into the world matrix itself: the next Transform builds it again.
  void InvalidateTransform() { m_transformDirty = true; }

  // What an object's per-frame update reads comes first, right after the vtable: place, turn, flags, the
  // culling node and the world matrix the bounding sphere is carried by. The rest is read when they change.
  Vector3 m_position;
  Vector3 m_rotation;
  // The rotation matrix is the plain turn about z by m_rotation.z that SetRotationAngle makes: turning to
  // the same angle again leaves it as it is.
  bool m_rotationIsAngle = false;
  bool m_shown = true;
  bool m_parentHidden = false;
  // The world matrices no longer follow from the position, rotation and scale: set by every setter that
  // changes what they are built from, cleared by Transform.
  bool m_transformDirty = true;
  Vector3 m_scale;
  SpherePack* m_cullingNode = nullptr;
  Matrix4 m_worldMatrix = Matrix4Identity();
  Vector3 m_scaleOffset;
  // The applied scale, along the axes: the scaled transform scales the rotation's rows by it.
  Vector3 m_appliedScale{1.0f, 1.0f, 1.0f};
  Vector3 m_boundBoxMin;
  Vector3 m_boundBoxMax;
  uint8_t m_portals[PORTAL_COUNT] = {};
  Matrix4 m_rotationMatrix = Matrix4Identity();
  Matrix4 m_scaledWorldMatrix = Matrix4Identity();
  std::vector<CBaseCollisionInstance*> m_collisionInstances;
  CAttributeInstance* m_heightData = nullptr;
};
