/*
 * Keeps a record for each item on the ground, keyed by VID in a map and drawn from a pool, and
 * plays the sounds of using and dropping items. CreateItem fills a record, works out its resting
 * pose and registers its effect and name tail; DeleteItem and ClearGroundItems undo all of that
 * through DestroyRecord. Each frame Update first moves the items still falling and then picks the
 * one under the cursor, so the pick sees the new poses. Records store positions with y negated,
 * and the methods that take or return map coordinates flip the sign. The drop effect must be
 * registered before items are created.
 */
#include "player/PythonItem.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "actor/ItemData.h"
#include "actor/ItemManager.h"
#include "actor/ModelThing.h"
#include "core/ErrorLog.h"
#include "core/Random.h"
#include "core/SafeNumbers.h"
#include "core/Timer.h"
#include "player/PythonSkill.h"
#include "render/GraphicCollisionObject.h"
#include "render/Screen.h"

namespace {

// The drop sounds are one table for the whole program, like the item prototypes they belong to.
std::array<std::string, CPythonItem::DROPSOUND_NUM> g_dropSoundFileNames;

// Skill books name the skill they teach in their name tail.
bool IsSkillBook(uint32_t vnum) { return vnum == 50300 || vnum == 70037 || vnum == 70055; }

// Null covers both a missing item manager and an unknown vnum, so callers need only one check.
CItemData* FindItemData(uint32_t vnum) {
  CItemManager* items = CItemManager::InstancePtr();
  CItemData* data = nullptr;
  if (!items || !items->FindItemData(vnum, &data)) return nullptr;
  return data;
}

// A quaternion holds the sine and cosine of half the angle, hence the 0.5. The axis may have any
// length but zero, as it is normalized here.
Vector4 AxisRotation(const Vector3& axis, float angle) {
  const Vector3 unit = Vector3Normalize(axis);
  const float s = std::sin(angle * 0.5f);
  return {unit.x * s, unit.y * s, unit.z * s, std::cos(angle * 0.5f)};
}

// The whole units of a coordinate, toward zero, kept in double: the server's positions may lie at the
// ends of the 32-bit range and the scripts' anywhere, and their differences and squares must neither
// overflow nor wrap. A coordinate that is no number stays one and is never near anything.
double Trunc(float value) { return std::trunc(static_cast<double>(value)); }

}  // namespace

// ---- Quaternions ----

Vector4 CPythonItem::ShortestArc(const Vector3& from, const Vector3& to) {
  // With θ the angle between the unit vectors, s is 2·cos(θ/2) and the cross product has length
  // sin θ, so dividing by s leaves sin(θ/2) along the axis and s/2 is cos(θ/2). No trigonometric
  // call is needed. For a right angle s is 1.414, and both the axis part and w come out as 0.707.
  const Vector3 a = Vector3Normalize(from);
  const Vector3 b = Vector3Normalize(to);
  const float s = std::sqrt(2.0f * (1.0f + Vector3Dot(a, b)));
  if (s == 0.0f) {
    // Opposite directions: any half turn about an axis across them does; this one keeps NaN out.
    Vector3 axis = Vector3Cross(a, Vector3{1.0f, 0.0f, 0.0f});
    // The cross product with x vanishes when a itself lies along x; y then serves as the helper.
    if (Vector3LengthSq(axis) < 1e-6f) axis = Vector3Cross(a, Vector3{0.0f, 1.0f, 0.0f});
    axis = Vector3Normalize(axis);
    return {axis.x, axis.y, axis.z, 0.0f};
  }
  const Vector3 c = Vector3Cross(a, b);
  return {c.x / s, c.y / s, c.z / s, s * 0.5f};
}

Vector4 CPythonItem::QuaternionThen(const Vector4& a, const Vector4& b) {
  // b * a in the usual product: the rotation a acts first.
  return {b.w * a.x + b.x * a.w + b.y * a.z - b.z * a.y, b.w * a.y - b.x * a.z + b.y * a.w + b.z * a.x,
          b.w * a.z + b.x * a.y - b.y * a.x + b.z * a.w, b.w * a.w - b.x * a.x - b.y * a.y - b.z * a.z};
}

Vector3 CPythonItem::Rotate(const Vector3& v, const Vector4& q) {
  return Vector3TransformCoord(v, MatrixRotationQuaternion(q));
}

// ---- Records ----

