/*
 * Sorts moving spheres into a tree and answers visibility, range, ray and point queries over it. A
 * sphere from AddSphere waits under its tree's root until Process calls Integrate to find it a
 * super-sphere; NewPosRadius then leaves it there while it fits, or unlinks and queues it again.
 * Queries walk the root tree with the factory as callback, and the factory carries them through
 * the links into the leaf tree with the caller's callback. Visibility passes also rely on flags
 * and generations kept in the nodes, which changes to the tree must reset.
 */
#include "render/SpherePack.h"

#include <cassert>
#include <cmath>

#include "core/ErrorLog.h"

namespace {

// The root is never resized, so it has to enclose the world. The farthest corner IsValidPosition
// accepts is about 3276700 * 1.732 = 5675000 from the origin, inside this radius.
constexpr float kRootTreeRootRadius = 6553600.0f;
constexpr float kLeafTreeRootRadius = 1638400.0f;

float DistanceSq(const Vector3& a, const Vector3& b) { return Vector3LengthSq(a - b); }

// Ray against a sphere: true with the hit point when the ray meets the sphere in front of its origin.
bool RayHitsSphere(const Vector3& origin, const Vector3& unitDirection, const Vector3& centre, float radius2,
                   Vector3* hit) {
  // The direction must be of unit length, or the projection below is not a distance.
  const Vector3 w = centre - origin;
  const float e = Vector3Dot(w, w);
  // From inside the sphere the hit is where the ray leaves it.
  const Vector3 v = radius2 > e ? unitDirection * -1.0f : unitDirection;
  // Distance along v to the point nearest the centre. With the centre 10 ahead and radius 2, f is
  // 10, k is 4 and the hit lies at 10 - 2 = 8. From inside, with the centre 1 ahead, v is
  // reversed, f is -1 and the hit lies at -1 - 2 = -3 along v, which is 3 ahead.
  const float f = Vector3Dot(v, w);
  // e - f * f is the squared distance of the centre from the ray's line, so k is the square of
  // half the chord. A ray that just touches the sphere has k = 0 and counts as a miss.
  const float k = radius2 - (e - f * f);
  if (k <= 0.0f) return false;
  *hit = origin + v * (f - std::sqrt(k));
  // Drops spheres behind the origin, which the line meets but the ray does not.
  return Vector3Dot(*hit - origin, unitDirection) >= 0.0f;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Sphere

void Sphere::Set(const Vector3& centre, float radius) {
  m_centre = centre;
  m_radius = radius;
  // The squared radius is stored for the ray and point tests, so code that changes m_radius
  // directly must update it too, as NewPosRadius and Recompute do.
  m_radius2 = radius * radius;
}

// The result encloses the points but is not the smallest such sphere, and it depends on the order
// of the points.
void Sphere::Compute(const Vector3* points, size_t count) {
  if (count == 0) {
    Set({}, 0.0f);
    return;
  }
  auto along = [](const Vector3& p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; };
  size_t minIndex[3] = {0, 0, 0}, maxIndex[3] = {0, 0, 0};
  for (size_t i = 1; i < count; ++i) {
    for (int axis = 0; axis < 3; ++axis) {
      const float v = along(points[i], axis);
      if (v < along(points[minIndex[axis]], axis)) minIndex[axis] = i;
      if (v > along(points[maxIndex[axis]], axis)) maxIndex[axis] = i;
    }
  }
  int widest = 0;
  // Starts below zero so that a single point, or points that all coincide, still set the span to
  // 0; left at -1 it would give the square root below a negative number.
  float widestSpan = -1.0f;
  for (int axis = 0; axis < 3; ++axis) {
    const float span = DistanceSq(points[maxIndex[axis]], points[minIndex[axis]]);
    if (span > widestSpan) {
      widestSpan = span;
      widest = axis;
    }
  }
  const Vector3& a = points[minIndex[widest]];
  const Vector3& b = points[maxIndex[widest]];
  Vector3 centre = (a + b) * 0.5f;
  float radius = std::sqrt(widestSpan) * 0.5f;

  for (size_t i = 0; i < count; ++i) {
    const float d2 = DistanceSq(points[i], centre);
    if (d2 <= radius * radius) continue;
    const float d = std::sqrt(d2);
    // The new sphere reaches from the far side of the old one to the point. With radius 2 and a
    // point 4 away, grown is 3 and the centre moves (4 - 3) / 4 of the way, by 1, so the sphere
    // now spans -2 to 4 on that line. d is above zero here, since it exceeds the radius.
    const float grown = (radius + d) * 0.5f;
    centre = centre + (points[i] - centre) * ((d - grown) / d);
    radius = grown;
  }
  Set(centre, radius);
}

// ---------------------------------------------------------------------------------------------------------
// SpherePackFifo

SpherePackFifo::SpherePackFifo(int capacity)
    : m_entries(std::make_unique_for_overwrite<SpherePack*[]>(static_cast<size_t>(capacity))),
      m_capacity(capacity) {}

SpherePack** SpherePackFifo::Push(SpherePack* node) {
  const int capacity = m_capacity;
  // Entries cleared by removed nodes still take room until popped; squeeze them out before overflowing.
  if (m_count == capacity) Compact();
  // The factory gives each queue maxSpheres * 4 entries, and its pool hands out that many nodes
  // besides the two roots, so one entry per node fits.
  assert(m_count < capacity && "a node is never queued twice, so the queue cannot overflow");
  SpherePack** slot = &m_entries[static_cast<size_t>(m_push)];
  *slot = node;
  m_push = (m_push + 1) % capacity;
  ++m_count;
  return slot;
}

// Null can mean a cleared entry as well as an empty queue, so callers loop on the count and not
// until null. The popped node still holds the address of its old entry, which the caller must
// reset.
SpherePack* SpherePackFifo::PopEntry() {
  if (m_count == 0) return nullptr;
  SpherePack* node = m_entries[static_cast<size_t>(m_pop)];
  m_entries[static_cast<size_t>(m_pop)] = nullptr;
  m_pop = (m_pop + 1) % m_capacity;
  --m_count;
  return node;
}

// Takes the entries out in queue order and writes the live ones back from index 0, so waiting
// nodes keep their turn.
void SpherePackFifo::Compact() {
  SpherePack** const first = m_entries.get();
  // The queue does not know which of the two it is. An integrate entry within these bounds shows
  // that this is the integrate queue; otherwise the node's recompute entry is the one to move.
  SpherePack** const last = first + m_capacity - 1;
  std::vector<SpherePack*> live;
  live.reserve(static_cast<size_t>(m_count));
  while (m_count > 0) {
    if (SpherePack* node = PopEntry()) live.push_back(node);
  }
  m_push = m_pop = 0;
  for (SpherePack* node : live) {
    SpherePack** slot = &m_entries[static_cast<size_t>(m_push++)];
    *slot = node;
    ++m_count;
    // The nodes hold the address of their entry: point them at the new one.
    if (node->m_integrateSlot >= first && node->m_integrateSlot <= last)
      node->m_integrateSlot = slot;
    else
      node->m_recomputeSlot = slot;
  }
  // With no cleared entries found, m_push ends equal to the capacity and has to wrap to 0.
  m_push %= m_capacity;
}

// ---------------------------------------------------------------------------------------------------------
// SpherePack

bool SpherePack::IsValidPosition(const Vector3& p) {
  // The limits themselves are refused, and so is a NaN coordinate, because each comparison with it
  // is false.
  constexpr float kLimit = 3276700.0f;
  return p.x > -kLimit && p.x < kLimit && p.y > -kLimit && p.y < kLimit && p.z > -kLimit && p.z < kLimit;
}

// Stores the square of how far this centre may be from the parent's while the sphere stays inside:
// a parent of radius 10 and a sphere of radius 3 give 7, stored as 49. When the sphere is as large
// as the parent it is 0, and the next NewPosRadius makes the sphere leave.
void SpherePack::SetBindingDistance(const SpherePack* parent) {
  const float b = parent->m_radius - m_radius;
  m_bindingDistance2 = b > 0.0f ? b * b : 0.0f;
}

// The child must already be out of its former sibling list, because its links are overwritten here
// without mending the old neighbours.
void SpherePack::AddChild(SpherePack* child) {
  child->m_previousSibling = nullptr;
  child->m_nextSibling = m_firstChild;
  if (m_firstChild) m_firstChild->m_previousSibling = child;
  m_firstChild = child;
  child->m_parent = this;
  ++m_childCount;
  // The offer has to reach the nodes above at once, or a filtered query would skip the branch that
  // now contains the child.
  SpherePackFactory::SpreadHolds(this, child->m_holds);
  Disturb();
}

SpherePack* SpherePack::Above() const {
  // A leaf super-sphere continues in the root tree through its link.
  if (HasFlag(FLAG_LEAF_TREE) && HasFlag(FLAG_SUPERSPHERE) && m_kind == SpherePackFactory::KIND_LINK)
    return static_cast<SpherePack*>(m_userData);
  return m_parent;
}

// Zero stands for not walked, since VisibilityTest does not accept generation 0 as a match. The
// walk goes right to the top because a quiet node at any level would stop the pass before it got
// down here.
void SpherePack::Disturb() {
  for (SpherePack* node = this; node; node = node->Above()) node->m_walkedGeneration = 0;
}

// The group is not touched: a sphere whose offer changes stays in its super-sphere until it is
// next integrated.
void SpherePack::SetHolds(uint8_t holds) {
  m_holds = static_cast<uint8_t>(holds | HOLDS_ANY);
  if (m_parent) SpherePackFactory::SpreadHolds(m_parent, m_holds);
}

// Takes the node out of both queues and out of its parent. If it was the last child, the old
// super-sphere is removed and its node freed, so a caller must not use that parent afterwards.
void SpherePack::Unlink() {
  // The entry is nulled and not taken out, because the ring gives up entries only at its front;
  // the pass that pops it gets null.
  if (m_recomputeSlot) {
    *m_recomputeSlot = nullptr;
    m_recomputeSlot = nullptr;
  }
  if (m_integrateSlot) {
    *m_integrateSlot = nullptr;
    m_integrateSlot = nullptr;
  }
  m_flags &= ~(FLAG_RECOMPUTE | FLAG_INTEGRATE);
  SpherePack* parent = m_parent;
  m_parent = nullptr;
  if (parent) parent->UnlinkChild(this);
}

void SpherePack::UnlinkChild(SpherePack* child) {
  if (child->m_previousSibling)
    child->m_previousSibling->m_nextSibling = child->m_nextSibling;
  else
    m_firstChild = child->m_nextSibling;
  if (child->m_nextSibling) child->m_nextSibling->m_previousSibling = child->m_previousSibling;
  child->m_nextSibling = child->m_previousSibling = nullptr;
  child->m_parent = nullptr;
  // Done before the removal below, which cuts the link this walk climbs through.
  Disturb();

  --m_childCount;
  // This can cascade: an emptied leaf super-sphere takes its link along, which may empty a
  // root-tree super-sphere in turn. The node may be back on the free list on return, so nothing
  // may follow this line.
  if (m_childCount == 0 && HasFlag(FLAG_SUPERSPHERE) && !HasFlag(FLAG_ROOTNODE)) m_factory->Remove(this);
}

// Call this for each move or change of size; it decides whether the sphere can stay where it is.
void SpherePack::NewPosRadius(const Vector3& centre, float radius) {
  m_centre = centre;
  // The radius is kept even while the node waits for integration: it is integrated with it.
  const bool radiusChanged = radius != m_radius;
  if (radiusChanged) {
    m_radius = radius;
    m_radius2 = radius * radius;
  }
  // A waiting sphere has no super-sphere to leave yet, and Integrate will read the new position
  // when its turn comes.
  if (!m_parent || HasFlag(FLAG_INTEGRATE)) return;
  m_parent->Disturb();
  if (radiusChanged) SetBindingDistance(m_parent);
  // Queued even if the sphere leaves just below. Should that empty the parent, its removal clears
  // this entry again.
  m_factory->QueueRecompute(m_parent);
  // In a parent of radius 10, a sphere of radius 3 stays while its centre is less than 7 from the
  // parent's, compared as 49.
  if (DistanceSq(m_parent->m_centre, centre) >= m_bindingDistance2) {
    Unlink();
    m_factory->QueueIntegrate(this);
  }
}

// Tries the mean of the children's centres as the new centre, with the farthest child edge plus
// the gravy as the new radius.
bool SpherePack::Recompute(float gravy) {
  if (!m_firstChild) return true;
  // The tree roots keep their fixed size and their full offer.
  if (HasFlag(FLAG_ROOTNODE)) return false;

  const Vector3 saved = m_centre;
  Vector3 sum;
  uint8_t holds = 0;
  for (SpherePack* c = m_firstChild; c; c = c->m_nextSibling) {
    sum = sum + c->m_centre;
    holds |= c->m_holds;
  }
  // Children that went or lost an offer leave it behind until now; the nodes above keep theirs, which is
  // still enough for them.
  m_holds = holds;
  m_centre = sum * (1.0f / static_cast<float>(m_childCount));

  float largest = 0.0f;
  for (SpherePack* c = m_firstChild; c; c = c->m_nextSibling) {
    const float d = std::sqrt(DistanceSq(m_centre, c->m_centre)) + c->m_radius;
    if (d > largest) {
      // A super-sphere only ever shrinks here; growing is left to integration.
      if (d + gravy >= m_radius) {
        m_centre = saved;
        ClearFlag(FLAG_RECOMPUTE);
        return false;
      }
      largest = d;
    }
  }
  m_radius = largest + gravy;
  m_radius2 = m_radius * m_radius;
  Disturb();
  // Each binding distance was worked out from the old radius and would let children stray outside
  // the smaller sphere.
  for (SpherePack* c = m_firstChild; c; c = c->m_nextSibling) c->SetBindingDistance(this);
  ClearFlag(FLAG_RECOMPUTE);
  return false;
}

// Compares the sphere itself and does not wait for a notice of change, because SetCentre and the
// public fields can alter it silently. A volume with generation 0 is classified afresh each time.
int SpherePack::Classify(const ViewVolume& volume) {
  const uint32_t generation = volume.GetGeneration();
  if (generation != 0 && generation == m_classifiedGeneration && m_classifiedRadius == m_radius &&
      m_classifiedCentre.x == m_centre.x && m_classifiedCentre.y == m_centre.y && m_classifiedCentre.z == m_centre.z)
    return m_classifiedState;
  m_classifiedState = volume.ClassifySphere(m_centre, m_radius);
  m_classifiedGeneration = generation;
  m_classifiedCentre = m_centre;
  m_classifiedRadius = m_radius;
  return m_classifiedState;
}

void SpherePack::VisibilityTest(const ViewVolume& volume, SpherePackCallback* callback, int state) {
  // Inside and outside are handed down from the parent without a test, since they hold for
  // whatever the parent encloses; only a partial parent leaves the question open.
  if (state == SpherePackCallback::STATE_PARTIAL) state = Classify(volume);

  const uint32_t stateFlag = state == SpherePackCallback::STATE_INSIDE    ? FLAG_INSIDE
                             : state == SpherePackCallback::STATE_PARTIAL ? FLAG_PARTIAL
                                                                          : FLAG_HIDDEN;
  if (HasFlag(FLAG_SUPERSPHERE)) {
    // Wholly inside or outside as last time: nothing below can have changed.
    if ((state == SpherePackCallback::STATE_OUTSIDE && HasFlag(FLAG_HIDDEN)) ||
        (state == SpherePackCallback::STATE_INSIDE && HasFlag(FLAG_INSIDE)))
      return;
    // Partly in view as last time, the same volume, nothing below disturbed: every child would get the
    // state it has, and the callbacks would only show again what is shown.
    const uint32_t generation = volume.GetGeneration();
    if (state == SpherePackCallback::STATE_PARTIAL && HasFlag(FLAG_PARTIAL) && generation != 0 &&
        m_walkedGeneration == generation && m_factory->m_quietBranches)
      return;
    m_flags = (m_flags & ~FLAG_VISIBILITY_MASK) | stateFlag;
    for (SpherePack* c = m_firstChild; c;) {
      // Read before the call, so the walk still finds the right sibling if the callback unlinks
      // this child or has it queued again.
      SpherePack* next = c->m_nextSibling;
      c->VisibilityTest(volume, callback, state);
      c = next;
    }
    // Inside and outside need no generation, as the flag check at the top already ends the next
    // pass for them.
    m_walkedGeneration = state == SpherePackCallback::STATE_PARTIAL ? generation : 0;
    return;
  }

  // Inside and outside are reported only on a change, partial at each visit. For a link this
  // return also keeps the pass out of the leaf super-sphere behind it.
  if (state != SpherePackCallback::STATE_PARTIAL && HasFlag(stateFlag)) return;
  m_flags = (m_flags & ~FLAG_VISIBILITY_MASK) | stateFlag;
  callback->VisibilityCallback(volume, this, state);
}

void SpherePack::RangeTest(const Vector3& centre, float radius, SpherePackCallback* callback, int state,
                           uint8_t wanted) {
  if (!(m_holds & wanted)) return;
  if (state == SpherePackCallback::STATE_PARTIAL) {
    const float d = std::sqrt(DistanceSq(m_centre, centre));
    // With a range of radius 10 and a sphere of radius 3, a distance of 14 is a miss (4 > 3), 8 is
    // partial, and 5 is inside (10 > 3 + 5), after which nothing below is measured again.
    if (d - radius > m_radius) return;
    state = radius > m_radius + d ? SpherePackCallback::STATE_INSIDE : SpherePackCallback::STATE_PARTIAL;
  }
  if (HasFlag(FLAG_SUPERSPHERE)) {
    // The next sibling is read after the call here, unlike in VisibilityTest, so the callback must
    // not unlink or re-queue the sphere it is given. The ray and point walks have the same rule.
    for (SpherePack* c = m_firstChild; c; c = c->m_nextSibling)
      c->RangeTest(centre, radius, callback, state, wanted);
    return;
  }
  callback->RangeTestCallback(centre, radius, this, state);
}

// The direction must be of unit length, with the reach given apart in length. For an object sphere
// that contains the origin the hit is its far side, so it is reported only if that side is within
// reach.
void SpherePack::RayTrace(const Vector3& origin, const Vector3& direction, float length,
                          SpherePackCallback* callback) {
  Vector3 hit;
  if (!RayHitsSphere(origin, direction, m_centre, m_radius2, &hit)) return;
  if (HasFlag(FLAG_SUPERSPHERE)) {
    for (SpherePack* c = m_firstChild; c; c = c->m_nextSibling)
      c->RayTrace(origin, direction, length, callback);
    return;
  }
  // A link stands for a whole leaf super-sphere: like any super-sphere it is not held to the ray's length,
  // or a ray starting inside it would lose every object whose far side lies beyond the length.
  const bool link = HasFlag(FLAG_ROOT_TREE) && m_kind == SpherePackFactory::KIND_LINK;
  if (link || DistanceSq(hit, origin) <= length * length)
    callback->RayTraceCallback(origin, direction, length, hit, this);
}

void SpherePack::PointTest2d(const Vector3& point, SpherePackCallback* callback, int state, uint8_t wanted) {
  if (!(m_holds & wanted)) return;
  if (state == SpherePackCallback::STATE_PARTIAL) {
    // Height is left out, so this finds the spheres whose circle in x and y covers the point,
    // however far above or below it they are.
    const float dx = point.x - m_centre.x, dy = point.y - m_centre.y;
    if (dx * dx + dy * dy > m_radius2) return;
  }
  if (HasFlag(FLAG_SUPERSPHERE)) {
    for (SpherePack* c = m_firstChild; c; c = c->m_nextSibling)
      c->PointTest2d(point, callback, state, wanted);
    return;
  }
  callback->PointTest2dCallback(point, this, state);
}

// ---------------------------------------------------------------------------------------------------------
// SpherePackFactory

SpherePackFactory::SpherePackFactory(int maxSpheres, float rootSize, float leafSize, float gravy)
    : m_poolLimit(maxSpheres * 4 + 2),
      m_integrate(maxSpheres * 4),
      m_recompute(maxSpheres * 4),
      m_maxRootSize(rootSize),
      m_maxLeafSize(leafSize),
      m_gravy(gravy) {
  // The two tree roots come first and never return to the free list; the rest is the shared pool.
  m_pool.reserve(static_cast<size_t>(m_poolLimit));
  // These two are in neither the used nor the free list, hence the + 2 in the limit and the - 2 in
  // GetFreeCount: for 100 spheres the limit is 402 and 400 nodes can be handed out.
  m_pool.resize(2);

  m_rootTree = &m_pool[0];
  m_rootTree->m_factory = this;
  m_rootTree->Set({}, kRootTreeRootRadius);
  m_rootTree->m_flags = SpherePack::FLAG_SUPERSPHERE | SpherePack::FLAG_ROOT_TREE | SpherePack::FLAG_ROOTNODE;
  // With the full offer, the root lets filtered queries in and is where SpreadHolds stops at the
  // latest.
  m_rootTree->m_holds = SpherePack::HOLDS_ALL;

  m_leafTree = &m_pool[1];
  m_leafTree->m_factory = this;
  m_leafTree->Set({}, kLeafTreeRootRadius);
  m_leafTree->m_flags = SpherePack::FLAG_SUPERSPHERE | SpherePack::FLAG_LEAF_TREE | SpherePack::FLAG_ROOTNODE;
  m_leafTree->m_holds = SpherePack::HOLDS_ALL;
}

SpherePackFactory::~SpherePackFactory() = default;

SpherePack* SpherePackFactory::AllocateNode() {
  SpherePack* n = m_freeList;
  if (n) {
    m_freeList = n->m_poolNext;
  } else {
    // Growing past the reserved room would move the nodes and break the pointers between them, so
    // the pool refuses instead.
    if (static_cast<int>(m_pool.size()) == m_poolLimit) return nullptr;
    n = &m_pool.emplace_back();
    n->m_factory = this;
  }

  n->m_poolPrevious = nullptr;
  n->m_poolNext = m_usedList;
  if (m_usedList) m_usedList->m_poolPrevious = n;
  m_usedList = n;
  ++m_usedCount;

  // A reused node still has its last values, so the tree state is reset here. The old sphere stays
  // until the caller sets a new one, and the stored classification may stay because Classify
  // checks the sphere it was made for.
  n->m_parent = n->m_firstChild = n->m_nextSibling = n->m_previousSibling = nullptr;
  n->m_recomputeSlot = n->m_integrateSlot = nullptr;
  n->m_flags = 0;
  n->m_childCount = 0;
  n->m_bindingDistance2 = 0.0f;
  n->m_userData = nullptr;
  n->m_kind = KIND_OBJECT;
  n->m_holds = n->m_group = SpherePack::HOLDS_ANY;
  n->m_walkedGeneration = 0;
  return n;
}

// Handles the pool lists only; the node must be out of the tree and the queues first. The next
// AllocateNode hands out this same node, so a pointer kept to it would then mean another sphere.
void SpherePackFactory::FreeNode(SpherePack* n) {
  if (n->m_poolPrevious)
    n->m_poolPrevious->m_poolNext = n->m_poolNext;
  else
    m_usedList = n->m_poolNext;
  if (n->m_poolNext) n->m_poolNext->m_poolPrevious = n->m_poolPrevious;
  --m_usedCount;

  n->m_flags = 0;
  n->m_userData = nullptr;
  n->m_poolPrevious = nullptr;
  n->m_poolNext = m_freeList;
  m_freeList = n;
}

SpherePack* SpherePackFactory::AddSphere(const Vector3& centre, float radius, void* userData, int kind,
                                         uint32_t treeFlags) {
  SpherePack* n = AllocateNode();
  if (!n) return nullptr;
  n->Set(centre, radius);
  n->m_userData = userData;
  n->m_kind = kind;
  // Whatever lacks the root-tree flag goes into the leaf tree, and other bits in treeFlags are
  // dropped.
  n->m_flags =
      (treeFlags & SpherePack::FLAG_ROOT_TREE) ? SpherePack::FLAG_ROOT_TREE : SpherePack::FLAG_LEAF_TREE;
  QueueIntegrate(n);
  return n;
}

// The node must have no parent when it comes here. An object sphere waiting under the leaf-tree
// root has no link above it, so the factory's queries miss it until Process has placed it; a
// waiting link, under the root-tree root, is still reached.
void SpherePackFactory::QueueIntegrate(SpherePack* node) {
  SpherePack* root = node->HasFlag(SpherePack::FLAG_ROOT_TREE) ? m_rootTree : m_leafTree;
  root->AddChild(node);
  node->SetFlag(SpherePack::FLAG_INTEGRATE);
  node->m_integrateSlot = m_integrate.Push(node);
}

void SpherePackFactory::QueueRecompute(SpherePack* superSphere) {
  if (superSphere->HasFlag(SpherePack::FLAG_RECOMPUTE) || superSphere->HasFlag(SpherePack::FLAG_ROOTNODE))
    return;
  if (superSphere->m_childCount == 0) {
    Remove(superSphere);
    return;
  }
  superSphere->SetFlag(SpherePack::FLAG_RECOMPUTE);
  superSphere->m_recomputeSlot = m_recompute.Push(superSphere);
}

void SpherePackFactory::Remove(SpherePack* node) {
  if (node->HasFlag(SpherePack::FLAG_ROOTNODE)) return;
  if (node->HasFlag(SpherePack::FLAG_LEAF_TREE) && node->HasFlag(SpherePack::FLAG_SUPERSPHERE) &&
      node->m_kind == KIND_LINK) {
    SpherePack* link = static_cast<SpherePack*>(node->m_userData);
    // Cut before the link is removed, so that Above no longer leads to a node that is about to be
    // freed.
    node->m_userData = nullptr;
    node->m_kind = KIND_OBJECT;
    if (link) Remove(link);
  }
  // A super-sphere normally goes only once empty; should one go with children, they wait for a new parent.
  while (SpherePack* child = node->m_firstChild) {
    node->m_firstChild = child->m_nextSibling;
    child->m_parent = child->m_nextSibling = child->m_previousSibling = nullptr;
    --node->m_childCount;
    // A child already waiting keeps its queue entry and needs only the tree root as its parent.
    if (!child->HasFlag(SpherePack::FLAG_INTEGRATE))
      QueueIntegrate(child);
    else
      (child->HasFlag(SpherePack::FLAG_ROOT_TREE) ? m_rootTree : m_leafTree)->AddChild(child);
  }
  node->m_flags &= ~SpherePack::FLAG_SUPERSPHERE;  // an emptied parent must not remove itself again
  node->Unlink();
  FreeNode(node);
}

// The order matters: the first pass can move links out of their super-spheres, and since the
// second pass takes its count afterwards, those links are placed again in the same call.
void SpherePackFactory::Process() {
  // Each pass handles exactly the entries queued before it began; what it queues itself waits a frame.
  for (int i = m_recompute.GetCount(); i > 0; --i) {
    SpherePack* n = m_recompute.PopEntry();
    if (!n) continue;
    // The entry may soon belong to another node, and an Unlink through the old address would clear
    // that one.
    n->m_recomputeSlot = nullptr;
    if (n->Recompute(m_gravy)) {
      Remove(n);
      continue;
    }
    // The link must keep standing for its super-sphere wherever the recompute moved it.
    if (n->HasFlag(SpherePack::FLAG_LEAF_TREE) && n->m_kind == KIND_LINK && n->m_userData) {
      auto* link = static_cast<SpherePack*>(n->m_userData);
      link->m_holds = n->m_holds;
      // An unchanged link is left alone, as NewPosRadius would queue its parent for a needless
      // recompute.
      if (link->m_radius != n->m_radius || Vector3LengthSq(link->m_centre - n->m_centre) != 0.0f)
        link->NewPosRadius(n->m_centre, n->m_radius);
    }
  }

  for (int i = m_integrate.GetCount(); i > 0; --i) {
    SpherePack* n = m_integrate.PopEntry();
    if (!n) continue;
    n->m_integrateSlot = nullptr;
    const bool rootTree = n->HasFlag(SpherePack::FLAG_ROOT_TREE);
    if (!Integrate(n, rootTree ? m_rootTree : m_leafTree, rootTree ? m_maxRootSize : m_maxLeafSize)) {
      // No node left for a new super-sphere: the sphere keeps waiting and is tried again next pass.
      n->m_integrateSlot = m_integrate.Push(n);
    }
  }
}

// Picks the nearest super-sphere of the same group that already contains the sphere, else the one
// that needs the least growth if it stays within maxSize, else makes a new one. False means that
// nothing was changed and the sphere is still waiting.
bool SpherePackFactory::Integrate(SpherePack* n, SpherePack* tree, float maxSize) {
  SpherePack* containing = nullptr;
  float containingDistance = 0.0f;
  SpherePack* growable = nullptr;
  float bestOvershoot = 1e38f;
  // An object is grouped by what it offers now; a link keeps the group of its super-sphere.
  if (n->m_kind == KIND_OBJECT) n->m_group = n->m_holds;

  for (SpherePack* c = tree->m_firstChild; c; c = c->m_nextSibling) {
    // Waiting spheres and links also hang directly under the root, so children that are not
    // super-spheres are passed over.
    if (c == n || !c->HasFlag(SpherePack::FLAG_SUPERSPHERE) || c->HasFlag(SpherePack::FLAG_ROOTNODE) ||
        c->m_childCount < 1 || c->m_group != n->m_group)
      continue;
    const float q = DistanceSq(c->m_centre, n->m_centre);
    if (!containing) {
      // How far the sphere would stick out: at distance 8 with radius 3, against a super-sphere of
      // radius 10, it is 1; below zero it fits inside. Growing by it with gravy 2 gives 10 + 1 + 2
      // = 13, which must not exceed maxSize.
      const float e = std::sqrt(q) + n->m_radius - c->m_radius;
      if (e < bestOvershoot) {
        if (e < 0.0f) {
          containing = c;
          containingDistance = q;
        } else {
          growable = c;
          bestOvershoot = e;
        }
      }
    } else if (q < containingDistance && c->m_radius >= std::sqrt(q) + n->m_radius) {
      containing = c;
      containingDistance = q;
    }
  }

  const bool leafTree = tree == m_leafTree;
  SpherePack* parent = nullptr;
  if (containing) {
    parent = containing;
    // The sphere has been waiting under the tree root, which is not removed when emptied, so this
    // Unlink cannot free a super-sphere.
    n->Unlink();
    parent->AddChild(n);
    n->SetBindingDistance(parent);
    parent->Recompute(m_gravy);
  } else if (growable && growable->m_radius + bestOvershoot + m_gravy <= maxSize) {
    parent = growable;
    n->Unlink();
    parent->Set(parent->m_centre, parent->m_radius + bestOvershoot + m_gravy);
    parent->AddChild(n);
    parent->Recompute(m_gravy);
    // Recompute renews the binding distances only when it shrinks the sphere, so the newcomer
    // needs its own set here.
    n->SetBindingDistance(parent);
  } else {
    // A new super-sphere, and in the leaf tree a link for it as well.
    if (GetFreeCount() < (leafTree ? 2 : 1)) return false;
    // The count checked above covers both this node and the link, so neither allocation returns
    // null halfway through.
    parent = AllocateNode();
    // The gravy is the room to move: a sphere of radius 3 with gravy 2 gets a super-sphere of 5
    // and can drift almost 2 before it leaves.
    parent->Set(n->m_centre, n->m_radius + m_gravy);
    parent->m_flags =
        SpherePack::FLAG_SUPERSPHERE | (leafTree ? SpherePack::FLAG_LEAF_TREE : SpherePack::FLAG_ROOT_TREE);
    parent->m_group = n->m_group;
    n->Unlink();
    parent->AddChild(n);
    tree->AddChild(parent);
    parent->Recompute(m_gravy);
    n->SetBindingDistance(parent);
    if (leafTree) {
      SpherePack* link =
          AddSphere(parent->m_centre, parent->m_radius, parent, KIND_LINK, SpherePack::FLAG_ROOT_TREE);
      parent->m_userData = link;
      // On a leaf super-sphere this kind says that the user data is its link; on the link, the
      // user data points back to the super-sphere.
      parent->m_kind = KIND_LINK;
      // AddSphere gives the link only HOLDS_ANY. Nothing needs spreading yet, since the link waits
      // under the root, which offers everything.
      link->m_holds = parent->m_holds;
      link->m_group = parent->m_group;
    }
    n->ClearFlag(SpherePack::FLAG_INTEGRATE);
    return true;
  }

  // The parent may have grown, shrunk or shifted, and queries reach it only through the link, so
  // the link must cover the same sphere.
  if (leafTree && parent->m_kind == KIND_LINK && parent->m_userData)
    static_cast<SpherePack*>(parent->m_userData)->NewPosRadius(parent->m_centre, parent->m_radius);
  // Starts at the parent because the sphere keeps its own last state and need not be reported
  // again if that still holds. A parent or link still flagged inside or hidden would end the pass
  // early, and the newcomer's state would go stale.
  ForgetVisibilityUpwards(parent);
  n->ClearFlag(SpherePack::FLAG_INTEGRATE);
  return true;
}

// Climbs like Disturb, from a leaf super-sphere to its link and on to the root, but also clears
// the visibility flags.
void SpherePackFactory::ForgetVisibilityUpwards(SpherePack* node) {
  while (node) {
    node->m_flags &= ~SpherePack::FLAG_VISIBILITY_MASK;
    node->m_walkedGeneration = 0;
    SpherePack* up = node->m_parent;
    if (!up && node->HasFlag(SpherePack::FLAG_LEAF_TREE) && node->m_kind == KIND_LINK)
      up = static_cast<SpherePack*>(node->m_userData);
    else if (up && up->HasFlag(SpherePack::FLAG_ROOTNODE) && node->HasFlag(SpherePack::FLAG_LEAF_TREE) &&
             node->m_kind == KIND_LINK)
      up = static_cast<SpherePack*>(node->m_userData);
    node = up;
  }
}

void SpherePackFactory::SpreadHolds(SpherePack* node, uint8_t holds) {
  // May stop at the first node that has the offer, because the nodes above hold at least as much.
  // A node with 0x01 given 0x03 becomes 0x03 and the walk goes on.
  for (; node && (node->m_holds & holds) != holds; node = node->Above()) node->m_holds |= holds;
}

bool SpherePackFactory::BeginQuery(SpherePackCallback* callback, uint8_t wanted) {
  // The caller's callback is kept in a member while the query runs: a query started from a callback would
  // replace it and end it under the running one, so it is refused and reports nothing.
  if (m_callback) {
    SysErrFormat("SpherePackFactory: a query started inside another query was refused");
    return false;
  }
  m_callback = callback;
  m_wanted = wanted;
  return true;
}

// Must follow each successful BeginQuery, or later queries are refused.
void SpherePackFactory::EndQuery() {
  m_callback = nullptr;
  m_wanted = SpherePack::HOLDS_ANY;
}

void SpherePackFactory::FrustumTest(const ViewVolume& volume, SpherePackCallback* callback,
                                    bool quietBranches) {
  if (!BeginQuery(callback)) return;
  // Set only once the query is accepted, so a refused call cannot change the pass that is running.
  m_quietBranches = quietBranches;
  m_rootTree->VisibilityTest(volume, this, STATE_PARTIAL);
  m_quietBranches = false;
  EndQuery();
}

void SpherePackFactory::VisitSpheresInRange(const Vector3& centre, float radius, SpherePackCallback* callback,
                                            uint8_t wanted) {
  if (!BeginQuery(callback, wanted)) return;
  m_rootTree->RangeTest(centre, radius, this, STATE_PARTIAL, wanted);
  EndQuery();
}

void SpherePackFactory::RayTrace(const Vector3& origin, const Vector3& direction,
                                 SpherePackCallback* callback) {
  if (!BeginQuery(callback)) return;
  // The length of the direction is the ray's reach: (0, 0, 50) becomes the unit vector (0, 0, 1)
  // with length 50.
  const float length = std::sqrt(Vector3LengthSq(direction));
  m_rootTree->RayTrace(origin, Vector3Normalize(direction), length, this);
  EndQuery();
}

void SpherePackFactory::PointTest(const Vector3& point, SpherePackCallback* callback, uint8_t wanted) {
  if (!BeginQuery(callback, wanted)) return;
  m_rootTree->PointTest2d(point, this, STATE_PARTIAL, wanted);
  EndQuery();
}

// Clearing the flags is enough to wake quiet branches too, as VisibilityTest skips those only
// while they are flagged partial.
void SpherePackFactory::ResetVisibility() {
  m_rootTree->m_flags &= ~SpherePack::FLAG_VISIBILITY_MASK;
  m_leafTree->m_flags &= ~SpherePack::FLAG_VISIBILITY_MASK;
  ForEachUsedNode([](SpherePack* n) { n->m_flags &= ~SpherePack::FLAG_VISIBILITY_MASK; });
}

// Inside or outside passes straight on to the leaf super-sphere; when partial, that one is
// classified itself.
void SpherePackFactory::VisibilityCallback(const ViewVolume& volume, SpherePack* link, int state) {
  if (auto* leaf = static_cast<SpherePack*>(link->GetUserData()))
    leaf->VisibilityTest(volume, m_callback, state);
}

void SpherePackFactory::RayTraceCallback(const Vector3& origin, const Vector3& direction, float length,
                                         const Vector3& /*hit*/, SpherePack* link) {
  // The hit on the link is dropped, because the spheres behind it work out their own.
  if (auto* leaf = static_cast<SpherePack*>(link->GetUserData()))
    leaf->RayTrace(origin, direction, length, m_callback);
}

void SpherePackFactory::RangeTestCallback(const Vector3& centre, float radius, SpherePack* link, int state) {
  if (auto* leaf = static_cast<SpherePack*>(link->GetUserData()))
    leaf->RangeTest(centre, radius, m_callback, state, m_wanted);
}

void SpherePackFactory::PointTest2dCallback(const Vector3& point, SpherePack* link, int state) {
  if (auto* leaf = static_cast<SpherePack*>(link->GetUserData()))
    leaf->PointTest2d(point, m_callback, state, m_wanted);
}
