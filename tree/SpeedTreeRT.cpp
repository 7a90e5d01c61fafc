/*
 * Wraps a tree's parsed records in an object: LoadTree() fills them, Compute() turns them into
 * geometry, and GetGeometry() hands out pointers into the tree's own buffers for the current
 * camera and detail level. Instances share the records of their source and hold just a position
 * and a detail level of their own. Camera, wind time, lights and the last error text are common to
 * the process; a new camera or time is passed to the loaded trees as an event that marks their
 * derived geometry stale. Most settings must be made before Compute(), after which they are
 * refused.
 */
#include "tree/SpeedTreeRT.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <exception>
#include <stdexcept>

#include "tree/BezierSpline.h"
#include "tree/Lighting.h"
#include "tree/SptReader.h"
#include "tree/TreeKitState.h"

namespace {

constexpr float kRadToDeg = 57.29578f;

// m_vTrees holds the trees that own an entry in the event loop, while m_nObjects counts trees and
// instances together. Access is not locked.
struct SClassState {
  std::vector<CSpeedTreeRT*> m_vTrees;
  size_t m_nObjects = 0;
  std::string m_strError;
  bool m_bFadeToBillboard = false;
};

SClassState& ClassState() {
  // Built on first use, so a tree constructed during static initialisation elsewhere still finds
  // it ready.
  static SClassState state;
  return state;
}

// Runs body; a standard exception becomes "<context> - failed [<text>]", anything else
// "<context> - threw an unknown system exception", and the failure value is returned.
template <class R, class F>
R Guarded(const char* context, R failure, F&& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    CSpeedTreeRT::SetError(std::string(context) + " - failed [" + e.what() + "]");
  } catch (...) {
    CSpeedTreeRT::SetError(std::string(context) + " - threw an unknown system exception");
  }
  return failure;
}

template <class F>
void GuardedVoid(const char* context, F&& body) {
  // Guarded() has to return a value, so a dummy 0 stands in for void; after an exception the
  // caller sees nothing but the changed error text.
  Guarded(context, 0, [&] {
    body();
    return 0;
  });
}

// Detail 1 is the finest and maps to level 0. With 4 levels, lod 0.3 gives 0.7 * 4 = 2.8, so level
// 2; lod 0 gives 4, which is pulled back to 3. A count of 0 yields -1 at lod 1 or 0, which the
// fill methods treat as no level.
int32_t DiscreteLevel(float lod, int count) {
  const int level = static_cast<int>((1.0f - lod) * static_cast<float>(count));
  return level == count ? count - 1 : level;
}

}  // namespace

// Everything a tree and its engine instances share.
struct CSpeedTreeRT::SShared {
  // Held by pointer so that LoadTree() can swap in a complete new set in one step.
  std::unique_ptr<STreeRecords> m_pRecords = std::make_unique<STreeRecords>();
  // Starts at 1 for the tree itself; each instance adds one, and whichever holder goes last
  // deletes the block.
  int32_t m_nHolders = 1;
  std::vector<CSpeedTreeRT*> m_vInstances;
  // GetGeometry() hands out the address of this array, so its contents change under earlier
  // records when the quad is rebuilt.
  float m_afBillboardQuad[12] = {};
  bool m_bBillboardBuilt = false;
  uint8_t m_uBaseAlpha = 84;
  // Strip tables per level for the geometry record: [kind][level].
  std::vector<std::vector<uint16_t>> m_vStripLengths[2];
  // These point into the strips owned by the records and dangle once the records are replaced,
  // hence the built flags below.
  std::vector<std::vector<const uint16_t*>> m_vStripPointers[2];
  bool m_bStripTablesBuilt[2] = {false, false};
};

CSpeedTreeRT::CSpeedTreeRT() : m_pShared(new SShared) {
  ClassState().m_vTrees.push_back(this);
  ++ClassState().m_nObjects;
}

// Takes over the source's position and detail level as they are now; later changes on either side
// stay separate. The instance isn't added to m_vTrees, because an event acts on the shared data
// and one delivery through the tree is enough. The source may itself be an instance.
CSpeedTreeRT::CSpeedTreeRT(CSpeedTreeRT* source) : m_pShared(source->m_pShared) {
  ++m_pShared->m_nHolders;
  m_pShared->m_vInstances.push_back(this);
  m_pInstance = std::make_unique<SInstance>();
  m_pInstance->m_pSource = source;
  const float* position = source->GetPosition();
  std::copy(position, position + 3, m_pInstance->m_afPosition);
  m_pInstance->m_fLodLevel = source->GetLodLevel();
  ++ClassState().m_nObjects;
}

CSpeedTreeRT::~CSpeedTreeRT() {
  SClassState& state = ClassState();
  // Has to come before m_pInstance is reset below, since that pointer is what tells an instance
  // from a listed tree.
  if (!m_pInstance) state.m_vTrees.erase(std::remove(state.m_vTrees.begin(), state.m_vTrees.end(), this),
                                         state.m_vTrees.end());
  if (m_pShared) {
    --m_pShared->m_nHolders;
    if (m_pInstance) {
      auto& list = m_pShared->m_vInstances;
      list.erase(std::remove(list.begin(), list.end(), this), list.end());
      m_pInstance.reset();
    }
    if (m_pShared->m_nHolders == 0) {
      // The transient data may already have been released by an explicit call; then this records
      // an error text, and the deletion goes ahead regardless.
      if (!m_pShared->m_pRecords->m_cEngine.DeleteTransientData())
        SetError("DeleteTransientData() called with no intact transient data");
      delete m_pShared;
    }
    m_pShared = nullptr;
  }
  // The spline cache outlives single trees and is emptied when the last tree or instance is gone.
  if (--state.m_nObjects == 0) ClearSplineCache();
}

