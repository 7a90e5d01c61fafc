#pragma once
// Attribute files (".mdatr") of placed models: collision records, from which the renderer builds the
// object's collision shapes, and height meshes that characters stand on. The instance binds one file to
// one placed object and answers height and ray queries in world space.
#include <cstdint>
#include <string>
#include <vector>

#include "core/MathHelpers.h"
#include "core/Pool.h"
#include "render/CollisionInstance.h"
#include "resource/Resource.h"

class CAttributeData : public CResource {
 public:
  static constexpr uint32_t kMaxRecordCount = 0x100000;
  static constexpr uint32_t kMaxVertexCount = 0x400000;

  struct SHeightData {
    char name[32] = {};
    std::vector<Vector3> positions;  // taken three at a time as triangles
  };

  explicit CAttributeData(const char* fileName);
  ~CAttributeData() override;

  static uint32_t Type();

  // Appends a copy of the record; returns the new record count.
  size_t AppendCollisionData(const TCollisionDataRecord& record);
  const std::vector<TCollisionDataRecord>& GetCollisionDataVector() const { return m_collisionData; }
  const std::vector<SHeightData>& GetHeightDataVector() const { return m_heightData; }
  size_t GetHeightDataCount() const { return m_heightData.size(); }
  bool GetHeightDataPointer(size_t index, const SHeightData** data) const;
  // The largest vertex coordinate (in magnitude) plus 50: no height lies farther from the object.
  float GetMaximizeRadius() const { return m_maximumRadius; }

 protected:
  bool OnLoad(uint32_t size, const void* data) override;
  void OnClear() override;
  bool OnIsEmpty() const override { return m_collisionData.empty() && m_heightData.empty(); }
  bool OnIsType(uint32_t typeId) const override;
  // Unloaded as soon as nobody uses it, not queued for later.
  void OnLastRelease() override;

 private:
  float m_maximumRadius = 0.0f;
  std::vector<TCollisionDataRecord> m_collisionData;
  std::vector<SHeightData> m_heightData;
};

class CAttributeInstance {
 public:
  CAttributeInstance();
  virtual ~CAttributeInstance();

  static CAttributeInstance* New();
  // Hands the instance back to the pool; callers Clear it first.
  static void Delete(CAttributeInstance* instance);
  // Deletes every instance the pool made; at shutdown only.
  static void ClearPool();
  static void ReservePool(uint32_t count);

  // Identity matrix, no world meshes, radius 0, the data released.
  void Clear();
  // Holds the data with a reference of its own.
  void SetAttributeData(CAttributeData* data);
  CAttributeData* GetAttributeData() const { return m_data; }
  const char* GetAttributeFileName() const { return m_data ? m_data->GetFileName() : ""; }
  // Places the height meshes in the world; needs attribute data.
  void SetTransform(const Matrix4& matrix);
  bool IsEmpty() const { return m_worldHeightMeshes.empty(); }

  // The highest surface of the object under the map point (x, y): z is raised to it when a triangle
  // covers the point and left as it was otherwise.
  bool GetHeight(float x, float y, float* z) const;
  // The nearest triangle the ray from start along direction meets; x and y of the hit point.
  bool IntersectRay(const Vector3& start, const Vector3& direction, float* x, float* y) const;

  // Instances waiting in the pool for their next use.
  static size_t GetPooledCount() { return ms_pool.GetFreeCount(); }

 private:
  bool IsInHeightRange(float x, float y) const;

  float m_maximumRadius = 0.0f;
  Matrix4 m_world;
  std::vector<std::vector<Vector3>> m_worldHeightMeshes;
  CAttributeData* m_data = nullptr;

  static CDynamicPool<CAttributeInstance> ms_pool;
};

// Whether the point lies inside the triangle (a, b, c) seen from above, edges included.
bool IsPointInTriangle2D(const Vector3& a, const Vector3& b, const Vector3& c, float x, float y);
