/*
 * Reads attribute files of placed models and answers height and ray queries against their
 * triangles in world space. A CAttributeInstance holds a reference to one CAttributeData, and
 * SetTransform copies its height meshes, transformed, into the instance, so a query needs no
 * matrix work of its own. The order is SetAttributeData, then SetTransform, then GetHeight or
 * IntersectRay; before SetTransform and after Clear both queries answer false.
 */
#include "actor/AttributeData.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The counts start at byte 14 and take 4 bytes each: 14 + 4 + 4 = 22.
constexpr size_t kHeaderSize = 22;
constexpr size_t kRecordHead = 48;          // type, name, position
// A sphere has the fewest shape values: 48 for the head, 4 for its one value and 16 for the
// rotation, 68 in all.
constexpr size_t kSmallestRecord = 48 + 4 + 16;
constexpr size_t kMeshHead = 36;            // name, vertex count

// Walks forward through the file's bytes without checking bounds, so the caller must compare
// Left() with what it is about to read. Values are copied out with memcpy because a field may
// start at an unaligned address.
class CReader {
 public:
  CReader(const uint8_t* data, size_t size) : m_data(data), m_left(size) {}
  size_t Left() const { return m_left; }
  void Bytes(void* out, size_t n) {
    std::memcpy(out, m_data, n);
    m_data += n, m_left -= n;
  }
  uint32_t U32() {
    uint32_t v;
    Bytes(&v, 4);
    return v;
  }
  float F32() {
    float v;
    Bytes(&v, 4);
    return v;
  }

 private:
  const uint8_t* m_data;
  size_t m_left;
};

// Shape values a record type carries.
size_t ShapeValueCount(uint32_t type) {
  switch (type) {
    case TCollisionDataRecord::TYPE_SPHERE: return 1;
    case TCollisionDataRecord::TYPE_PLANE:
    case TCollisionDataRecord::TYPE_CYLINDER: return 2;
    // Reached by the other types up to TYPE_OBB; OnLoad refuses larger ones before it asks for a
    // count.
    default: return 3;
  }
}

// Positive when v lies counter-clockwise of u, negative when clockwise and 0 when they are
// parallel: (1, 0) and (0, 1) give 1.
float Cross2D(float ux, float uy, float vx, float vy) { return ux * vy - uy * vx; }

// The comparisons are strict, so a value equal to the smallest or largest of the three is within
// the range.
bool OutsideRange(float v, float a, float b, float c) { return (v < a && v < b && v < c) || (v > a && v > b && v > c); }

}  // namespace

CAttributeData::CAttributeData(const char* fileName) : CResource(fileName) {}

// The qualified call names this class's version outright; a destructor would not dispatch to a
// derived one anyway.
CAttributeData::~CAttributeData() { CAttributeData::OnClear(); }

uint32_t CAttributeData::Type() {
  static const uint32_t type = StringCRC32("CAttributeData");
  return type;
}

bool CAttributeData::OnIsType(uint32_t typeId) const { return typeId == Type() || MatchesType(typeId); }

void CAttributeData::OnLastRelease() { Unload(); }

void CAttributeData::OnClear() {
  m_collisionData.clear();
  m_heightData.clear();
}

// The vector may reallocate here, so references and iterators into GetCollisionDataVector() must
// not be held across this call.
size_t CAttributeData::AppendCollisionData(const TCollisionDataRecord& record) {
  m_collisionData.push_back(record);
  return m_collisionData.size();
}

// The pointer goes straight into m_heightData and lasts only until the data is cleared or loaded
// again. An index out of range leaves *data untouched.
bool CAttributeData::GetHeightDataPointer(size_t index, const SHeightData** data) const {
  if (index >= m_heightData.size()) return false;
  *data = &m_heightData[index];
  return true;
}

