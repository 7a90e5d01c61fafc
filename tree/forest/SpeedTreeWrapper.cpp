/*
 * Wraps one engine tree as either a main tree, which parses the file, computes the tree, loads
 * textures and builds a mesh for each detail level, or a light instance of it. Instances borrow
 * the main tree's texture names and geometry record and draw with its meshes, so the main tree
 * must outlive them to keep them drawable. The geometry record is working storage: DrawTree
 * refills it from its own engine tree before reading it. Branches and fronds use prebuilt meshes,
 * while leaf cards and billboards are sent as fresh vertices on each draw.
 */
#include "tree/forest/SpeedTreeWrapper.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

#include "core/ErrorLog.h"
#include "render/GraphicImage.h"
#include "render/Texture.h"
#include "resource/ResourceManager.h"

namespace {

Matrix4 Translation(const float* position) {
  Matrix4 m = Matrix4Identity();
  m.m[3][0] = position[0], m.m[3][1] = position[1], m.m[3][2] = position[2];
  return m;
}

const char* OrEmpty(const char* text) { return text ? text : ""; }

// Constructor and failure recovery both come here, so a replacement tree starts with the same wind
// settings as the first.
CSpeedTreeRT* NewEngineTree() {
  auto* tree = new CSpeedTreeRT();
  tree->SetWindStrength(1.0f, -1.0f, -1.0f);
  tree->SetLocalMatrices(0, 4);
  return tree;
}

}  // namespace

CSpeedTreeWrapper::CSpeedTreeWrapper() : m_pSpeedTree(NewEngineTree()) {}