STreeRecords& CSpeedTreeRT::Records() { return *m_pShared->m_pRecords; }
const STreeRecords& CSpeedTreeRT::Records() const { return *m_pShared->m_pRecords; }
bool CSpeedTreeRT::IsComputed() const { return Records().m_bComputed; }

const char* CSpeedTreeRT::GetLastErrorText() { return ClassState().m_strError.c_str(); }
void CSpeedTreeRT::SetError(const std::string& text) { ClassState().m_strError = text; }
size_t CSpeedTreeRT::GetTreeCount() { return ClassState().m_vTrees.size(); }
size_t CSpeedTreeRT::GetObjectCount() { return ClassState().m_nObjects; }

// Reads the whole file into memory and passes it to the buffer overload. A null path returns false
// without touching the error text.
bool CSpeedTreeRT::LoadTree(const char* path) {
  if (!path) return false;
  try {
    std::FILE* file = std::fopen(path, "rb");
    if (!file) throw DizFileError("failed to load file '" + std::string(path) + "'", true);
    // Closes the file on each way out, including the throws below.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(file, &std::fclose);
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
    // An empty file and a failed ftell(), which leaves -1, both end here, so the buffer below has
    // at least one byte.
    if (size <= 0 || std::fseek(file, 0, SEEK_SET) != 0)
      throw DizFileError("file seek failed on '" + std::string(path) + "'", true);
    // The buffer overload takes a signed 32-bit size, so a larger file would be cut by the cast.
    if (size > INT32_MAX) throw DizFileError("file seek failed on '" + std::string(path) + "'");
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    const size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
    if (got != bytes.size())
      throw DizFileError("only read " + std::to_string(got) + " of " + std::to_string(size) + " from " + path, true);
    // The overload catches its own exceptions, so a parse error keeps the text set there and just
    // false comes back here.
    return LoadTree(bytes.data(), static_cast<int32_t>(size));
  } catch (const std::exception& e) {
    SetError(std::string("CSpeedTreeRT::Load Tree - ") + e.what());
  } catch (...) {
    SetError("CSpeedTreeRT::LoadTree - threw an unknown system exception");
  }
  return false;
}

bool CSpeedTreeRT::LoadTree(const uint8_t* data, int32_t size) {
  return Guarded("CSpeedTreeRT::LoadTree", false, [&] {
    if (!data || size <= 0) throw DizFileError("no tree data");
    // Parsed into fresh records, so a malformed file leaves this tree as it was.
    auto records = std::make_unique<STreeRecords>();
    LoadSptRecords(*records, data, static_cast<size_t>(size));
    m_pShared->m_pRecords = std::move(records);
    // The cached strip pointers lead into the records just dropped. Clearing the flags makes the
    // next GetGeometry() rebuild them, and the billboard quad too, since it depends on the new
    // tree's width and height. Instances see the new tree as well, because they share this block.
    for (bool& built : m_pShared->m_bStripTablesBuilt) built = false;
    m_pShared->m_bBillboardBuilt = false;
    return true;
  });
}

bool CSpeedTreeRT::Compute(const float* transform, uint32_t seed, bool compositeStrips) {
  // A repeated call leaves the geometry alone and still reports success, though the error text is
  // set. The flag lives in the shared records, so computing through one holder counts for the
  // others.
  if (IsComputed()) {
    SetError("Compute() called more than once for single tree model (ignored)");
    return true;
  }
  return Guarded("CSpeedTreeRT::Compute", false, [&] {
    CTransform matrix;
    // Takes 16 floats in the storage order of the matrix. A null transform is passed on as null,
    // not as a default matrix.
    if (transform) std::copy(transform, transform + 16, &matrix.m_afData[0][0]);
    ComputeTreeRecords(Records(), transform ? &matrix : nullptr, seed, compositeStrips);
    return true;
  });
}

CSpeedTreeRT* CSpeedTreeRT::MakeInstance() {
  if (!Records().m_cEngine.m_bTransientData) {
    SetError("cannot MakeInstance() after calling DeleteTransientData()");
    return nullptr;
  }
  // The result is created with plain new and belongs to the caller; deleting it is what releases
  // its hold on the shared data. The return type is spelled out because nullptr alone would be
  // deduced as std::nullptr_t.
  return Guarded<CSpeedTreeRT*>("CSpeedTreeRT::MakeInstance", nullptr, [&] { return new CSpeedTreeRT(this); });
}

bool CSpeedTreeRT::DeleteTransientData() {
  // Acts on the shared engine, so MakeInstance() and SetTreeSize() are refused afterwards for the
  // tree and its instances alike.
  if (Records().m_cEngine.DeleteTransientData()) return true;
  SetError("DeleteTransientData() called with no intact transient data");
  return false;
}

void CSpeedTreeRT::GetBoundingBox(float* box) const {
  if (!box) {
    SetError("GetBoundingBox() expects a non-NULL parameter");
    return;
  }
  const CRegion& region = Records().m_cBox;
  // Fills six floats: the minimum x, y, z followed by the maximum x, y, z.
  for (int i = 0; i < 3; ++i) box[i] = region.m_cMin[i], box[3 + i] = region.m_cMax[i];
}

uint16_t CSpeedTreeRT::GetBranchLodCount() const { return Records().m_cEngine.m_nBranchLodLevels; }
uint16_t CSpeedTreeRT::GetFrondLodCount() const { return Records().m_nFrondLodCount; }
uint16_t CSpeedTreeRT::GetLeafLodCount() const { return Records().m_cLeafGeometry.m_nLevelCount; }