bool CAttributeData::OnLoad(uint32_t size, const void* data) {
  m_maximumRadius = 0.0f;
  if (!data || size < kHeaderSize || std::memcmp(data, "AttributeData", 13) != 0) return false;
  CReader reader(static_cast<const uint8_t*>(data) + 14, size - 14);
  const uint32_t recordCount = reader.U32();
  const uint32_t meshCount = reader.U32();
  // Every record and mesh takes at least its fixed part, so counts the bytes cannot hold are refused
  // before anything is sized from them.
  if (recordCount > kMaxRecordCount || meshCount > kMaxRecordCount ||
      uint64_t{recordCount} * kSmallestRecord + uint64_t{meshCount} * kMeshHead > reader.Left()) {
    OnClear();
    return false;
  }

  // Parsing fills these locals, and the members are replaced only once the whole file has been
  // read, so a file cut short never leaves a partial set behind.
  std::vector<TCollisionDataRecord> records(recordCount);
  std::vector<SHeightData> meshes(meshCount);
  float radius = 0.0f;
  bool ok = true;
  for (TCollisionDataRecord& record : records) {
    if (reader.Left() < kRecordHead) {
      ok = false;
      break;
    }
    record = TCollisionDataRecord{};
    record.type = reader.U32();
    reader.Bytes(record.name, sizeof(record.name));
    // The file need not terminate its names, so the last byte is overwritten; a name filling the
    // field loses its last character.
    record.name[sizeof(record.name) - 1] = 0;
    record.position.x = reader.F32();
    record.position.y = reader.F32();
    record.position.z = reader.F32();
    // Must come before ShapeValueCount, which would give an unknown type three values and put
    // every later read out of step.
    if (record.type > TCollisionDataRecord::TYPE_OBB) {
      ok = false;
      break;
    }
    const size_t values = ShapeValueCount(record.type);
    // The shape values and the rotation are checked together: 20 bytes for a sphere, 24 for a
    // plane or cylinder, 28 for the others.
    if (reader.Left() < values * 4 + 16) {
      ok = false;
      break;
    }
    for (size_t k = 0; k < values; ++k) record.dimensions[k] = reader.F32();
    record.rotation.x = reader.F32();
    record.rotation.y = reader.F32();
    record.rotation.z = reader.F32();
    record.rotation.w = reader.F32();
  }
  for (size_t i = 0; ok && i < meshes.size(); ++i) {
    SHeightData& mesh = meshes[i];
    if (reader.Left() < kMeshHead) {
      ok = false;
      break;
    }
    reader.Bytes(mesh.name, sizeof(mesh.name));
    mesh.name[sizeof(mesh.name) - 1] = 0;
    const uint32_t vertexCount = reader.U32();
    // A vertex is three floats, 12 bytes. The check precedes the resize, so a wrong count cannot
    // cause a large allocation.
    if (vertexCount > kMaxVertexCount || reader.Left() < size_t{vertexCount} * 12) {
      ok = false;
      break;
    }
    mesh.positions.resize(vertexCount);
    for (Vector3& p : mesh.positions) {
      p.x = reader.F32();
      p.y = reader.F32();
      p.z = reader.F32();
      // A vertex at (-120, 30, 10) asks for 170, its largest magnitude plus 50. A file without
      // vertices keeps radius 0.
      radius = std::max({radius, std::fabs(p.x) + 50.0f, std::fabs(p.y) + 50.0f, std::fabs(p.z) + 50.0f});
    }
  }
  if (!ok) {
    OnClear();
    return false;
  }
  m_collisionData = std::move(records);
  m_heightData = std::move(meshes);
  m_maximumRadius = radius;
  return true;
}

CDynamicPool<CAttributeInstance> CAttributeInstance::ms_pool;

CAttributeInstance::CAttributeInstance() : m_world(Matrix4Identity()) {}

CAttributeInstance::~CAttributeInstance() { Clear(); }

CAttributeInstance* CAttributeInstance::New() { return ms_pool.Acquire(); }

void CAttributeInstance::Delete(CAttributeInstance* instance) { ms_pool.Release(instance); }

void CAttributeInstance::ClearPool() { ms_pool.DestroyAll(); }

// Takes all the instances before giving any back; released one by one, the same instance could be
// handed out again and the pool would not grow.
void CAttributeInstance::ReservePool(uint32_t count) {
  std::vector<CAttributeInstance*> made;
  made.reserve(count);
  for (uint32_t i = 0; i < count; ++i) made.push_back(ms_pool.Acquire());
  for (CAttributeInstance* instance : made) ms_pool.Release(instance);
}

void CAttributeInstance::Clear() {
  m_world = Matrix4Identity();
  m_worldHeightMeshes.clear();
  m_maximumRadius = 0.0f;
  if (m_data) {
    // The member is nulled before Release, which may unload the data, so the instance never points
    // at data it no longer holds.
    CAttributeData* data = m_data;
    m_data = nullptr;
    data->Release();
  }
}

void CAttributeInstance::SetAttributeData(CAttributeData* data) {
  Clear();
  m_data = data;
  if (m_data) m_data->AddReference();
}

// Without data the call does nothing. The copies do not follow the object by themselves: each move
// needs another call.
void CAttributeInstance::SetTransform(const Matrix4& matrix) {
  if (!m_data) return;
  m_world = matrix;
  m_maximumRadius = m_data->GetMaximizeRadius();
  const std::vector<CAttributeData::SHeightData>& meshes = m_data->GetHeightDataVector();
  m_worldHeightMeshes.resize(meshes.size());
  for (size_t i = 0; i < meshes.size(); ++i) {
    std::vector<Vector3>& world = m_worldHeightMeshes[i];
    world.resize(meshes[i].positions.size());
    for (size_t k = 0; k < world.size(); ++k) world[k] = Vector3TransformCoord(meshes[i].positions[k], matrix);
  }
}

