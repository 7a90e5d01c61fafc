#pragma once
// Loose two-level sphere tree for culling and spatial queries. Object spheres live in the leaf tree under
// super-spheres of at most the leaf size; every leaf super-sphere is stood for in the root tree by a link
// node, and the root tree groups the links under super-spheres of at most the root size. Queries start at
// the root-tree root and continue through the links, so callers only ever see object spheres.
// Rebalancing is spread over frames through two work queues processed once a frame.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/MathHelpers.h"
#include "render/ViewVolume.h"

class SpherePack;
class SpherePackFactory;

class Sphere {
 public:
  virtual ~Sphere() = default;

  void Set(const Vector3& centre, float radius);
  // Bounding sphere of the points: the widest pair of axis extremes gives a first sphere, which a second
  // pass grows to take in every point left outside.
  void Compute(const Vector3* points, size_t count);

  const Vector3& GetCentre() const { return m_centre; }
  float GetRadius() const { return m_radius; }

  Vector3 m_centre;
  float m_radius = 0.0f;
  float m_radius2 = 0.0f;
};

class SpherePackCallback {
 public:
  enum EState { STATE_INSIDE = 0, STATE_PARTIAL = 1, STATE_OUTSIDE = 2 };

  virtual ~SpherePackCallback() = default;
  virtual void VisibilityCallback(const ViewVolume& /*volume*/, SpherePack* /*node*/, int /*state*/) {}
  virtual void RayTraceCallback(const Vector3& /*origin*/, const Vector3& /*direction*/, float /*length*/,
                                const Vector3& /*hit*/, SpherePack* /*node*/) {}
  virtual void RangeTestCallback(const Vector3& /*centre*/, float /*radius*/, SpherePack* /*node*/,
                                 int /*state*/) {}
  virtual void PointTest2dCallback(const Vector3& /*point*/, SpherePack* /*node*/, int /*state*/) {}
};

// Ring buffer of nodes. A removed node clears its entry in place; the pass that pops it skips it.
class SpherePackFifo {
 public:
  explicit SpherePackFifo(int capacity);

  // Returns the entry the node occupies, so that the node can clear it when it goes away.
  SpherePack** Push(SpherePack* node);
  // Takes exactly one entry, which may have been cleared (null); null too when the queue is empty.
  SpherePack* PopEntry();
  int GetCount() const { return m_count; }

 private:
  void Compact();

  // Never read before written, so left unfilled: the pages are only touched as the queue reaches them.
  std::unique_ptr<SpherePack*[]> m_entries;
  int m_capacity = 0;
  int m_count = 0;
  int m_push = 0;
  int m_pop = 0;
};

class SpherePack : public Sphere {
 public:
  enum : uint32_t {
    FLAG_SUPERSPHERE = 0x001,
    FLAG_ROOT_TREE = 0x002,
    FLAG_LEAF_TREE = 0x004,
    FLAG_ROOTNODE = 0x008,
    FLAG_RECOMPUTE = 0x010,
    FLAG_INTEGRATE = 0x020,
    FLAG_HIDDEN = 0x040,
    FLAG_PARTIAL = 0x080,
    FLAG_INSIDE = 0x100,
    FLAG_VISIBILITY_MASK = FLAG_HIDDEN | FLAG_PARTIAL | FLAG_INSIDE,
  };
  // What an object sphere's object offers to the queries that want only some objects: every object
  // answers HOLDS_ANY, solid ones HOLDS_COLLISION, those with heights HOLDS_HEIGHT. A super-sphere (and a
  // link) holds at least what its children hold, so a query skips every branch without what it wants.
  enum : uint8_t {
    HOLDS_ANY = 0x01,
    HOLDS_COLLISION = 0x02,
    HOLDS_HEIGHT = 0x04,
    HOLDS_ALL = HOLDS_ANY | HOLDS_COLLISION | HOLDS_HEIGHT,
  };