uint32_t CSpeedTreeRT::GetCollisionObjectCount() const {
  const auto& objects = Records().m_pCollision;
  return objects ? static_cast<uint32_t>(objects->size()) : 0u;
}

// On either error the outputs keep their old values, so a caller can't detect failure from them
// and should check the count first. position and dimensions may be null when not wanted.
void CSpeedTreeRT::GetCollisionObject(uint32_t index, int32_t& type, float* position, float* dimensions) const {
  const uint32_t count = GetCollisionObjectCount();
  if (count == 0) {
    SetError("no collision objects are stored with this tree");
    return;
  }
  if (index >= count) {
    SetError("collision object index (" + std::to_string(static_cast<int32_t>(index)) +
             ") exceeds maximum index (" + std::to_string(static_cast<int32_t>(count)) + ")");
    return;
  }
  const CCollisionObject& object = (*Records().m_pCollision)[index];
  type = object.m_nType;
  if (position) std::copy(object.m_afPosition, object.m_afPosition + 3, position);
  if (dimensions) std::copy(object.m_afDimensions, object.m_afDimensions + 3, dimensions);
}

const float* CSpeedTreeRT::GetPosition() const {
  return m_pInstance ? m_pInstance->m_afPosition : Records().m_cEngine.m_afPosition;
}

void CSpeedTreeRT::SetPosition(float x, float y, float z) {
  float* target = m_pInstance ? m_pInstance->m_afPosition : Records().m_cEngine.m_afPosition;
  target[0] = x, target[1] = y, target[2] = z;
}

float CSpeedTreeRT::GetLodLevel() const {
  return m_pInstance ? m_pInstance->m_fLodLevel : Records().m_cEngine.m_fLodLevel;
}

void CSpeedTreeRT::SetLodLevel(float level) {
  // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
  if (!(level >= 0.0f && level <= 1.0f)) {
    SetError("SetLodLevel() expects a value in the range of 0.0 to 1.0");
    return;
  }
  (m_pInstance ? m_pInstance->m_fLodLevel : Records().m_cEngine.m_fLodLevel) = level;
}

void CSpeedTreeRT::SetLodLimits(float nearDistance, float farDistance) {
  // The limits are kept in the shared engine, so setting them through an instance changes them for
  // the source and its other instances.
  Records().m_cEngine.SetLodLimits(nearDistance, farDistance);
}

void CSpeedTreeRT::ComputeLodLevel() {
  GuardedVoid("CSpeedTreeRT::ComputeLodLevel", [&] {
    CTreeEngine& engine = Records().m_cEngine;
    if (!m_pInstance) {
      engine.ComputeLodLevel();
      return;
    }
    // The engine works from its own position, so an instance lends it its position for the one
    // call. The engine's position and level are saved first and put back afterwards; otherwise the
    // source tree would take on the instance's place and detail.
    float position[3];
    std::copy(engine.m_afPosition, engine.m_afPosition + 3, position);
    const float level = engine.m_fLodLevel;
    std::copy(m_pInstance->m_afPosition, m_pInstance->m_afPosition + 3, engine.m_afPosition);
    m_pInstance->m_fLodLevel = engine.ComputeLodLevel();
    std::copy(position, position + 3, engine.m_afPosition);
    engine.m_fLodLevel = level;
  });
}

int32_t CSpeedTreeRT::GetDiscreteBranchLod(float lod) const {
  // A negative lod asks for the object's current level; the frond and leaf versions follow the
  // same rule.
  return DiscreteLevel(lod < 0.0f ? GetLodLevel() : lod, GetBranchLodCount());
}

int32_t CSpeedTreeRT::GetDiscreteFrondLod(float lod) const {
  return DiscreteLevel(lod < 0.0f ? GetLodLevel() : lod, GetFrondLodCount());
}

int32_t CSpeedTreeRT::GetDiscreteLeafLod(float lod) const {
  // With billboards active there is one more level after the leaf levels. For 3 leaf levels and
  // lod 0.1, 0.9 * 4 = 3.6 gives level 3, past the last leaf level 2, which means the billboard
  // has taken over and no leaves are drawn.
  return DiscreteLevel(lod < 0.0f ? GetLodLevel() : lod, GetLeafLodCount() + (FadeToBillboardActive() ? 1 : 0));
}

// Returns true when the caller has to drop its change. Setters call it first, so a refused setting
// leaves the records untouched.
bool CSpeedTreeRT::RefuseAfterCompute(const char* operation) {
  if (!IsComputed()) return false;
  SetError(std::string(operation) + "() has no effect after Compute() has been called");
  return true;
}

void CSpeedTreeRT::SetBranchLightingMethod(int32_t method) {
  if (!RefuseAfterCompute("SetBranchLightingMethod")) Records().m_cLighting.m_nBranchMethod = method;
}

void CSpeedTreeRT::SetLeafLightingMethod(int32_t method) {
  if (RefuseAfterCompute("SetLeafLightingMethod")) return;
  Records().m_cLighting.m_nLeafMethod = method;
  Records().m_cLeafGeometry.m_bStaticLit = method == 1;
}

void CSpeedTreeRT::SetFrondLightingMethod(int32_t method) {
  if (!RefuseAfterCompute("SetFrondLightingMethod")) Records().m_cLighting.m_nFrondMethod = method;
}

namespace {
// Wind method 2 after 1: the bent positions go back to rest.
void SetGeometryWindMethod(CIndexedGeometry& geometry, int& stored, int32_t method) {
  // stored still holds the previous method at this point and may be overwritten only after the
  // test. The positions are replaced only if the rest copy has the same size, so a missing copy
  // can't empty the mesh.
  if (method == WIND_NONE && stored == WIND_CPU) {
    if (geometry.m_vRestPositions.size() == geometry.m_vPositions.size()) geometry.m_vPositions = geometry.m_vRestPositions;
    geometry.m_bWindApplied = true;
  }
  stored = method;
  geometry.SetWindMethod(method);
}
}  // namespace