// An instance leaves its main tree's list and frees just its engine tree; a main tree also frees
// the shared names and geometry, after cutting its instances loose.
CSpeedTreeWrapper::~CSpeedTreeWrapper() {
  if (m_bIsInstance && m_pInstanceOf) {
    auto& list = m_pInstanceOf->m_vInstances;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  if (!m_bIsInstance) {
    // Instances left behind lose what they borrowed instead of keeping pointers to freed records.
    for (CSpeedTreeWrapper* instance : m_vInstances) {
      instance->m_pGeometry = nullptr;
      instance->m_pTextureNames = nullptr;
      instance->m_pInstanceOf = nullptr;
    }
    delete m_pTextureNames;
    delete m_pGeometry;
  }
  m_pTextureNames = nullptr;
  m_pGeometry = nullptr;
  delete m_pSpeedTree;
  m_pSpeedTree = nullptr;
  Clear();
  m_branchImage.Destroy();
  m_shadowImage.Destroy();
  m_compositeImage.Destroy();
  m_vBranchMeshes.clear();
  m_vFrondMeshes.clear();
  m_vInstances.clear();
}

// An exception can leave the engine tree half filled, so it is replaced instead of reused.
void CSpeedTreeWrapper::ResetEngineTree() {
  delete m_pSpeedTree;
  m_pSpeedTree = NewEngineTree();
}

// Keeps the closing separator so a file name can be appended directly: "a/b/oak.spt" gives "a/b/".
std::string CSpeedTreeWrapper::GetFolderOfPath(const std::string& path) {
  for (size_t i = path.size(); i-- > 1;) {
    if (path[i] == '/' || path[i] == '\\') return path.substr(0, i + 1);
  }
  return std::string();
}

// Parses, computes, then derives box, detail limits, textures and meshes, in that order, since the
// later steps read the computed tree. Returns false if parsing or computing fails; a missing
// texture is tolerated and the tree still loads.
bool CSpeedTreeWrapper::LoadTree(const char* fileName, const uint8_t* data, uint32_t size, uint32_t seed,
                                 float treeSize, float sizeVariance) {
  if (!m_pSpeedTree) m_pSpeedTree = NewEngineTree();
  // The flip is shared by the whole process, so it is set again for each load before geometry is
  // fetched.
  CSpeedTreeRT::SetTextureCoordFlip(true);
  bool loaded = false;
  if (data && size != 0) {
    // Bytes from the packs are the tree: when they do not parse, the reader's error is the one to report.
    // The pack path names no file on the local disk, so there is nothing to fall back to.
    try {
      // The memory reader takes a signed 32-bit size, so a larger one would turn negative in the
      // cast.
      if (size > INT32_MAX)
        CSpeedTreeRT::SetError("CSpeedTreeRT::LoadTree - failed [tree data too large]");
      else
        loaded = m_pSpeedTree->LoadTree(data, static_cast<int32_t>(size));
    } catch (...) {
      SysErrFormat("SpeedTreeRT Error: access violation while loading tree from memory: %s",
                   OrEmpty(fileName));
      ResetEngineTree();
    }
  } else {
    try {
      loaded = m_pSpeedTree->LoadTree(fileName);
    } catch (...) {
      SysErrFormat("SpeedTreeRT Error: access violation while loading tree file: %s", OrEmpty(fileName));
      ResetEngineTree();
    }
  }
  if (!loaded) {
    SysErrFormat("SpeedTreeRT Error: %s: %s", OrEmpty(fileName), CSpeedTreeRT::GetLastErrorText());
    return false;
  }

  CSpeedTreeRT& tree = *m_pSpeedTree;
  tree.SetBranchLightingMethod(1);
  tree.SetLeafLightingMethod(1);
  tree.SetFrondLightingMethod(1);
  tree.SetBranchWindMethod(2);
  tree.SetLeafWindMethod(2);
  tree.SetFrondWindMethod(2);
  tree.SetNumLeafRockingGroups(1);
  // Both values must be non-negative to replace the size from the file; the forest passes -1 for
  // both.
  if (treeSize >= 0.0f && sizeVariance >= 0.0f) tree.SetTreeSize(treeSize, sizeVariance);

  bool computed = false;
  try {
    computed = tree.Compute(nullptr, seed, true);
  } catch (...) {
    SysErrFormat("SpeedTreeRT Error: access violation while computing tree: %s", OrEmpty(fileName));
    ResetEngineTree();
    return false;
  }
  if (!computed) {
    SysErrFormat("SpeedTreeRT Error: cannot compute tree %s: %s", OrEmpty(fileName), CSpeedTreeRT::GetLastErrorText());
    return false;
  }

  tree.GetBoundingBox(m_afBoundingBox);
  tree.SetLeafRockingState(true);
  CSpeedTreeRT::SetFadeToBillboard(true);
  const float height = m_afBoundingBox[5] - m_afBoundingBox[2];
  // The box holds the minimum corner in entries 0 to 2 and the maximum in 3 to 5. A tree from z
  // -10 to 490 is 500 high and gets limits 1000 and 4500.
  tree.SetLodLimits(2.0f * height, 9.0f * height);

  // Created once and refilled if the same object loads again.
  if (!m_pTextureNames) m_pTextureNames = new CSpeedTreeRT::STextureNames;
  tree.GetTextures(*m_pTextureNames);

  const std::string folder = GetFolderOfPath(OrEmpty(fileName));
  auto texturePath = [&](const char* name) {
    std::string base(name);
    const size_t dot = base.rfind('.');
    // The stored extension is swapped for .dds and the tree's own folder put in front: "bark.tga"
    // beside "trees/oak.spt" becomes "trees/bark.dds". A name without a dot just gains the ending.
    if (dot != std::string::npos) base.resize(dot);
    return folder + base + ".dds";
  };
  const char* branchName = m_pTextureNames->m_pBranchTextureFilename;
  if (!branchName || !*branchName) {
    // A missing branch texture is logged but not fatal; the shadow and composite textures are
    // optional and skipped silently.
    SysErrFormat("SpeedTreeWrapper::LoadTree: missing branch texture name for %s", OrEmpty(fileName));
  } else {
    LoadTexture(texturePath(branchName).c_str(), m_branchImage);
  }
  if (const char* name = m_pTextureNames->m_pSelfShadowFilename; name && *name)
    LoadTexture(texturePath(name).c_str(), m_shadowImage);
  if (const char* name = m_pTextureNames->m_pCompositeFilename; name && *name)
    LoadTexture(texturePath(name).c_str(), m_compositeImage);

  BuildMeshes();
  return true;
}

bool CSpeedTreeWrapper::LoadTexture(const char* path, CGraphicImageInstance& image) {
  if (!path || !*path) return false;
  CResourceManager* manager = CResourceManager::InstancePtr();
  if (!manager) return false;
  // The cast yields null for a resource that is not an image, which then counts as not loaded.
  auto* graphicImage = dynamic_cast<CGraphicImage*>(manager->GetResourcePointer(path));
  if (!graphicImage) return false;
  image.AttachImage(graphicImage);
  if (image.IsEmpty()) {
    SysErrFormat("SpeedTreeWrapper::LoadTexture: cannot load %s", path);
    return false;
  }
  return true;
}

// An empty image gives the invalid handle, which DrawTree passes on to the target instead of
// skipping the draw.
uint16_t CSpeedTreeWrapper::GetTextureHandle(const CGraphicImageInstance& image) {
  if (image.IsEmpty()) return kInvalidTreeTexture;
  CGraphicImageTexture* texture = image.GetTexturePointer();
  if (!texture) return kInvalidTreeTexture;
  return quorvan::bgfx_ui::GetTextureHandle(texture->GetUITexture());
}

// Fetches geometry once per discrete level and stores the mesh under that level's index, the same
// index DrawTree reads from the record. Afterwards the record holds the last level fetched, so
// readers must refill it.
void CSpeedTreeWrapper::BuildMeshes() {
  CSpeedTreeRT& tree = *m_pSpeedTree;
  tree.SetLodLevel(1.0f);
  if (!m_pGeometry) m_pGeometry = new CSpeedTreeRT::SGeometryRecord;
  tree.GetGeometry(*m_pGeometry, CSpeedTreeRT::ALL_GEOMETRY);
  // Sized with empty handles first, so a level whose mesh cannot be built stays empty and is
  // skipped when drawing.
  m_vBranchMeshes.assign(tree.GetBranchLodCount(), TreeMeshHandle());
  for (size_t i = 0; i < m_vBranchMeshes.size(); ++i) {
    tree.GetGeometry(*m_pGeometry, CSpeedTreeRT::BRANCH_GEOMETRY, static_cast<int16_t>(i));
    m_vBranchMeshes[i] = BuildIndexedMesh(m_pGeometry->m_sBranches);
  }
  m_vFrondMeshes.assign(tree.GetFrondLodCount(), TreeMeshHandle());
  for (size_t i = 0; i < m_vFrondMeshes.size(); ++i) {
    // The -1 takes the branch level's place, so that the loop index lands in the frond level
    // argument.
    tree.GetGeometry(*m_pGeometry, CSpeedTreeRT::FROND_GEOMETRY, -1, static_cast<int16_t>(i));
    m_vFrondMeshes[i] = BuildIndexedMesh(m_pGeometry->m_sFronds);
  }
}

namespace {
// The tree kit packs a colour with red in the lowest byte; the scene target takes ARGB (red in the third
// byte) and lays it out for the shader itself, so red and blue change places on the way.
uint32_t KitColourToArgb(uint32_t colour) {
  // Alpha and green stay put: red 200, 0xFF0000C8, becomes 0xFFC80000.
  return (colour & 0xFF00FF00u) | ((colour & 0xFFu) << 16) | ((colour >> 16) & 0xFFu);
}
}  // namespace

// Interleaves the separate attribute arrays and unrolls the triangle strips into one index list.
// Without a target or one of the needed arrays it returns an empty handle; missing colours become
// opaque white and missing second texture coordinates 0.
TreeMeshHandle CSpeedTreeWrapper::BuildIndexedMesh(const CSpeedTreeRT::SIndexedBlock& block) {
  ITreeSceneTarget* target = GetTreeSceneTarget();
  if (!target || !block.m_pCoords || !block.m_pTexCoords0 || !block.m_pStrips || !block.m_pStripLengths)
    return TreeMeshHandle();
  const uint32_t vertexCount = block.m_usVertexCount;
  std::vector<TreeSurfaceVertex> vertices(vertexCount);
  for (uint32_t i = 0; i < vertexCount; ++i) {
    TreeSurfaceVertex& v = vertices[i];
    v.x = block.m_pCoords[3 * i], v.y = block.m_pCoords[3 * i + 1], v.z = block.m_pCoords[3 * i + 2];
    v.color = block.m_pColors ? KitColourToArgb(block.m_pColors[i]) : 0xFFFFFFFFu;
    v.u0 = block.m_pTexCoords0[2 * i], v.v0 = block.m_pTexCoords0[2 * i + 1];
    v.u1 = block.m_pTexCoords1 ? block.m_pTexCoords1[2 * i] : 0.0f;
    v.v1 = block.m_pTexCoords1 ? block.m_pTexCoords1[2 * i + 1] : 0.0f;
  }
  std::vector<uint16_t> indices;
  for (uint32_t s = 0; s < block.m_usNumStrips; ++s) {
    const uint16_t* strip = block.m_pStrips[s];
    const uint32_t length = block.m_pStripLengths[s];
    if (!strip) continue;
    // Starting at the third index means strips shorter than three add nothing.
    for (uint32_t k = 2; k < length; ++k) {
      const uint16_t a = strip[k - 2], b = strip[k - 1], c = strip[k];
      // Drops triangles with a repeated index, which have no area, and those that point past the
      // vertex array.
      if (a == b || b == c || a == c || a >= vertexCount || b >= vertexCount || c >= vertexCount) continue;
      // Strip triangles alternate in winding, so odd ones swap their first two corners: 0, 1, 2, 3
      // gives (0, 1, 2) and (2, 1, 3). The parity follows the strip position, so dropped triangles
      // do not disturb it.
      if (k % 2 == 0) indices.insert(indices.end(), {a, b, c});
      else indices.insert(indices.end(), {b, a, c});
    }
  }
  return target->CreateTreeMesh(vertices.data(), vertexCount, indices.data(), static_cast<uint32_t>(indices.size()));
}

// Makes a lightweight copy owned through this tree's list. Its mesh lists stay empty, because
// DrawTree takes the meshes from the main tree.
CSpeedTreeWrapper* CSpeedTreeWrapper::MakeInstance() {
  auto* instance = new CSpeedTreeWrapper();
  // The constructor made a fresh engine tree; it is discarded for one derived from this tree's.
  delete instance->m_pSpeedTree;
  instance->m_pSpeedTree = m_pSpeedTree ? m_pSpeedTree->MakeInstance() : nullptr;
  if (!instance->m_pSpeedTree) {
    std::fprintf(stderr, "SpeedTreeRT Error: %s\n", CSpeedTreeRT::GetLastErrorText());
    delete instance;
    return nullptr;
  }
  instance->m_compositeImage.AttachImage(m_compositeImage.GetGraphicImagePointer());
  instance->m_branchImage.AttachImage(m_branchImage.GetGraphicImagePointer());
  if (!m_shadowImage.IsEmpty()) instance->m_shadowImage.AttachImage(m_shadowImage.GetGraphicImagePointer());
  // Borrowed, not copied: the instance flag set below stops the destructor from freeing them.
  instance->m_pTextureNames = m_pTextureNames;
  instance->m_pGeometry = m_pGeometry;
  std::copy(m_afPosition, m_afPosition + 3, instance->m_afPosition);
  std::copy(m_afBoundingBox, m_afBoundingBox + 6, instance->m_afBoundingBox);
  instance->m_bIsInstance = true;
  instance->m_pInstanceOf = this;
  m_vInstances.push_back(instance);
  return instance;
}

// The instance is deleted whether or not it was in the list. Its destructor searches the list
// again and finds nothing.
void CSpeedTreeWrapper::DeleteInstance(CSpeedTreeWrapper* instance) {
  m_vInstances.erase(std::remove(m_vInstances.begin(), m_vInstances.end(), instance), m_vInstances.end());
  delete instance;
}

// The pointer leads into the list itself and is valid until an instance is added or removed; with
// no instances it is null.
CSpeedTreeWrapper* const* CSpeedTreeWrapper::GetInstances(uint32_t& count) const {
  count = static_cast<uint32_t>(m_vInstances.size());
  return m_vInstances.empty() ? nullptr : m_vInstances.data();
}

// The position is kept in three places that must agree: the wrapper's copy places collision
// shapes, the engine's places the drawing, and the base object's is set for its transform.
void CSpeedTreeWrapper::SetPosition(float x, float y, float z) {
  m_afPosition[0] = x, m_afPosition[1] = y, m_afPosition[2] = z;
  if (m_pSpeedTree) m_pSpeedTree->SetPosition(x, y, z);
  CGraphicObjectInstance::SetPosition(x, y, z);
}

void CSpeedTreeWrapper::UpdateLod() {
  if (m_pSpeedTree) m_pSpeedTree->ComputeLodLevel();
}

void CSpeedTreeWrapper::OnRender() {
  UpdateLod();
  DrawTree(DRAW_NORMAL);
}

// Draws branches, fronds and leaves, then billboards in normal mode. The detail level is not
// updated here, so callers run UpdateLod first.
void CSpeedTreeWrapper::DrawTree(uint8_t mode) {
  ITreeSceneTarget* target = GetTreeSceneTarget();
  if (!m_pSpeedTree || !m_pGeometry || !target) return;
  const Matrix4 world = Translation(m_pSpeedTree->GetPosition());
  CSpeedTreeRT::SGeometryRecord& record = *m_pGeometry;
  // Main tree and instances share this record, so it is refilled for the tree being drawn and
  // nothing in it may be kept for another draw.
  m_pSpeedTree->GetGeometry(record, CSpeedTreeRT::ALL_GEOMETRY);
  const CSpeedTreeWrapper& main = m_bIsInstance && m_pInstanceOf ? *m_pInstanceOf : *this;
  const uint16_t branchTexture = GetTextureHandle(m_branchImage);
  const uint16_t shadowTexture = GetTextureHandle(m_shadowImage);
  const uint16_t compositeTexture = GetTextureHandle(m_compositeImage);

  auto drawMesh = [&](const CSpeedTreeRT::SIndexedBlock& block, const std::vector<TreeMeshHandle>& meshes,
                      uint16_t texture, int kind) {
    const int level = block.m_nDiscreteLodLevel;
    // A negative level, one without a mesh slot, or an alpha test value that is not above 0 means
    // the block is not drawn.
    if (level < 0 || static_cast<size_t>(level) >= meshes.size() || !(block.m_fAlphaTestValue > 0.0f)) return;
    if (!meshes[level]) return;
    // Alpha test values run on a 0 to 255 scale and the target gets a fraction: 51 becomes 0.2.
    target->DrawTreeMesh(meshes[level], world, texture, shadowTexture, block.m_fAlphaTestValue / 255.0f, kind);
  };
  drawMesh(record.m_sBranches, main.m_vBranchMeshes, branchTexture, 0);
  drawMesh(record.m_sFronds, main.m_vFrondMeshes, compositeTexture, 1);

  // Splits a four-cornered card into triangles 0-1-2 and 0-2-3, which share the diagonal from
  // corner 0 to corner 2.
  static constexpr int kCorners[6] = {0, 1, 2, 0, 2, 3};
  for (const CSpeedTreeRT::SLeafBlock* block : {&record.m_sLeaves0, &record.m_sLeaves1}) {
    if (!block->m_bIsActive || !block->m_pCenterCoords || !block->m_pLeafMapTexCoords || !block->m_pLeafMapCoords)
      continue;
    // Clearing keeps the capacity, so repeated draws of this tree seldom allocate.
    m_vScratch.clear();
    m_vScratch.reserve(6u * block->m_usLeafCount);
    for (uint32_t card = 0; card < block->m_usLeafCount; ++card) {
      const float* corners = block->m_pLeafMapCoords[card];
      const float* texCoords = block->m_pLeafMapTexCoords[card];
      if (!corners || !texCoords) continue;
      const float* centre = block->m_pCenterCoords + 3 * card;
      const uint32_t colour = block->m_pColors ? KitColourToArgb(block->m_pColors[card]) : 0xFFFFFFFFu;
      for (const int c : kCorners) {
        // Corner offsets are four floats apart, of which three are used, and are added to the
        // card's centre; texture coordinates are two apart. Corner 2 reads offsets 8 to 10 and
        // coordinates 4 and 5.
        m_vScratch.push_back({centre[0] + corners[4 * c], centre[1] + corners[4 * c + 1], centre[2] + corners[4 * c + 2],
                              colour, texCoords[2 * c], texCoords[2 * c + 1], 0.0f, 0.0f});
      }
    }
    if (!m_vScratch.empty())
      target->DrawTreeVertices(m_vScratch.data(), static_cast<uint32_t>(m_vScratch.size()), world, compositeTexture,
                               block->m_fAlphaTestValue / 255.0f);
  }

  // Other modes, such as the shadow pass, end before the billboards.
  if (mode != DRAW_NORMAL) return;
  for (const CSpeedTreeRT::SBillboardBlock* block : {&record.m_sBillboard0, &record.m_sBillboard1}) {
    if (!block->m_bIsActive || !block->m_pCoords || !block->m_pTexCoords) continue;
    TreeSurfaceVertex quad[6];
    for (int i = 0; i < 6; ++i) {
      const int c = kCorners[i];
      // Billboard corners already are positions in tree space, three floats apart, so no centre is
      // added.
      quad[i] = {block->m_pCoords[3 * c], block->m_pCoords[3 * c + 1], block->m_pCoords[3 * c + 2], 0xFFFFFFFFu,
                 block->m_pTexCoords[2 * c], block->m_pTexCoords[2 * c + 1], 0.0f, 0.0f};
    }
    target->DrawTreeVertices(quad, 6, world, compositeTexture, block->m_fAlphaTestValue / 255.0f);
  }
}

uint32_t CSpeedTreeWrapper::GetCollisionObjectCount() const {
  return m_pSpeedTree ? m_pSpeedTree->GetCollisionObjectCount() : 0u;
}

void CSpeedTreeWrapper::GetCollisionObject(uint32_t index, int32_t& type, float* position, float* dimensions) const {
  if (m_pSpeedTree) m_pSpeedTree->GetCollisionObject(index, type, position, dimensions);
}

// Registers the tree's spheres and cylinders at its position, ignoring the records passed in. The
// type starts at -1, so an object that reports no type is skipped along with other shapes.
void CSpeedTreeWrapper::OnUpdateCollisionData(const std::vector<TCollisionDataRecord>*) {
  const Matrix4 world = Translation(m_afPosition);
  const uint32_t count = GetCollisionObjectCount();
  for (uint32_t i = 0; i < count; ++i) {
    int32_t type = -1;
    float position[3] = {0, 0, 0}, dimensions[3] = {0, 0, 0};
    GetCollisionObject(i, type, position, dimensions);
    TCollisionDataRecord record;
    if (type == CSpeedTreeRT::CO_SPHERE) record.type = TCollisionDataRecord::TYPE_SPHERE;
    else if (type == CSpeedTreeRT::CO_CYLINDER) record.type = TCollisionDataRecord::TYPE_CYLINDER;
    else continue;
    record.position = {position[0], position[1], position[2]};
    std::copy(dimensions, dimensions + 3, record.dimensions);
    AddCollisionInstance(record, world);
  }
}

// Centres the sphere half the box height above the tree's position and uses nine tenths of the
// half diagonal. A box of 200 x 200 x 100 has diagonal 300, which gives radius 135 and a centre
// raised by 50.
void CSpeedTreeWrapper::GetBoundingSphere(Vector3& centre, float& radius) {
  const float* position = m_pSpeedTree ? m_pSpeedTree->GetPosition() : m_afPosition;
  const float* box = m_afBoundingBox;
  const float dx = box[3] - box[0], dy = box[4] - box[1], dz = box[5] - box[2];
  centre = {position[0], position[1], position[2] + dz / 2.0f};
  radius = 0.5f * 0.9f * std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Rebuilds the box centred on the tree's axis with its base at height 0, so an x range of -10 to
// 30 becomes -20 to 20. The eight corners go through the world transform and their extremes form
// the new axis-aligned box.
void CSpeedTreeWrapper::UpdateBoundingBox() {
  const float* box = m_afBoundingBox;
  const float hx = (box[3] - box[0]) / 2.0f, hy = (box[4] - box[1]) / 2.0f, h = box[5] - box[2];
  const Matrix4& world = GetTransform();
  // Inverted start values let the first corner set both ends.
  Vector3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
  for (const float z : {0.0f, h})
    for (const float x : {-hx, hx})
      for (const float y : {-hy, hy}) {
        const Vector3 p = Vector3TransformCoord({x, y, z}, world);
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
      }
  SetBoundingBox(lo, hi);
}