void CPythonItem::SGroundItemInstance::Clear(IGroundItemSurroundings& surroundings) {
  // Only what must not outlive the item is let go here. Vnum, count, sockets, pose and times keep
  // their old values until CreateItem writes them again.
  stOwnership.clear();
  ThingInstance.Clear();
  bHasPickBox = false;
  surroundings.DestroyEffectInstance(dwEffectInstanceIndex);
}

// Moves the model by the clock alone, not by frame count, so a late frame just lands the item.
// bAnimEnded is set at the first step past the end time, which makes the landing sound play once.
void CPythonItem::SGroundItemInstance::Update(CPythonItem& owner, uint32_t now) {
  if (bAnimEnded) return;
  if (MSecPassed(now, dwEndTime)) {
    ThingInstance.SetRotationQuaternion(qEnd);
    // The model is shifted back by its turned centre, so the centre, not the model's origin, comes
    // to rest on v3EndPosition.
    ThingInstance.SetPositionVector(v3EndPosition + Rotate(v3Center * -1.0f, qEnd));
    bAnimEnded = true;
    owner.PlayDropSoundAt(eDropSoundType, v3EndPosition);
  } else {
    // t runs from 0 toward 1 over the fall. The unsigned differences stay right when the
    // millisecond clock wraps between start and end. The divisor is kDropMSec, set by CreateItem,
    // and so never zero.
    const float t = static_cast<float>(now - dwStartTime) / static_cast<float>(dwEndTime - dwStartTime);
    // The angle shrinks to zero at the end, so the tumble runs into qEnd without a jump: -9
    // radians at t = 0, -5.625 at t = 0.5 with 150 ms left, and 0 at t = 1.
    const float angle = ((3.0f * t - 2.0f) * t - 1.0f) * static_cast<float>(dwEndTime - now) * 0.03f;
    // A parabola that first rises and then falls: 100 at t = 0, about 133 at t = 1/3, 125 at t =
    // 0.5 and 0 at t = 1.
    const float height = 100.0f - 100.0f * t * (3.0f * t - 2.0f);
    // The resting turn acts first and the tumble after it, so v3RotationAxis is an axis of the
    // world and not of the model.
    const Vector4 orientation = QuaternionThen(qEnd, AxisRotation(v3RotationAxis, angle));
    ThingInstance.SetRotationQuaternion(orientation);
    ThingInstance.SetPositionVector(v3EndPosition + Vector3{0.0f, 0.0f, height} +
                                    Rotate(v3Center * -1.0f, orientation));
  }
  ThingInstance.Transform();
  ThingInstance.Deform();
  // Comes last because it reads the transform and box that the calls above bring up to date.
  UpdatePickBox();
}