void CSpeedTreeRT::SetBranchWindMethod(int32_t method) {
  if (RefuseAfterCompute("SetBranchWindMethod")) return;
  SetGeometryWindMethod(Records().m_cBranchGeometry, Records().m_cWind.m_nBranchMethod, method);
}

void CSpeedTreeRT::SetFrondWindMethod(int32_t method) {
  if (RefuseAfterCompute("SetFrondWindMethod")) return;
  SetGeometryWindMethod(Records().m_cFrondGeometry, Records().m_cWind.m_nFrondMethod, method);
}

void CSpeedTreeRT::SetLeafWindMethod(int32_t method) {
  if (RefuseAfterCompute("SetLeafWindMethod")) return;
  GuardedVoid("CSpeedTreeRT::SetLeafWindMethod", [&] {
    Records().m_cWind.m_nLeafMethod = method;
    Records().m_cLeafGeometry.m_bHasWindData = method != WIND_NONE;
  });
}

void CSpeedTreeRT::SetNumLeafRockingGroups(int32_t count) {
  if (RefuseAfterCompute("SetNumLeafRockingGroups")) return;
  // At least one group: the cards of every leaf map are spread over the groups.
  Records().m_cEngine.m_cLeafInfo.m_nRockingGroups = std::max(count, 1);
}

// Allowed after Compute(), unlike the wind methods: OnEvent() reads this flag and marks the leaf
// cards stale on wind events even when the leaf method isn't WIND_CPU.
void CSpeedTreeRT::SetLeafRockingState(bool on) { Records().m_cWind.m_bLeafRocking = on; }

void CSpeedTreeRT::SetTreeSize(float size, float variance) {
  CTreeEngine& engine = Records().m_cEngine;
  if (!engine.m_bTransientData) {
    SetError("SetTreeSize() has no effect after DeleteTransientData() has been called");
  } else if (!(size > 0.0f)) {
    // The negated test turns away NaN along with zero and negative sizes.
    SetError("SetTreeSize() is only valid for size values greater than 0.0");
  } else {
    engine.SetTreeSize(size, variance);
  }
}

float CSpeedTreeRT::SetWindStrength(float strength, float previous, float phase) {
  if (strength < 0.0f) {
    SetError("SetWindStrength() expects new wind strength >= 0.0");
    return 0.0f;
  }
  return Guarded("CSpeedTreeRT::SetWindStrength", 0.0f, [&] {
    STreeRecords& tree = Records();
    CWindSettings& wind = tree.m_cWind;
    // Exactly -1 for previous or phase means the value stored in the wind settings.
    if (previous == -1.0f) previous = wind.m_fStrength;
    if (phase == -1.0f) phase = wind.m_fPhase;
    const float result = wind.SetWindStrength(strength, previous, phase);
    // Comes after the new strength is stored and marks just this tree's wind-bent geometry stale;
    // other trees have their own wind settings.
    OnEvent(0);
    return result;
  });
}

void CSpeedTreeRT::SetLocalMatrices(uint32_t first, uint32_t count) {
  if (RefuseAfterCompute("SetLocalMatrices")) return;
  GuardedVoid("CSpeedTreeRT::SetLocalMatrices", [&] {
    // Summed in 64 bits so that a large first can't wrap round: 4294967295 + 2 stays 4294967297
    // instead of becoming 1. With 4 matrices, first = 2 and count = 2 give last - 1 = 3, which
    // still fits. The zero test must come first, as last - 1 would wrap for first = 0.
    const uint64_t last = static_cast<uint64_t>(first) + count;
    if (count == 0 || last - 1 >= TreeKit().m_vWindMatrices.size()) {
      SetError("SetLocalMatrices() parameters exceed available wind matrices");
      return;
    }
    Records().m_cWind.SetLocalMatrices(static_cast<int>(first), static_cast<int>(count));
  });
}

void CSpeedTreeRT::GetTextures(STextureNames& names) {
  GuardedVoid("CSpeedTreeRT::GetTextures", [&] {
    STreeRecords& tree = Records();
    // Starts from an empty record so names from an earlier call don't pile up. The pointers stored
    // below belong to strings in the tree's records and stop being valid when the tree is reloaded
    // or destroyed. Composite and self-shadow names stay at their defaults when the tree has none.
    names = STextureNames();
    names.m_pBranchTextureFilename = tree.m_cEngine.m_strBranchTexture.c_str();
    for (const CLeafTexture& texture : tree.m_cEngine.m_cLeafInfo.m_vTextures)
      names.m_pLeafTextureFilenames.push_back(texture.m_strTexture.c_str());
    names.m_uiNumLeafTextures = static_cast<uint32_t>(names.m_pLeafTextureFilenames.size());
    for (const SFrondTexture& texture : tree.m_cFrondEngine.m_vTextures)
      names.m_pFrondTextureFilenames.push_back(texture.m_strTexture.c_str());
    names.m_uiNumFrondTextures = static_cast<uint32_t>(names.m_pFrondTextureFilenames.size());
    if (tree.m_pTexCoords) names.m_pCompositeFilename = tree.m_pTexCoords->m_strComposite.c_str();
    if (tree.m_pSelfShadow) names.m_pSelfShadowFilename = tree.m_pSelfShadow->m_strTexture.c_str();
  });
}

// --- class-wide state ---------------------------------------------------------------------------------------

