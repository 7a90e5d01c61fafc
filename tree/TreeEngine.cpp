/*
 * Grows the skeleton of a tree and derives its levels of detail. Compute fills the shared growth
 * context, grows from the trunk into the branch geometry and the leaf list, then has
 * SelectLodBranches choose strips for each branch level and ComputeLeafLods thin the leaves. All
 * of this draws from one seeded generator in a fixed order, so an added or moved draw changes the
 * trees that existing seeds give. ComputeLodLevel stands apart and needs only the camera, the
 * position and the distance limits.
 */
#include "tree/TreeEngine.h"

#include <algorithm>

#include "tree/FrondEngine.h"
#include "tree/IndexedGeometry.h"
#include "tree/Lighting.h"
#include "tree/TreeKitState.h"

CTreeEngine::CTreeEngine(CIndexedGeometry* branchGeometry) : m_pBranchGeometry(branchGeometry) {}

// DeleteTransientData leaves m_vLeaves alone, so the leaves are freed here.
CTreeEngine::~CTreeEngine() {
  DeleteTransientData();
  DeleteLeaves(m_vLeaves);
}

// 0 and 1 are commands, not seeds: 0 draws a seed, from 2 upwards so that it cannot be mistaken
// for either, and 1 keeps the present one.
void CTreeEngine::SetSeed(uint32_t seed) {
  if (seed == 0) {
    m_cRandom.Reseed(-1);
    m_nSeed = static_cast<int32_t>(m_cRandom.Uniform(2.0f, 1000000.0f));
  } else if (seed != 1) {
    m_nSeed = static_cast<int32_t>(seed);
  }
}

float CTreeEngine::ComputeLodLevel() {
  const float* camera = TreeKit().m_afCameraPos;
  const float dx = camera[0] - m_afPosition[0], dy = camera[1] - m_afPosition[1], dz = camera[2] - m_afPosition[2];
  const float d = FastSqrt(dx * dx + dy * dy + dz * dz);
  if (!(m_fFar > m_fNear)) {
    // Equal limits leave no band to fade through: full detail up to them, none beyond.
    m_fLodLevel = d <= m_fNear ? 1.0f : 0.0f;
  } else {
    // Falls evenly from 1 at the near limit to 0 at the far one: with limits 100 and 1100 a
    // distance of 600 gives 0.5.
    m_fLodLevel = std::clamp(1.0f - (d - m_fNear) / (m_fFar - m_fNear), 0.0f, 1.0f);
  }
  return m_fLodLevel;
}

void CTreeEngine::Compute(float leafSizeStep, CFrondEngine* frondEngine, const CLightingInfo* lighting) {
  SGrowthContext& context = GrowthContext();
  context.m_bDeriveLeaves = !m_bLeafLodLoaded;
  m_pTrunk = std::make_unique<CBranchNode>();
  // Leaf levels that came from the file are kept; otherwise the old ones are freed and empty lists
  // set up, none for a negative count.
  if (!m_bLeafLodLoaded) {
    for (LeafList& list : m_vLeafLods) DeleteLeaves(list);
    m_vLeafLods.assign(std::max(0, m_cLeafInfo.m_nLevelCount), LeafList());
  }
  context.m_nWindLevel = m_nWindLevel;
  context.m_pLevels = &m_vLevels;
  context.m_pLeafInfo = &m_cLeafInfo;
  context.m_pLighting = lighting;
  context.m_pFrondEngine = frondEngine;
  context.m_vBranchLeaves.clear();
  context.m_nGrowthSteps = 0;

  m_cRandom.Reseed(m_nSeed);
  // Size 50 with variance 10 draws from 40 to 60.
  m_fDrawnSize = m_cRandom.Uniform(m_fSize - m_fSizeVariance, m_fSize + m_fSizeVariance);
  TreeSrand(static_cast<uint32_t>(m_nFlareSeed));
  // Leaf sizes scale with the nominal size, not the drawn one: size 50 and relative size 0.1 give
  // 5. A size of 0 or less leaves them as loaded.
  if (m_fSize > 0.0f) {
    for (CLeafTexture& texture : m_cLeafInfo.m_vTextures) {
      texture.m_afSize[0] = m_fSize * texture.m_afRelativeSize[0];
      texture.m_afSize[1] = m_fSize * texture.m_afRelativeSize[1];
    }
  }
  ResetLeafCells();
  // Seeded again so that growth starts from the same state whatever the size draw consumed.
  m_cRandom.Reseed(m_nSeed);
  m_pBranchGeometry->SetLodCount(m_nBranchLodLevels);
  m_pBranchGeometry->BeginLod(0);
  context.m_nWindMatrixCounter = m_nSeed;
  // Frees the leaves of an earlier run before growth fills the list again.
  DeleteLeaves(m_vLeaves);
  GrowBranch(*m_pTrunk, m_nSeed, m_fDrawnSize, 0, Position(), 0.0f, CMat3::Identity(), CVec(0.0f, 0.0f, 1.0f),
             *m_pBranchGeometry, m_vLeaves, 1.0f, m_nSeed, -1.0f);
  context.m_mLeafCells.clear();
  SelectLodBranches();
  if (!m_bLeafLodLoaded) ComputeLeafLods(leafSizeStep);
}