void CPythonItem::SGroundItemInstance::UpdatePickBox() {
  bHasPickBox = ThingInstance.GetPickBox(&v3PickLow, &v3PickHigh);
  // The corners belong to the old pose. They are worked out again only when needed, which spares
  // the work for items no ray comes near.
  bPickCornersValid = false;
  if (!bHasPickBox) return;
  const Matrix4& m = ThingInstance.GetTransform();
  float radius = 0.0f;
  // With this last column the matrix only moves, turns, scales or shears, so the sphere can be had
  // without transforming eight corners.
  if (m.m[0][3] == 0.0f && m.m[1][3] == 0.0f && m.m[2][3] == 0.0f && m.m[3][3] == 1.0f) {
    // Moved: the box's centre goes along, and its half diagonal grows at most by what the matrix stretches
    // a length: the longest axis when the axes stand square to each other (a turn), else all of them.
    v3PickCentre = Vector3TransformCoord((v3PickLow + v3PickHigh) * 0.5f, m);
    const Vector3 axes[3] = {{m.m[0][0], m.m[0][1], m.m[0][2]},
                             {m.m[1][0], m.m[1][1], m.m[1][2]},
                             {m.m[2][0], m.m[2][1], m.m[2][2]}};
    float longest = 0.0f, all = 0.0f;
    for (const Vector3& axis : axes) {
      longest = std::max(longest, Vector3LengthSq(axis));
      all += Vector3LengthSq(axis);
    }
    // The largest dot product between two axes tells how far they are from square; for a pure turn
    // it is zero but for rounding.
    const float skew = std::max({std::fabs(Vector3Dot(axes[0], axes[1])), std::fabs(Vector3Dot(axes[0], axes[2])),
                                 std::fabs(Vector3Dot(axes[1], axes[2]))});
    // Both values are squared lengths. For axes of lengths 2, 1 and 1 that stand square, longest
    // gives 4 and a hair over; if they are skewed, the sum 6 is used, which no squared stretch can
    // exceed.
    const float stretch = skew <= 1.0e-4f * longest ? longest * (1.0f + 1.0e-4f) : all;
    radius = std::sqrt(Vector3LengthSq(v3PickHigh - v3PickLow) * stretch) * 0.5f;
  } else {
    // With any other last column the stretch bound does not hold, so the real corners are taken:
    // the sphere sits at the middle of their extent and reaches the farthest one. This also leaves
    // the corners valid for the ray test.
    UpdatePickCorners();
    Vector3 lowest = av3PickCorners[0], highest = av3PickCorners[0];
    for (const Vector3& c : av3PickCorners) {
      lowest = {std::min(lowest.x, c.x), std::min(lowest.y, c.y), std::min(lowest.z, c.z)};
      highest = {std::max(highest.x, c.x), std::max(highest.y, c.y), std::max(highest.z, c.z)};
    }
    v3PickCentre = (lowest + highest) * 0.5f;
    for (const Vector3& c : av3PickCorners) radius = std::max(radius, std::sqrt(Vector3LengthSq(c - v3PickCentre)));
  }
  // A little over the box's reach, and over what rounding can move a ray's distance at this size of
  // coordinates, so that the sphere never turns away a ray the triangles would take.
  const float size = std::max({std::fabs(v3PickCentre.x), std::fabs(v3PickCentre.y), std::fabs(v3PickCentre.z)});
  // For a radius of 50 and a largest centre coordinate of 100000 this gives 50.05 + 1 + 0.05 =
  // 51.1.
  const float reach = radius * 1.001f + size * 1.0e-5f + 0.05f;
  // An infinite radius makes the comparison in IntersectCursorRay false for every ray, so an
  // overflow or a NaN leads to the exact test instead of a missed item.
  fPickRadiusSq = std::isfinite(reach) ? reach * reach : std::numeric_limits<float>::infinity();
}

// Const because IntersectCursorRay calls it on a const record; the corners and their flag are
// mutable for that reason.
void CPythonItem::SGroundItemInstance::UpdatePickCorners() const {
  CGraphicCollisionObject::TransformCubeCorners(ThingInstance.GetTransform(), v3PickLow.x, v3PickLow.y, v3PickLow.z,
                                                v3PickHigh.x, v3PickHigh.y, v3PickHigh.z, av3PickCorners.data());
  bPickCornersValid = true;
}

bool CPythonItem::SGroundItemInstance::IntersectCursorRay(const Vector3& origin, const Vector3& direction,
                                                          float inverseLengthSq) const {
  if (!bHasPickBox || !ThingInstance.IsShowing()) return false;
  // The triangle test takes the whole line, behind the eye too: a line that passes the sphere by meets
  // none of the box's triangles.
  if (inverseLengthSq > 0.0f) {
    // Taking away the part of toCentre along the ray leaves the shortest way from the line to the
    // centre. With direction (0, 0, 2), inverse 0.25 and toCentre (3, 0, 10), the part along is
    // (0, 0, 10), which leaves (3, 0, 0) and a squared distance of 9. The direction therefore need
    // not have unit length.
    const Vector3 toCentre = v3PickCentre - origin;
    const Vector3 apart = toCentre - direction * (Vector3Dot(toCentre, direction) * inverseLengthSq);
    if (Vector3Dot(apart, apart) > fPickRadiusSq) return false;
  }
  // The corners are taken into the world the first time a ray comes near after the item moved.
  if (!bPickCornersValid) UpdatePickCorners();
  // The test wants somewhere to put the hit point and distance; only the yes or no is used.
  float x = 0.0f, y = 0.0f, t = 0.0f;
  return CGraphicCollisionObject::IntersectCursorCubeCorners(av3PickCorners.data(), &x, &y, &t);
}

// ---- Life ----

CPythonItem::CPythonItem(IGroundItemSurroundings& surroundings) : m_surroundings(surroundings) {}

// Clearing the records calls into m_surroundings, so the surroundings must outlive this object.
CPythonItem::~CPythonItem() {
  // Records left on the ground go with the class; the application has released them before.
  ReleaseAll();
}

void CPythonItem::RegisterDropEffect() {
  // Until this has run the id is 0, and CreateItem passes it on as it stands.
  m_dwDropItemEffectID = m_surroundings.RegisterEffect(kDropEffectFileName);
}