void CSpeedTreeRT::SetNumWindMatrices(uint16_t count) {
  // Replaces the whole set, so matrices filled earlier are lost. SetLocalMatrices() checks its
  // range against this count and therefore needs this call first.
  GuardedVoid("CSpeedTreeRT::SetNumWindMatrices", [&] { TreeKit().m_vWindMatrices.assign(count, CTransform()); });
}

void CSpeedTreeRT::SetTime(float time) {
  GuardedVoid("CSpeedTreeRT::SetTime", [&] {
    TreeKit().m_fWindTime = time;
    NotifyAllTreesOfEvent(0);
  });
}

void CSpeedTreeRT::SetCamera(const float* position, const float* direction) {
  if (!position || !direction) {
    SetError("SetCamera() requires non-NULL position and direction values");
    return;
  }
  GuardedVoid("CSpeedTreeRT::SetCamera", [&] {
    STreeKitState& kit = TreeKit();
    // An unchanged camera keeps the cached leaf cards and billboard quad. The comparison is exact,
    // so the smallest movement counts as a change.
    if (std::equal(position, position + 3, kit.m_afCameraPos) && std::equal(direction, direction + 3, kit.m_afCameraDir))
      return;
    std::copy(position, position + 3, kit.m_afCameraPos);
    std::copy(direction, direction + 3, kit.m_afCameraDir);
    NotifyAllTreesOfEvent(1);
    TurnBillboardCorners(CVec(direction[0], direction[1], direction[2]));
    // The quad must be marked stale after the corners have turned; one built from the old corners
    // would otherwise stay in use until the next camera change.
    NotifyAllTreesOfEvent(1);
  });
}

void CSpeedTreeRT::SetLightAttributes(uint32_t light, const float values[16]) {
  // An index of 8 or more, or null values, is ignored without an error text.
  if (light < 8 && values) SetLightTableEntry(static_cast<int>(light), values);
}

void CSpeedTreeRT::SetLightEnabled(uint32_t light, bool on) {
  // The leading :: selects the free function; without it the name would resolve to this member.
  if (light < 8) ::SetLightEnabled(static_cast<int>(light), on);
}

void CSpeedTreeRT::SetTextureCoordFlip(bool on) { TreeKit().m_bTextureFlip = on; }
void CSpeedTreeRT::SetFadeToBillboard(bool on) { ClassState().m_bFadeToBillboard = on; }

void CSpeedTreeRT::NotifyAllTreesOfEvent(int event) {
  GuardedVoid("CSpeedTreeRT::NotifyAllTreesOfEvent", [&] {
    // Visits trees and not instances, whose shared data is reached through the tree.
    for (CSpeedTreeRT* tree : ClassState().m_vTrees) tree->OnEvent(event);
  });
}

// Event 0 means that wind or time changed, event 1 that the camera did. Wind affects only geometry
// bent on the CPU, plus leaves that rock. The camera affects leaf cards and the billboard quad,
// which turn towards it; branches and fronds stay valid.
void CSpeedTreeRT::OnEvent(int event) {
  STreeRecords& tree = Records();
  if (event == 0) {
    if (tree.m_cWind.m_nBranchMethod == WIND_CPU) tree.m_cBranchGeometry.ClearWindApplied();
    if (tree.m_cWind.m_nFrondMethod == WIND_CPU) tree.m_cFrondGeometry.ClearWindApplied();
    if (tree.m_cWind.m_nLeafMethod == WIND_CPU || tree.m_cWind.m_bLeafRocking) tree.m_cLeafGeometry.Invalidate();
  } else if (event == 1) {
    tree.m_cLeafGeometry.Invalidate();
    m_pShared->m_bBillboardBuilt = false;
  }
}

// --- geometry -------------------------------------------------------------------------------------------------

CSpeedTreeRT::SFade CSpeedTreeRT::ComputeFade(float lod, int32_t levels, float width, float offset, float exponent,
                                              float baseAlpha) {
  // Splits the range 1 - lod into equal levels and looks for the nearest boundary b / n. With 4
  // levels and lod 0.48, x = 0.52 and t = 2.08, so b = 2 and d = 0.52 - 0.5 = 0.02. If |d| is
  // within width, the levels on both sides of the boundary are shown together with opposite alpha
  // values.
  const float x = 1.0f - lod;
  const float n = static_cast<float>(levels);
  const float t = x * n;
  const int i = static_cast<int>(t);
  const int b = (t - static_cast<float>(i) >= 0.5f) ? i + 1 : i;
  const float d = levels > 0 ? x - static_cast<float>(b) / n : 0.0f;
  SFade fade;
  // One level is shown alone when x is too far from a boundary, or when the nearest boundary is an
  // outer end with no neighbour to fade to. The minimum handles lod 0, where x * n equals the
  // level count. An index of -1 with alpha 255 marks the second level as absent.
  if (b <= 0 || b >= levels || !(std::fabs(d) <= width)) {
    fade.m_nIndex1 = std::min(static_cast<int>(x * n), levels - 1);
    fade.m_fAlpha1 = baseAlpha;
    fade.m_nIndex2 = -1;
    fade.m_fAlpha2 = 255.0f;
    return fade;
  }
  // Continuing with width 0.05, r = 0.03 / 0.1 = 0.3. With offset 0.2, exponent 1 and base 84, the
  // nearer level gets (0.7 - 0.2) / 0.8 * 171 + 84 = 190.875 and the farther one (1 - 0.7 / 0.8) *
  // 171 + 84 = 105.375. A higher test value cuts away more, so the nearer level is on its way out.
  const float r = (width - d) / (2.0f * width);
  const float range = 255.0f - baseAlpha;
  // An offset of 1 or more leaves no band: treated as fully faded.
  const float span = offset < 1.0f ? 1.0f - offset : 1.0f;
  fade.m_nIndex1 = b - 1;
  fade.m_nIndex2 = b;
  fade.m_fAlpha1 = std::pow(std::max(((1.0f - r) - offset) / span, 0.0f), exponent) * range + baseAlpha;
  fade.m_fAlpha2 = std::pow(1.0f - std::min((1.0f - r) / span, 1.0f), exponent) * range + baseAlpha;
  return fade;
}