  void Unlink();
  void UnlinkChild(SpherePack* child);
  void AddChild(SpherePack* child);
  void NewPosRadius(const Vector3& centre, float radius);
  // Shrinks a super-sphere around its children; true when it has none left and should go.
  bool Recompute(float gravy);
  void SetBindingDistance(const SpherePack* parent);

  void VisibilityTest(const ViewVolume& volume, SpherePackCallback* callback, int state);
  // ViewVolume::ClassifySphere of this sphere, kept while neither the sphere nor the volume changes.
  int Classify(const ViewVolume& volume);
  void RangeTest(const Vector3& centre, float radius, SpherePackCallback* callback, int state,
                 uint8_t wanted = HOLDS_ANY);
  void RayTrace(const Vector3& origin, const Vector3& direction, float length, SpherePackCallback* callback);
  void PointTest2d(const Vector3& point, SpherePackCallback* callback, int state, uint8_t wanted = HOLDS_ANY);

  // An object sphere's own offer (HOLDS_ANY is always part of it). What is new is added to every node above;
  // what went is left there until those nodes are recomputed, which only costs a needless visit.
  void SetHolds(uint8_t holds);
  uint8_t GetHolds() const { return m_holds; }
  // Something at or below this node changed (a sphere, a child, a shown flag): the next visibility pass
  // walks down to it again, through every super-sphere and link above it.
  void Disturb();

  static bool IsValidPosition(const Vector3& point);

  bool HasFlag(uint32_t flag) const { return (m_flags & flag) != 0; }
  void SetFlag(uint32_t flag) { m_flags |= flag; }
  void ClearFlag(uint32_t flag) { m_flags &= ~flag; }
  SpherePack* GetParent() const { return m_parent; }
  int GetChildCount() const { return m_childCount; }
  float GetBindingDistance2() const { return m_bindingDistance2; }
  void* GetUserData() const { return m_userData; }
  SpherePackFactory* GetFactory() const { return m_factory; }
  void SetCentre(const Vector3& centre) { m_centre = centre; }

 private:
  friend class SpherePackFactory;
  friend class SpherePackFifo;
  // The next node of a walk up the trees: the parent, or for a leaf super-sphere its link in the root tree.
  SpherePack* Above() const;

  SpherePack* m_poolNext = nullptr;
  SpherePack* m_poolPrevious = nullptr;
  SpherePack* m_parent = nullptr;
  SpherePack* m_firstChild = nullptr;
  SpherePack* m_nextSibling = nullptr;
  SpherePack* m_previousSibling = nullptr;
  SpherePack** m_recomputeSlot = nullptr;
  SpherePack** m_integrateSlot = nullptr;
  uint32_t m_flags = 0;
  int m_childCount = 0;
  float m_bindingDistance2 = 0.0f;
  void* m_userData = nullptr;
  SpherePackFactory* m_factory = nullptr;
  int m_kind = 0;
  // What this node and everything below it offers (see HOLDS_ANY); the tree roots offer everything.
  uint8_t m_holds = HOLDS_ANY;
  // The offer of the object a super-sphere was made for, and of its link: a new object joins only a
  // super-sphere of its own group, so that the crowd's branches hold nothing a solid-only query wants.
  uint8_t m_group = HOLDS_ANY;
  // The last classification against a view volume: the sphere it was made for, the volume's generation
  // and the state. A sphere that did not move, seen by a camera that did not move, is not classified again.
  Vector3 m_classifiedCentre;
  float m_classifiedRadius = 0.0f;
  uint32_t m_classifiedGeneration = 0;
  int m_classifiedState = 0;
  // A super-sphere partly in view whose children were all walked against this volume generation, with
  // nothing below disturbed since: a pass with the same volume has nothing to do below it.
  uint32_t m_walkedGeneration = 0;
};

class SpherePackFactory : public SpherePackCallback {
 public:
  enum { KIND_OBJECT = 0, KIND_LINK = 1 };

  SpherePackFactory(int maxSpheres, float rootSize, float leafSize, float gravy);
  ~SpherePackFactory() override;