// Gives each level the heaviest branches until their weights reach the level's share of the total.
// Without vertices the list stays empty, the limits are 0 and no strip is added.
void CTreeEngine::SelectLodBranches() {
  CIndexedGeometry& geometry = *m_pBranchGeometry;
  std::vector<const CBranchNode*> all;
  if (geometry.VertexCount() > 0 && m_pTrunk) m_pTrunk->Collect(all);
  float largest = 0.0f, sum = 0.0f;
  for (const CBranchNode* node : all) {
    largest = std::max(largest, node->m_fWeight);
    sum += node->m_fWeight;
  }
  std::vector<CBranchNode*> kept, rest;
  for (const CBranchNode* c : all) {
    auto* node = const_cast<CBranchNode*>(c);
    // With a threshold of 0.05 and a largest weight of 10, branches above 9.5 are kept: they skip
    // the random key and lead the list at every level.
    if (node->m_fWeight > (1.0f - m_fBranchKeepThreshold) * largest) {
      kept.push_back(node);
    } else {
      const float d = m_cRandom.Uniform(0.0f, m_fBranchWeightRandom);
      // Moves the weight towards the largest by a random part: weight 2, largest 10 and d = 0.5
      // give 6. With no randomness the key is the weight itself.
      node->m_fLodKey = (1.0f - d) * node->m_fWeight + d * largest;
      rest.push_back(node);
    }
  }
  // The stable sort leaves equal keys in collection order, so a seed gives the same strips each
  // time.
  std::stable_sort(rest.begin(), rest.end(),
                   [](const CBranchNode* a, const CBranchNode* b) { return a->m_fLodKey > b->m_fLodKey; });
  rest.insert(rest.begin(), kept.begin(), kept.end());

  const int count = m_nBranchLodLevels;
  if (count > 0) {
    // Growth worked on level 0, so its strips are dropped before the loop chooses that level anew.
    geometry.FreeLodStrips(0);
    geometry.m_vStrips[0].clear();
  }
  for (int j = 0; j < count; ++j) {
    // Six levels from 1.0 to 0.5 get 1.0, 0.9, 0.8, 0.7, 0.6 and 0.5. A single level takes
    // everything, which also avoids dividing by zero.
    const float share = count == 1 ? 1.0f
                                   : m_fFirstLevelShare + (m_fLastLevelShare - m_fFirstLevelShare) *
                                                              static_cast<float>(j) / static_cast<float>(count - 1);
    const float limit = share * sum;
    geometry.BeginLod(j);
    float total = 0.0f;
    for (const CBranchNode* node : rest) {
      // Tested before adding, so the branch that crosses the limit is still included: weights 5,
      // 3, 2 and limit 6 take 5 and 3.
      if (!(total < limit)) break;
      node->AddStrip(j, geometry);
      total += node->m_fWeight;
    }
  }
}

// Each level is reduced from the one before, so losses add up. The cell size follows the largest
// leaf side: side 5 and factor 0.5 give 2.5, passed on as 25.
void CTreeEngine::ComputeLeafLods(float leafSizeStep) {
  float cellBase = 0.0f;
  for (const CLeafTexture& t : m_cLeafInfo.m_vTextures)
    cellBase = std::max(cellBase, m_cLeafInfo.m_fReductionFactor * std::max(t.m_afSize[0], t.m_afSize[1]));
  if (m_cLeafInfo.m_vTextures.empty()) cellBase = 10.0f;
  if (m_vLeafLods.empty()) return;
  for (LeafList& list : m_vLeafLods) DeleteLeaves(list);
  // Level 0 gets clones because both lists free their own leaves.
  for (const CBillboardLeaf* leaf : m_vLeaves) m_vLeafLods[0].push_back(leaf->Clone());
  for (size_t i = 1; i < m_vLeafLods.size(); ++i) {
    // The last argument grows with the level: a step of 0.5 gives 1.5 at level 1 and 2.0 at level
    // 2.
    CLeafReducer reducer(m_cLeafInfo.m_vTextures, 10.0f * cellBase, m_fLeafDropProbability,
                         1.0f + static_cast<float>(i) * leafSizeStep);
    m_vLeafLods[i] = reducer.Reduce(m_vLeafLods[i - 1]);
  }
}

// Releases the trunk, leaf levels and branch levels, so whatever reads them must run first.
// m_vLeaves and the branch geometry stay.
bool CTreeEngine::DeleteTransientData() {
  if (!m_bTransientData) return false;
  m_pTrunk.reset();
  for (LeafList& list : m_vLeafLods) DeleteLeaves(list);
  m_vLeafLods.clear();
  m_vLevels.clear();
  m_bTransientData = false;
  return true;
}
