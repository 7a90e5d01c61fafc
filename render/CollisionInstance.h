#pragma once
// Collision shapes of placed objects, in world coordinates: spheres, upright cylinders, quads in space
// ("planes"), axis-aligned boxes and oriented boxes. A moving character is tested against them as a moving
// sphere. Shapes are pooled per class; CreateCollisionInstance builds one from a model's collision record
// and the object's world matrix.
#include <cstdint>

#include "core/MathHelpers.h"
#include "core/Pool.h"

// A collision record of a model's attribute data.
struct TCollisionDataRecord {
  enum : uint32_t {
    TYPE_PLANE = 0,
    TYPE_NONE = 1,
    TYPE_SPHERE = 2,
    TYPE_CYLINDER = 3,
    TYPE_BOX = 4,
    TYPE_OBB = 5
  };

  uint32_t type = TYPE_NONE;
  char name[32] = {};
  Vector3 position;
  float dimensions[3] = {0.0f, 0.0f, 0.0f};
  Vector4 rotation{0.0f, 0.0f, 0.0f, 1.0f};  // quaternion x, y, z, w
};

class CBaseCollisionInstance {
 public:
  virtual void Render(int pointFlag) = 0;
  // How far to move the sphere back; zero when it need not move.
  virtual void GetPushBack(Vector3* out, const SMovingSphere& sphere) = 0;
  // Touching while coming closer.
  virtual bool Collide(const SMovingSphere& sphere) = 0;
  virtual bool Intersect(const SMovingSphere& sphere) = 0;
  // Hands the shape back to its class's pool.
  virtual void Release() = 0;

  static void Destroy(CBaseCollisionInstance* shape);
  // Deletes every shape of every class; at shutdown only.
  static void ClearPools();

 protected:
  ~CBaseCollisionInstance() = default;
};

class CSphereCollisionInstance final : public CBaseCollisionInstance {
 public:
  void Render(int pointFlag) override;
  void GetPushBack(Vector3* out, const SMovingSphere& sphere) override;
  bool Collide(const SMovingSphere& sphere) override;
  bool Intersect(const SMovingSphere& sphere) override;
  void Release() override;

  Vector3 m_centre;
  float m_radius = 0.0f;
};

class CCylinderCollisionInstance final : public CBaseCollisionInstance {
 public:
  void Render(int pointFlag) override;
  void GetPushBack(Vector3* out, const SMovingSphere& sphere) override;
  bool Collide(const SMovingSphere& sphere) override;
  bool Intersect(const SMovingSphere& sphere) override;
  void Release() override;

  Vector3 m_base;
  float m_radius = 0.0f;
  float m_height = 0.0f;
};

class CPlaneCollisionInstance final : public CBaseCollisionInstance {
 public:
  void Render(int pointFlag) override;
  void GetPushBack(Vector3* out, const SMovingSphere& sphere) override;
  bool Collide(const SMovingSphere& sphere) override;
  bool Intersect(const SMovingSphere& sphere) override;
  void Release() override;

  Vector3 m_centre;
  Vector3 m_normal;
  Vector3 m_corners[4];
  Vector3 m_edgeNormals[4];
};

class CAABBCollisionInstance final : public CBaseCollisionInstance {
 public:
  void Render(int pointFlag) override;
  void GetPushBack(Vector3* out, const SMovingSphere& sphere) override;
  bool Collide(const SMovingSphere& sphere) override;
  bool Intersect(const SMovingSphere& sphere) override;
  void Release() override;

  Vector3 m_min;
  Vector3 m_max;
};

class COBBCollisionInstance final : public CBaseCollisionInstance {
 public:
  void Render(int pointFlag) override;
  void GetPushBack(Vector3* out, const SMovingSphere& sphere) override;
  bool Collide(const SMovingSphere& sphere) override;
  bool Intersect(const SMovingSphere& sphere) override;
  void Release() override;

  Vector3 m_min;
  Vector3 m_max;
  Matrix4 m_rotation;  // the box's turn about its centre; no translation
  Matrix4 m_inverse;   // turns a world offset from the centre back into the box's frame
};

// Null for a record type that builds no shape.
CBaseCollisionInstance* CreateCollisionInstance(const TCollisionDataRecord& record, const Matrix4& world);

// The pools every shape comes from, by class; emptied once at shutdown.
extern CDynamicPool<CSphereCollisionInstance> g_sphereCollisionPool;
extern CDynamicPool<CCylinderCollisionInstance> g_cylinderCollisionPool;
extern CDynamicPool<CPlaneCollisionInstance> g_planeCollisionPool;
extern CDynamicPool<CAABBCollisionInstance> g_aabbCollisionPool;
extern CDynamicPool<COBBCollisionInstance> g_obbCollisionPool;