  SpherePackFactory(const SpherePackFactory&) = delete;
  SpherePackFactory& operator=(const SpherePackFactory&) = delete;

  // Null when the node pool is used up.
  SpherePack* AddSphere(const Vector3& centre, float radius, void* userData, int kind, uint32_t treeFlags);
  void QueueIntegrate(SpherePack* node);
  void QueueRecompute(SpherePack* superSphere);
  void Remove(SpherePack* node);

  void Process();

  // With `quietBranches` false every object on the view's border is reported again at every pass; with true,
  // a pass skips the branches partly in view where nothing changed since the last pass with the same volume,
  // for a callback to which reporting such an object again means nothing.
  void FrustumTest(const ViewVolume& volume, SpherePackCallback* callback, bool quietBranches = false);
  // `wanted`: only object spheres that offer one of these (SpherePack::HOLDS_*) are reported.
  void VisitSpheresInRange(const Vector3& centre, float radius, SpherePackCallback* callback,
                           uint8_t wanted = SpherePack::HOLDS_ANY);
  void RayTrace(const Vector3& origin, const Vector3& direction, SpherePackCallback* callback);
  void PointTest(const Vector3& point, SpherePackCallback* callback, uint8_t wanted = SpherePack::HOLDS_ANY);
  // Forgets what the last visibility pass saw, so that the next one reports every object again.
  void ResetVisibility();
  // Calls f with every node taken from the pool (the two tree roots are not among them).
  template <typename F>
  void ForEachUsedNode(F&& f) {
    for (SpherePack* n = m_usedList; n; n = n->m_poolNext) f(n);
  }

  SpherePack* GetRootTreeRoot() { return m_rootTree; }
  SpherePack* GetLeafTreeRoot() { return m_leafTree; }
  int GetUsedCount() const { return m_usedCount; }
  int GetFreeCount() const { return m_poolLimit - 2 - m_usedCount; }

  // Links forward every query that reaches a leaf of the root tree into the leaf super-sphere it stands for.
  void VisibilityCallback(const ViewVolume& volume, SpherePack* node, int state) override;
  void RayTraceCallback(const Vector3& origin, const Vector3& direction, float length, const Vector3& hit,
                        SpherePack* node) override;
  void RangeTestCallback(const Vector3& centre, float radius, SpherePack* node, int state) override;
  void PointTest2dCallback(const Vector3& point, SpherePack* node, int state) override;

 private:
  friend class SpherePack;

  SpherePack* AllocateNode();
  void FreeNode(SpherePack* node);
  bool Integrate(SpherePack* node, SpherePack* treeRoot, float maxSize);
  // A tree changed under the node: the next visibility pass must look below it again.
  void ForgetVisibilityUpwards(SpherePack* node);
  // Adds the offer to the node and every node above it, through the links, up to the first that has it.
  static void SpreadHolds(SpherePack* node, uint8_t holds);
  bool BeginQuery(SpherePackCallback* callback, uint8_t wanted = SpherePack::HOLDS_ANY);
  void EndQuery();

  // The pool's room is reserved whole, so nodes never move, but a node is only made when first taken:
  // most games use a small part of it, and making it all up front would touch every page at start-up.
  std::vector<SpherePack> m_pool;
  int m_poolLimit = 0;
  SpherePack* m_freeList = nullptr;
  SpherePack* m_usedList = nullptr;
  int m_usedCount = 0;
  SpherePack* m_rootTree = nullptr;
  SpherePack* m_leafTree = nullptr;
  SpherePackCallback* m_callback = nullptr;
  uint8_t m_wanted = SpherePack::HOLDS_ANY;  // the running query's filter, carried through the links
  bool m_quietBranches = false;              // the running visibility pass skips quiet branches
  SpherePackFifo m_integrate;
  SpherePackFifo m_recompute;
  float m_maxRootSize;
  float m_maxLeafSize;
  float m_gravy;
};