bool CSpeedTreeRT::FadeToBillboardActive() const {
  const STreeRecords& tree = Records();
  // Needs at least one image, stored as 8 floats: an s, t pair for each of the four corners.
  return ClassState().m_bFadeToBillboard && tree.m_pTexCoords && tree.m_pTexCoords->m_vBillboardCoords.size() >= 8;
}

void CSpeedTreeRT::GetGeometry(SGeometryRecord& record, uint32_t mask, int16_t branchLevel, int16_t frondLevel,
                               int16_t leafLevel) {
  GuardedVoid("CSpeedTreeRT::GetGeometry", [&] {
    // Blocks whose bit is missing from the mask keep what they held before. For the level
    // arguments, -1 means that the current detail level decides.
    if (mask & BRANCH_GEOMETRY) FillIndexed(record.m_sBranches, false, branchLevel);
    if (mask & FROND_GEOMETRY) FillIndexed(record.m_sFronds, true, frondLevel);
    if (mask & LEAF_GEOMETRY) FillLeaves(record, leafLevel);
    if (mask & BILLBOARD_GEOMETRY) FillBillboards(record, mask);
  });
}

namespace {
template <class T>
const T* OrNull(const std::vector<T>& list) {
  // data() on an empty vector may be non-null, so emptiness is turned into an explicit null for
  // the reader of the record.
  return list.empty() ? nullptr : list.data();
}
}  // namespace

void CSpeedTreeRT::FillIndexed(SIndexedBlock& block, bool fronds, int16_t overrideLevel) {
  STreeRecords& tree = Records();
  const CIndexedGeometry& geometry = fronds ? tree.m_cFrondGeometry : tree.m_cBranchGeometry;
  const int kind = fronds ? 1 : 0;
  const int levelCount = fronds ? GetFrondLodCount() : GetBranchLodCount();

  // Strip tables are stable once the tree is computed.
  if (!m_pShared->m_bStripTablesBuilt[kind]) {
    auto& lengths = m_pShared->m_vStripLengths[kind];
    auto& pointers = m_pShared->m_vStripPointers[kind];
    lengths.assign(static_cast<size_t>(std::max(geometry.LodCount(), 0)), {});
    pointers.assign(lengths.size(), {});
    for (size_t level = 0; level < lengths.size(); ++level) {
      if (const auto* strips = geometry.GetLodStrips(static_cast<int>(level))) {
        for (const auto& strip : *strips) {
          // Lengths are 16 bits wide and capped at 65535 instead of wrapping. The strip itself
          // isn't copied; the next line keeps its address.
          lengths[level].push_back(static_cast<uint16_t>(std::min<size_t>(strip.size(), 0xFFFF)));
          pointers[level].push_back(strip.data());
        }
      }
    }
    // Before Compute() the tables are rebuilt on each call, because the strips may still change;
    // afterwards they are kept.
    m_pShared->m_bStripTablesBuilt[kind] = IsComputed();
  }

  block.m_usVertexCount = static_cast<uint16_t>(std::min<size_t>(geometry.m_vPositions.size() / 3, 0xFFFF));
  block.m_pColors = OrNull(geometry.m_vColours);
  block.m_pNormals = OrNull(geometry.m_vNormals);
  block.m_pBinormals = OrNull(geometry.m_vBinormals);
  block.m_pTangents = OrNull(geometry.m_vTangents);
  block.m_pCoords = OrNull(geometry.m_vPositions);
  block.m_pTexCoords0 = OrNull(geometry.m_vTexCoords);
  block.m_pTexCoords1 = OrNull(geometry.m_vSelfShadowCoords);
  block.m_pWindWeights = OrNull(geometry.m_vWindWeights);
  block.m_pWindMatrixIndices = OrNull(geometry.m_vWindMatrixIndices);

  const float lod = GetLodLevel();
  // An override is taken as given. If it is out of range, the bounds test below leaves the block
  // without strips, while its level number is still reported.
  int32_t level = overrideLevel != -1 ? overrideLevel : DiscreteLevel(lod, levelCount);
  const auto& lengths = m_pShared->m_vStripLengths[kind];
  if (level >= 0 && static_cast<size_t>(level) < lengths.size() && !lengths[level].empty()) {
    block.m_usNumStrips = static_cast<uint16_t>(std::min<size_t>(lengths[level].size(), 0xFFFF));
    block.m_pStripLengths = lengths[level].data();
    block.m_pStrips = m_pShared->m_vStripPointers[kind][level].data();
  } else {
    block.m_usNumStrips = 0;
    block.m_pStripLengths = nullptr;
    block.m_pStrips = nullptr;
  }

  const float base = m_pShared->m_uBaseAlpha;
  block.m_fAlphaTestValue = base;
  if (FadeToBillboardActive()) {
    // The extra level is the billboard. With 3 leaf levels n is 4: index 2 is the last leaf level,
    // whose alpha the branches and fronds borrow so they fade out together with the leaves. At
    // index 3 the billboard stands alone and the strips are dropped, even when an override level
    // was given.
    const int n = GetLeafLodCount() + 1;
    const SFade fade = ComputeFade(lod, n, tree.m_fTransitionWidth, tree.m_fTransitionOffset,
                                   tree.m_fTransitionExponent, base);
    if (fade.m_nIndex1 == n - 2) {
      block.m_fAlphaTestValue = fade.m_fAlpha1;
    } else if (fade.m_nIndex1 == n - 1) {
      block.m_fAlphaTestValue = 255.0f;
      level = -1;
      block.m_usNumStrips = 0;
      block.m_pStripLengths = nullptr;
      block.m_pStrips = nullptr;
    }
  }
  block.m_nDiscreteLodLevel = level;
}