// Leaves the map alone, so ClearGroundItems can call it while walking the map; the caller has to
// drop the entry. The record is cleared before it goes back to the pool, and must not be used
// afterwards.
void CPythonItem::DestroyRecord(uint32_t vid, SGroundItemInstance* record) {
  record->Clear(m_surroundings);
  m_GroundItemInstancePool.Release(record);
  m_surroundings.DeleteItemTextTail(vid);
}

void CPythonItem::ClearGroundItems() {
  for (auto& [vid, record] : m_GroundItemInstanceMap) DestroyRecord(vid, record);
  m_GroundItemInstanceMap.clear();
  m_groundBound.Reset();
  // The picked VID would otherwise name a vanished item until the next Update.
  m_dwPickedItemID = kNoItem;
}

void CPythonItem::ReleaseAll() {
  // The map's pointers must be gone before the pool destroys the records they point to.
  ClearGroundItems();
  m_GroundItemInstancePool.DestroyAll();
}

// ---- Ground items ----

void CPythonItem::CreateItem(uint32_t vid, uint32_t vnum, float x, float y, float z, bool drop) {
  // One piece, with null for sockets and attributes, which the full version stores as zeros.
  CreateItem(vid, vnum, x, y, z, drop, 1, nullptr, nullptr);
}

void CPythonItem::CreateItem(uint32_t vid, uint32_t vnum, float x, float y, float z, bool drop,
                             uint32_t count, const int32_t* sockets, const SAttribute* attributes) {
  // An unknown vnum returns before the delete below, so an item already lying under this VID stays
  // as it was.
  CItemData* item = FindItemData(vnum);
  if (!item) return;
  // A second announcement of a VID replaces the item: the old record, its effect and its name tail go
  // first, so nothing of it is left behind where no one can reach it.
  DeleteItem(vid);
  // Asked after the delete, so a replaced item no longer counts toward the bound. If the new item
  // is refused, the VID is left without one.
  if (!m_groundBound.Admits(m_GroundItemInstanceMap.size())) return;
  // Null when the drop model is missing or of another class. The item is still made, with its
  // effect and name tail but no model to draw.
  CGraphicThing* model = dynamic_cast<CGraphicThing*>(item->GetDropModelThing());

  SGroundItemInstance* record = m_GroundItemInstancePool.Acquire();
  record->dwVirtualNumber = vnum;
  record->dwCount = count;
  // When not null, sockets must point to at least three values and attributes to seven; nothing
  // here checks their length.
  for (size_t i = 0; i < record->alSockets.size(); ++i) record->alSockets[i] = sockets ? sockets[i] : 0;
  for (size_t i = 0; i < record->aAttrs.size(); ++i)
    record->aAttrs[i] = attributes ? attributes[i] : SAttribute{0, 0};

  if (drop) {
    // A dropped item takes its height from the terrain and ignores the z passed in; only an item
    // placed without a fall keeps the caller's z. The height is asked with the map's own y, before
    // the sign change.
    z = m_surroundings.GetHeight(x, y) + 10.0f;
    record->bAnimEnded = false;
  } else {
    record->bAnimEnded = true;
  }
  // The stored y is the map's y with its sign changed: an item at map y 300 lies at -300 here.
  // GetGroundItemPosition and the distance searches turn it back.
  const Vector3 rest{x, -y, z};
  record->dwEffectInstanceIndex = m_surroundings.CreateEffect(m_dwDropItemEffectID, rest, Vector3{});
  // Chosen now and kept, so landing needs no second look at the item data.
  record->eDropSoundType = GetDropSoundKind(*item);

  Vector3 normal;
  // Casting a float beyond the 32-bit range to an integer is undefined, hence the saturating
  // conversion. Where the terrain has no normal the item lies as on level ground.
  if (!m_surroundings.GetTerrainNormal(SaturateToInt32(x), SaturateToInt32(y), &normal))
    normal = Vector3{0.0f, 0.0f, 1.0f};

  CGraphicThingInstance& thing = record->ThingInstance;
  thing.Clear();
  // Shown before it is posed: a hidden model is not posed, and an unposed one is never picked.
  thing.Show();
  thing.ReserveModelThing(1);
  thing.ReserveModelInstance(1);
  if (model) {
    thing.RegisterModelThing(0, model);
    thing.SetModelInstance(0, 0, 0, -1);
  }
  // The defaults for an item that does not fall; the drop branch below replaces the centre and the
  // final turn.
  record->v3EndPosition = rest;
  record->v3Center = Vector3{};
  record->qEnd = Vector4{0.0f, 0.0f, 0.0f, 1.0f};
  // A falling item is first posed at the origin, so that the box measured below gives the centre
  // relative to the model's own origin. Its first Update then puts it in the air above its resting
  // place.
  thing.SetPositionVector(drop ? Vector3{} : rest);
  thing.Update();
  thing.Transform();
  thing.Deform();
  record->UpdatePickBox();

  if (drop) {
    Vector3 minimum, maximum;
    thing.GetBoundBox(&minimum, &maximum);
    record->v3Center = (minimum + maximum) * 0.5f;
    const Vector3 extent = maximum - minimum;
    // Sorting pairs of extent and axis number brings the thinnest axis to the front. Extents of
    // 40, 5 and 90 give axis 1, so the item will lie flat on its broad side; equal extents go to
    // the lower axis number.
    std::array<std::pair<float, int>, 3> axes{{{extent.x, 0}, {extent.y, 1}, {extent.z, 2}}};
    std::sort(axes.begin(), axes.end());
    const int thinnest = axes[0].second;

    // The random sign decides which of the two broad faces points up.
    const float sign = (RandomNumber() & 1) ? 1.0f : -1.0f;
    float direction[3];
    // The thinnest axis gets 1 or -1, and all three get a little noise, so items lie slightly
    // uneven. At worst this is 0.9 along the axis and 0.1 on each of the others, a tilt of about 9
    // degrees.
    for (int axis = 0; axis < 3; ++axis)
      direction[axis] = (axis == thinnest ? sign : 0.0f) + RandomFloatRange(-0.1f, 0.1f);
    const Vector4 faceUp =
        ShortestArc(Vector3{direction[0], direction[1], direction[2]}, Vector3{0.0f, 0.0f, 1.0f});
    const float phi = RandomFloatRange(0.0f, 6.2831855f);
    // A unit quaternion about the vertical, with the cosine in z and the sine in w, which is a
    // turn by π - 2·phi. A phi of 0 gives a half turn and π/2 gives none, so over the range of phi
    // every heading can come up.
    const Vector4 spin{0.0f, 0.0f, std::cos(phi), std::sin(phi)};
    const Vector4 onGround = ShortestArc(Vector3{0.0f, 0.0f, 1.0f}, normal);
    // The order matters. The item is laid flat, then spun about the vertical, and only then tilted
    // to the slope; spinning after the tilt would swing it off the terrain's normal.
    record->qEnd = QuaternionThen(QuaternionThen(faceUp, spin), onGround);

    record->dwStartTime = m_surroundings.GetNowMSec();
    record->dwEndTime = record->dwStartTime + kDropMSec;
    // A level axis of unit length, so the item tumbles end over end. It shares phi with the spin
    // and needs no further random number.
    record->v3RotationAxis = Vector3{std::sin(phi), std::cos(phi), 0.0f};
  }

  // DeleteItem above freed this key, so no other record's pointer is overwritten.
  m_GroundItemInstanceMap[vid] = record;

  std::string text = item->GetDisplayName();
  // The first socket carries the skill's number. It must be positive, since a negative one would
  // become a huge number in the cast to unsigned. If the skill is not found the plain name stays.
  if (IsSkillBook(vnum) && record->alSockets[0] > 0) {
    SSkillData* skill = nullptr;
    CPythonSkill* skills = CPythonSkill::InstancePtr();
    if (skills && skills->GetSkillData(static_cast<uint32_t>(record->alSockets[0]), &skill))
      text += " (" + skill->GetName() + ")";
  }
  // Counts of 0 and 1 add nothing; a count of 3 adds " x3".
  if (count > 1) text += " x" + std::to_string(count);
  // The tail is given the address of the record's model, which is why DestroyRecord also removes
  // the tail.
  m_surroundings.RegisterItemTextTail(vid, text, &thing);
}