bool CAttributeInstance::IsInHeightRange(float x, float y) const {
  const float dx = x - m_world.m[3][0];
  const float dy = y - m_world.m[3][1];
  return std::sqrt(dx * dx + dy * dy) <= m_maximumRadius;
}

// Takes the side of the point against each edge; three equal signs mean inside, whichever way the
// triangle winds. For (0,0), (2,0), (0,2) the point (0.5, 0.5) gives l = 1, m = 1, o = 2 and is
// inside. The point (3, 0) gives l = 0 but lies right of the rectangle, so it is outside.
bool IsPointInTriangle2D(const Vector3& a, const Vector3& b, const Vector3& c, float x, float y) {
  const float l = Cross2D(b.x - a.x, b.y - a.y, x - a.x, y - a.y);
  const float m = Cross2D(a.x - c.x, a.y - c.y, x - c.x, y - c.y);
  const float o = Cross2D(c.x - b.x, c.y - b.y, x - b.x, y - b.y);
  if (o * l > 0.0f && m * l > 0.0f) return true;
  // On an edge line: inside when within the triangle's rectangle.
  return o * l * m == 0.0f && !OutsideRange(x, a.x, b.x, c.x) && !OutsideRange(y, a.y, b.y, c.y);
}

bool CAttributeInstance::GetHeight(float x, float y, float* z) const {
  if (m_worldHeightMeshes.empty()) return false;
  // Map y runs opposite to world y, and the meshes are in world space. IntersectRay takes and
  // returns world coordinates and does no such flip.
  y = -y;
  if (!IsInHeightRange(x, y)) return false;
  bool hit = false;
  for (const std::vector<Vector3>& mesh : m_worldHeightMeshes) {
    for (size_t k = 0; k + 2 < mesh.size(); k += 3) {
      const Vector3& p0 = mesh[k];
      const Vector3& p1 = mesh[k + 1];
      const Vector3& p2 = mesh[k + 2];
      if (OutsideRange(x, p0.x, p1.x, p2.x) || OutsideRange(y, p0.y, p1.y, p2.y)) continue;
      if (!IsPointInTriangle2D(p0, p1, p2, x, y)) continue;
      const Vector3 n = Vector3Normalize(Vector3Cross(p2 - p0, p1 - p0));
      if (n.z == 0.0f) continue;  // a vertical face has no height to stand on
      // Solves the plane equation n · p = n · p0 for z at (x, y). A level triangle at z = 5 has
      // n.x = n.y = 0 and gives 5 whichever way n points.
      const float h = (Vector3Dot(n, p0) - n.x * x - n.y * y) / n.z;
      *z = std::max(*z, h);
      // Set for any covering triangle, even one below the z passed in, so true does not mean that
      // z changed.
      hit = true;
    }
  }
  return hit;
}

// Tests every triangle and keeps the smallest t. Neither output is written on a miss.
bool CAttributeInstance::IntersectRay(const Vector3& start, const Vector3& direction, float* x, float* y) const {
  if (m_worldHeightMeshes.empty()) return false;
  bool hit = false;
  float nearest = 0.0f;
  Vector3 nearestPoint;
  for (const std::vector<Vector3>& mesh : m_worldHeightMeshes) {
    for (size_t k = 0; k + 2 < mesh.size(); k += 3) {
      const Vector3& p0 = mesh[k];
      const Vector3& p1 = mesh[k + 1];
      const Vector3& p2 = mesh[k + 2];
      const Vector3 n = Vector3Cross(p2 - p0, p1 - p0);
      const float along = Vector3Dot(n, direction);
      if (std::fabs(along) <= 0.000001f) continue;
      // Distance in lengths of direction: from 6 above a level triangle, (0, 0, -1) gives 6 and
      // (0, 0, -2) gives 3. n need not be normalized, since its length cancels out.
      const float t = -Vector3Dot(n, start - p0) / along;
      // Drops hits behind the start; written as a negation so that a NaN is dropped too.
      if (!(t >= 0.0f)) continue;
      const Vector3 q = start + direction * t;
      // n faces the winding p0, p2, p1: a point inside sees every edge of that winding turn with n.
      if (Vector3Dot(Vector3Cross(p2 - p0, q - p0), n) < 0.0f || Vector3Dot(Vector3Cross(p1 - p2, q - p2), n) < 0.0f ||
          Vector3Dot(Vector3Cross(p0 - p1, q - p1), n) < 0.0f)
        continue;
      if (!hit || t < nearest) {
        hit = true;
        nearest = t;
        nearestPoint = q;
      }
    }
  }
  if (hit) {
    *x = nearestPoint.x;
    *y = nearestPoint.y;
  }
  return hit;
}