void CSpeedTreeRT::FillLeaves(SGeometryRecord& record, int16_t overrideLevel) {
  STreeRecords& tree = Records();
  const float* direction = TreeKit().m_afCameraDir;
  const float length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
  // Both angles are in degrees. Looking straight down, with direction (0, 0, -1), gives a pitch of
  // +90; the clamp keeps rounding from pushing asin() outside its domain.
  const float azimuth = std::atan2(direction[1], direction[0]) * kRadToDeg;
  // The camera direction need not be of unit length.
  const float pitch = length > 0.0f ? -std::asin(std::clamp(direction[2] / length, -1.0f, 1.0f)) * kRadToDeg : 0.0f;
  const float base = m_pShared->m_uBaseAlpha;
  const int leafLevels = GetLeafLodCount();

  auto fill = [&](SLeafBlock& block, int level, float alpha) {
    SLeafCards cards;
    // Runs before the table is read, because the block points into the level's table and not into
    // cards, which is dropped on return.
    tree.m_cLeafGeometry.ComputeCards(cards, level, azimuth, pitch, tree.m_fLeafSizeStep);
    block = SLeafBlock();
    block.m_bIsActive = true;
    block.m_fAlphaTestValue = alpha;
    block.m_nDiscreteLodLevel = level;
    if (level >= 0 && level < static_cast<int>(tree.m_cLeafGeometry.m_vTables.size())) {
      const CLeafLodTable& table = tree.m_cLeafGeometry.m_vTables[level];
      // Takes the smallest of the sizes so that each array handed out covers the reported count.
      // Colours are left out of this: a short colour array gives a null pointer, not fewer leaves.
      const size_t count = std::min<size_t>({table.m_nLeafCount, table.m_vPositions.size() / 3,
                                             table.m_vTexCoords.size(), table.m_vCorners.size()});
      block.m_usLeafCount = static_cast<uint16_t>(count);
      if (count > 0) {
        block.m_pCenterCoords = table.m_vPositions.data();
        block.m_pLeafMapTexCoords = table.m_vTexCoords.data();
        block.m_pLeafMapCoords = table.m_vCorners.data();
        block.m_pColors = table.m_vColours.size() >= count ? table.m_vColours.data() : nullptr;
      }
    }
  };
  // The pointers aren't cleared, so a reader has to check m_bIsActive or the count before using
  // them.
  auto invalid = [](SLeafBlock& block) {
    block.m_bIsActive = false;
    block.m_fAlphaTestValue = -1.0f;
    block.m_nDiscreteLodLevel = -1;
    block.m_usLeafCount = 0;
  };

  // An override shows a single level without fading, so the second block is always switched off
  // here.
  if (overrideLevel != -1) {
    if (overrideLevel >= 0 && overrideLevel < leafLevels) fill(record.m_sLeaves0, overrideLevel, base);
    else invalid(record.m_sLeaves0);
    invalid(record.m_sLeaves1);
    return;
  }
  const float lod = GetLodLevel();
  // Mode 1 blends two neighbouring levels through both blocks. When billboards are active, index
  // leafLevels stands for the billboard, so the range tests switch that leaf block off while the
  // other fades out.
  if (tree.m_nTransitionMode == 1) {
    const int n = leafLevels + (FadeToBillboardActive() ? 1 : 0);
    const SFade fade = ComputeFade(lod, n, tree.m_fTransitionWidth, tree.m_fTransitionOffset,
                                   tree.m_fTransitionExponent, base);
    if (fade.m_nIndex1 >= 0 && fade.m_nIndex1 < leafLevels) fill(record.m_sLeaves0, fade.m_nIndex1, fade.m_fAlpha1);
    else invalid(record.m_sLeaves0);
    if (fade.m_nIndex2 >= 0 && fade.m_nIndex2 < leafLevels) fill(record.m_sLeaves1, fade.m_nIndex2, fade.m_fAlpha2);
    else invalid(record.m_sLeaves1);
  } else if (tree.m_nTransitionMode == 3) {
    // Mode 3 keeps the finest leaf level at any distance.
    if (leafLevels > 0) fill(record.m_sLeaves0, 0, base);
    else invalid(record.m_sLeaves0);
    invalid(record.m_sLeaves1);
  } else {
    // May return leafLevels once the billboard has taken over, or -1 for a tree without leaf
    // levels; both switch the leaves off.
    const int level = GetDiscreteLeafLod(lod);
    if (level >= 0 && level < leafLevels) fill(record.m_sLeaves0, level, base);
    else invalid(record.m_sLeaves0);
    invalid(record.m_sLeaves1);
  }
}