void CPythonItem::DeleteItem(uint32_t vid) {
  auto it = m_GroundItemInstanceMap.find(vid);
  if (it == m_GroundItemInstanceMap.end()) return;
  SGroundItemInstance* record = it->second;
  // The entry goes before the record does, so the map never holds a pointer to a released record.
  // An unknown VID does nothing.
  m_GroundItemInstanceMap.erase(it);
  if (m_dwPickedItemID == vid) m_dwPickedItemID = kNoItem;
  DestroyRecord(vid, record);
}

// The pointer is good only until the item is deleted, replaced under the same VID or cleared with
// the rest.
const CPythonItem::SGroundItemInstance* CPythonItem::FindGroundItem(uint32_t vid) const {
  auto it = m_GroundItemInstanceMap.find(vid);
  return it == m_GroundItemInstanceMap.end() ? nullptr : it->second;
}

void CPythonItem::CreateItemWithDetails(uint32_t vid, float x, float y, float z, bool drop,
                                        const SGroundItemData& details) {
  CreateItem(vid, details.vnum, x, y, z, drop, details.count, details.sockets.data(), details.attributes.data());
}

void CPythonItem::SetItemOwnerName(uint32_t vid, const std::string& name) {
  auto it = m_GroundItemInstanceMap.find(vid);
  if (it == m_GroundItemInstanceMap.end()) return;
  // The name lasts as long as the record: replacing the item under the same VID forgets it, and it
  // has to be set again.
  it->second->stOwnership = name;
  m_surroundings.SetItemTextTailOwner(vid, it->second->stOwnership);
}

bool CPythonItem::GetItemOwnerName(uint32_t vid, std::string* name) {
  const SGroundItemInstance* record = FindGroundItem(vid);
  // For an unknown VID the caller's string is left untouched.
  if (!record) return false;
  *name = record->stOwnership;
  return true;
}

uint32_t CPythonItem::GetGroundItemIndex(uint32_t vid) {
  const SGroundItemInstance* record = FindGroundItem(vid);
  // 0 stands for no item under this VID.
  return record ? record->dwVirtualNumber : 0;
}

bool CPythonItem::GetGroundItemData(uint32_t vid, SGroundItemData* data) {
  const SGroundItemInstance* record = FindGroundItem(vid);
  if (!record || !data) return false;
  data->vnum = record->dwVirtualNumber;
  data->count = record->dwCount;
  data->sockets = record->alSockets;
  data->attributes = record->aAttrs;
  return true;
}

bool CPythonItem::GetGroundItemPosition(uint32_t vid, Vector3* position) {
  const SGroundItemInstance* record = FindGroundItem(vid);
  if (!record) return false;
  // This is where the model stands now, so it changes during a fall. After a drop it differs from
  // v3EndPosition by the turned centre offset, while the distance searches below measure from
  // v3EndPosition.
  const Vector3& p = record->ThingInstance.GetPosition();
  *position = Vector3{p.x, -p.y, p.z};
  return true;
}

bool CPythonItem::GetPickedItemID(uint32_t* vid) {
  if (m_dwPickedItemID == kNoItem) return false;
  *vid = m_dwPickedItemID;
  return true;
}

// Finds the nearest item and then checks that one against the distance. The search itself stops
// short of 1000 units, whatever distance is asked for. On equal distances the lowest VID wins, as
// the map is walked in order and the comparison is strict.
bool CPythonItem::GetCloseItem(float x, float y, uint32_t* vid, uint32_t distance) {
  // Squared distances of whole units in double: for points of the map far apart they overflow 32 bits
  // and for points 2^32 apart 64, where a wrapped square would bring a far item within reach.
  double nearest = 1000000;
  uint32_t nearestVid = 0;
  for (const auto& [itemVid, record] : m_GroundItemInstanceMap) {
    const double dx = Trunc(x) - Trunc(record->v3EndPosition.x);
    const double dy = Trunc(y) - Trunc(-record->v3EndPosition.y);
    const double squared = dx * dx + dy * dy;
    if (squared < nearest) {
      nearest = squared;
      nearestVid = itemVid;
    }
  }
  if (nearest >= 1000000) return false;
  const float reach = static_cast<float>(distance);
  // The limit itself counts as within reach: an item 300 and 400 units away has the square 250000,
  // which a distance of 500 accepts and 499 does not.
  if (static_cast<float>(nearest) > reach * reach) return false;
  *vid = nearestVid;
  return true;
}

// Works like GetCloseItem but looks only at records with vnum 1.
bool CPythonItem::GetCloseMoney(float x, float y, uint32_t* vid, uint32_t distance) {
  double nearest = 1000000;
  uint32_t nearestVid = 0;
  for (const auto& [itemVid, record] : m_GroundItemInstanceMap) {
    if (record->dwVirtualNumber != 1) continue;
    // Here the difference is cut to whole units, not each coordinate. For 10.1 and 9.9 this gives
    // 0, where GetCloseItem gives 1.
    const double dx = Trunc(x - record->v3EndPosition.x);
    const double dy = Trunc(y + record->v3EndPosition.y);
    const double squared = dx * dx + dy * dy;
    if (squared < nearest) {
      nearest = squared;
      nearestVid = itemVid;
    }
  }
  if (nearest >= 1000000) return false;
  const float reach = static_cast<float>(distance);
  if (static_cast<float>(nearest) > reach * reach) return false;
  *vid = nearestVid;
  return true;
}