void CSpeedTreeRT::FillBillboards(SGeometryRecord& record, uint32_t mask) {
  auto invalid = [](SBillboardBlock& block) {
    block.m_bIsActive = false;
    block.m_fAlphaTestValue = -1.0f;
  };
  if (!FadeToBillboardActive()) {
    invalid(record.m_sBillboard0);
    invalid(record.m_sBillboard1);
    invalid(record.m_sHorizontalBillboard);
    return;
  }
  STreeRecords& tree = Records();
  const std::vector<float>& images = tree.m_pTexCoords->m_vBillboardCoords;
  const int imageCount = static_cast<int>(images.size() / 8);
  const float base = m_pShared->m_uBaseAlpha;
  const float lod = GetLodLevel();
  const int n = GetLeafLodCount() + 1;
  const SFade fade =
      ComputeFade(lod, n, tree.m_fTransitionWidth, tree.m_fTransitionOffset, tree.m_fTransitionExponent, base);
  // Stays at -1 while no billboard is due. The billboard is the last of n levels: as index 1 it
  // stands alone, as index 2 it is fading in. With 3 leaf levels, crossing boundary 3 gives
  // indices 2 and 3, so the second alpha applies.
  float alpha = -1.0f;
  if (fade.m_nIndex1 == n - 1) alpha = fade.m_fAlpha1;
  else if (fade.m_nIndex2 == n - 1) alpha = fade.m_fAlpha2;

  SBillboardBlock& first = record.m_sBillboard0;
  if (alpha < 0.0f) {
    invalid(first);
  } else {
    // Reused until a camera event or a reload clears the flag. The template spans 1 in width and 0
    // to 1 in z, so the quad stands on z = 0 and reaches the top of the bounding box. The tree's
    // position isn't added, which lets instances share the quad.
    if (!m_pShared->m_bBillboardBuilt) {
      const float width = tree.m_fBillboardWidth, height = tree.m_cBox.m_cMax[2];
      for (int i = 0; i < 4; ++i) {
        const CVec corner = GetBillboardCorner(i);
        m_pShared->m_afBillboardQuad[3 * i] = corner[0] * width;
        m_pShared->m_afBillboardQuad[3 * i + 1] = corner[1] * width;
        m_pShared->m_afBillboardQuad[3 * i + 2] = corner[2] * height;
      }
      m_pShared->m_bBillboardBuilt = true;
    }
    first.m_bIsActive = true;
    first.m_fAlphaTestValue = alpha;
    first.m_pCoords = m_pShared->m_afBillboardQuad;
    first.m_pTexCoords = images.data();
  }
  invalid(record.m_sBillboard1);

  SBillboardBlock& horizontal = record.m_sHorizontalBillboard;
  // Uses the last image and follows the upright billboard's alpha. This has to happen before the
  // block below, which replaces that alpha with a value for one viewing angle.
  if (tree.m_pTexCoords->m_bHorizontalBillboard) {
    horizontal.m_pCoords = tree.m_afHorizontalQuad;
    horizontal.m_pTexCoords = images.data() + 8 * (imageCount - 1);
    horizontal.m_fAlphaTestValue = first.m_bIsActive ? first.m_fAlphaTestValue : -1.0f;
    horizontal.m_bIsActive = horizontal.m_fAlphaTestValue >= 0.0f;
  } else {
    invalid(horizontal);
  }

  if (tree.m_pTexCoords->m_b360Billboards && !(mask & SIMPLE_BILLBOARD_OVERRIDE) && first.m_bIsActive) {
    // How far the billboard itself is faded, from 0 at base to 1 at 255: base 84 and alpha 169.5
    // give 85.5 / 171 = 0.5.
    const float faded = (alpha - base) / (255.0f - base);
    const float* direction = TreeKit().m_afCameraDir;
    // Reverses the view direction to get the side from which the tree is seen, as an angle from 0
    // to 360.
    float angle = std::atan2(-direction[1], -direction[0]) * kRadToDeg;
    if (angle < 0.0f) angle += 360.0f;
    // Half of one image's share. p then runs from w to 1 - w, keeping clear of the outer ends
    // where ComputeFade() has no neighbour to blend. With 8 images w = 0.0625, and 180 degrees
    // gives 0.875 * 0.5 + 0.0625 = 0.5.
    const float w = 0.5f / static_cast<float>(imageCount);
    const float p = (1.0f - 2.0f * w) * (angle / 360.0f) + w;
    // The angle takes the place of the detail level and images take the place of levels. At p =
    // 0.5 with 8 images the boundary is 4, so indices 3 and 4 blend, which image() turns into
    // images 4 and 3.
    const SFade turn = ComputeFade(p, imageCount, w, tree.m_fTransitionOffset, tree.m_fTransitionExponent, base);
    auto image = [&](int index) {
      const int j = imageCount - index - 1;
      // Index 0 would select the last image, the one used by the horizontal billboard, so image 0
      // is taken instead. The highest index also gives image 0, which closes the circle.
      return j == imageCount - 1 ? 0 : j;
    };
    const int j1 = std::clamp(image(turn.m_nIndex1), 0, imageCount - 1);
    // Exactly on a boundary there is no second image: the first one stands in, fully cut away.
    const int j2 = turn.m_nIndex2 < 0 ? j1 : std::clamp(image(turn.m_nIndex2), 0, imageCount - 1);
    first.m_pTexCoords = images.data() + 8 * j1;
    // Lifts the angle blend towards 255 by the billboard's own fade: 84 with faded = 0.5 becomes
    // 84 + 171 * 0.5 = 169.5. At faded = 1 both images are cut away together.
    first.m_fAlphaTestValue = turn.m_fAlpha1 + (255.0f - turn.m_fAlpha1) * faded;
    SBillboardBlock& second = record.m_sBillboard1;
    second.m_bIsActive = true;
    // Both images lie on the same quad; just the texture coordinates and the alpha value differ.
    second.m_pCoords = first.m_pCoords;
    second.m_pTexCoords = images.data() + 8 * j2;
    second.m_fAlphaTestValue = turn.m_fAlpha2 + (255.0f - turn.m_fAlpha2) * faded;
  }
}