void CPythonItem::GetCloseItems(float x, float y, std::vector<uint32_t>* vids, uint32_t distance,
                                uint32_t maximum) {
  // A maximum of 0 returns before the clear, so the caller's list keeps its contents; in other
  // cases the old contents are replaced.
  if (!vids || maximum == 0) return;
  vids->clear();
  const float reach = static_cast<float>(distance);
  const float reachSquared = reach * reach;
  std::vector<std::pair<float, uint32_t>> found;
  for (const auto& [itemVid, record] : m_GroundItemInstanceMap) {
    const float dx = record->v3EndPosition.x - x;
    const float dy = -record->v3EndPosition.y - y;
    const float squared = dx * dx + dy * dy;
    // Unlike the two searches above, this one keeps fractions and has no 1000 unit limit. An item
    // exactly at the distance is included.
    if (squared <= reachSquared) found.emplace_back(squared, itemVid);
  }
  // Only the part that will be returned is sorted, nearest first and by VID at equal distance.
  // Keeping no more than was found holds the middle iterator inside the list.
  const size_t keep = std::min<size_t>(maximum, found.size());
  std::partial_sort(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(keep), found.end());
  for (size_t i = 0; i < keep; ++i) vids->push_back(found[i].second);
}

void CPythonItem::Update(int32_t cursorX, int32_t cursorY) {
  // One reading of the clock serves all items, so those dropped together move in step.
  const uint32_t now = m_surroundings.GetNowMSec();
  for (auto& [vid, record] : m_GroundItemInstanceMap)
    if (!record->bAnimEnded) record->Update(*this, now);
  // Follows the movement, so the ray meets the boxes where the items are drawn this frame.
  UpdatePick(cursorX, cursorY);
}

// Models come before name tails, and among models the first hit in VID order wins, not the nearest
// to the eye. The ray is taken from CScreen as it stands; the cursor coordinates serve only the
// name tails.
uint32_t CPythonItem::PickGroundItem(int32_t cursorX, int32_t cursorY) {
  // The model's ray test (CGraphicThingInstance::IntersectRay) on the box kept since the item last moved.
  const Vector3& origin = CScreen::GetCursorRayOrigin();
  const Vector3& direction = CScreen::GetCursorRayDirection();
  const float lengthSq = Vector3Dot(direction, direction);
  // A direction of zero or endless length gives 0, which tells IntersectCursorRay to skip the
  // sphere and go straight to the triangles.
  const float inverseLengthSq = lengthSq > 0.0f && std::isfinite(lengthSq) ? 1.0f / lengthSq : 0.0f;
  for (auto& [vid, record] : m_GroundItemInstanceMap)
    if (record->IntersectCursorRay(origin, direction, inverseLengthSq)) return vid;
  // With no tail under the cursor this is −1, the same bits as kNoItem, so the result can be
  // stored as the picked VID unchanged.
  return m_surroundings.PickItemTextTail(cursorX, cursorY);
}

void CPythonItem::Render() {
  for (auto& [vid, record] : m_GroundItemInstanceMap) {
    record->ThingInstance.Render();
    record->ThingInstance.BlendRender();
  }
}

void CPythonItem::AppendStatistics(std::string* text) const {
  if (!text) return;
  // Two numbers of 20 digits and the fixed text come to fewer than 60 characters, so the line
  // fits.
  char line[96];
  std::snprintf(line, sizeof line, "Item: Inst %zu, Pool %lu", m_GroundItemInstanceMap.size(),
                static_cast<unsigned long>(m_GroundItemInstancePool.GetMadeCount()));
  *text += line;
}

// ---- Sounds ----

void CPythonItem::SetUseSoundFileName(int32_t index, const std::string& fileName) {
  // An index outside the table is ignored. The bound is cast to signed so that the comparison
  // stays signed, and the index becomes size_t only after passing.
  if (index < 0 || index >= static_cast<int32_t>(USESOUND_NUM)) return;
  m_astUseSoundFileName[static_cast<size_t>(index)] = fileName;
}

void CPythonItem::SetDropSoundFileName(int32_t index, const std::string& fileName) {
  if (index < 0 || index >= static_cast<int32_t>(DROPSOUND_NUM)) return;
  LogFormat("SetDropSoundFile %d : %s", index, fileName.c_str());
  g_dropSoundFileNames[static_cast<size_t>(index)] = fileName;
}

void CPythonItem::PlayItemUseSound(uint32_t vnum) {
  CItemData* item = FindItemData(vnum);
  if (!item) return;
  const uint32_t kind = GetUseSoundKind(*item);
  // Potions end here in silence; their sound is played through PlayPotionSound.
  if (kind == USESOUND_NONE) return;
  m_surroundings.PlaySound2D(m_astUseSoundFileName[kind]);
}

void CPythonItem::PlayPotionSound() { m_surroundings.PlaySound2D(m_astUseSoundFileName[USESOUND_POTION]); }

void CPythonItem::PlayItemDropSound(uint32_t vnum) {
  CItemData* item = FindItemData(vnum);
  if (!item) return;
  // GetDropSoundKind returns only values below DROPSOUND_NUM, so the table is read without a
  // check.
  m_surroundings.PlaySound2D(g_dropSoundFileNames[GetDropSoundKind(*item)]);
}

void CPythonItem::PlayDropSoundAt(uint32_t kind, const Vector3& position) {
  // The kind comes from the caller here and may be anything, so it is checked before it indexes
  // the table.
  if (kind >= DROPSOUND_NUM) return;
  m_surroundings.PlaySound3D(position, g_dropSoundFileNames[kind]);
}

// The result is an index into the drop sound table, the same one SetDropSoundFileName takes. Types
// and subtypes not named here fall to the default sound.
uint32_t CPythonItem::GetDropSoundKind(const CItemData& item) {
  switch (item.GetItemType()) {
    case CItemData::ITEM_TYPE_WEAPON:
      switch (item.GetWeaponSubType()) {
        case CItemData::WEAPON_BOW:
          return DROPSOUND_BOW;
        case CItemData::WEAPON_ARROW:
        case CItemData::WEAPON_QUIVER:
          // Arrows and quivers are of the weapon type but do not get the weapon sound.
          return DROPSOUND_DEFAULT;
        default:
          return DROPSOUND_WEAPON;
      }
    case CItemData::ITEM_TYPE_ARMOR:
      switch (item.GetItemSubType()) {
        case CItemData::ARMOR_BODY:
          return DROPSOUND_ARMOR;
        case CItemData::ARMOR_NECK:
        case CItemData::ARMOR_EAR:
          return DROPSOUND_ACCESSORY;
        default:
          return DROPSOUND_DEFAULT;
      }
    default:
      return DROPSOUND_DEFAULT;
  }
}

// Sorts weapons and armour as GetDropSoundKind does and adds the usable items. The numbers differ
// from the drop kinds, as 0 means silence here and the default is 1, so the two must not be mixed.
uint32_t CPythonItem::GetUseSoundKind(const CItemData& item) {
  switch (item.GetItemType()) {
    case CItemData::ITEM_TYPE_WEAPON:
      switch (item.GetWeaponSubType()) {
        case CItemData::WEAPON_BOW:
          return USESOUND_BOW;
        case CItemData::WEAPON_ARROW:
        case CItemData::WEAPON_QUIVER:
          return USESOUND_DEFAULT;
        default:
          return USESOUND_WEAPON;
      }
    case CItemData::ITEM_TYPE_ARMOR:
      switch (item.GetItemSubType()) {
        case CItemData::ARMOR_BODY:
          return USESOUND_ARMOR;
        case CItemData::ARMOR_NECK:
        case CItemData::ARMOR_EAR:
          return USESOUND_ACCESSORY;
        default:
          return USESOUND_DEFAULT;
      }
    case CItemData::ITEM_TYPE_USE:
      switch (item.GetItemSubType()) {
        case CItemData::USE_POTION:
          return USESOUND_NONE;
        case CItemData::USE_TALISMAN:
          return USESOUND_PORTAL;
        case CItemData::USE_ABILITY_UP:
          // Shares its sound with PlayPotionSound, though the potions themselves return
          // USESOUND_NONE.
          return USESOUND_POTION;
        default:
          return USESOUND_DEFAULT;
      }
    default:
      return USESOUND_DEFAULT;
  }
}
