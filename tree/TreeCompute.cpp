/*
 * Takes a loaded tree through its one-time computation. The engine grows the skeleton first, then
 * fronds and leaves are built from the records it worked on. Placement comes before the bounds, so
 * the box, the billboard width, the self-shadow coordinates and the horizontal quad all describe
 * the placed tree.
 */
#include <algorithm>

#include "tree/SptReader.h"
#include "tree/TreeKitState.h"

// The geometries keep the address of the wind settings and the engine that of the branch geometry,
// which is why the records cannot be copied. The unit box set here stands in until
// ComputeTreeRecords measures the real one.
STreeRecords::STreeRecords()
    : m_cBranchGeometry(&m_cWind, CIndexedGeometry::BRANCH),
      m_cFrondGeometry(&m_cWind, CIndexedGeometry::FROND),
      m_cEngine(&m_cBranchGeometry) {
  m_cBox.m_cMin = CVec(0.0f, 0.0f, 0.0f);
  m_cBox.m_cMax = CVec(1.0f, 1.0f, 1.0f);
}

// Works once: a later call returns at once and ignores its transform and seed, even if they
// differ.
void ComputeTreeRecords(STreeRecords& tree, const CTransform* transform, uint32_t seed, bool compositeStrips) {
  if (tree.m_bComputed) return;
  CTreeEngine& engine = tree.m_cEngine;
  tree.m_cBranchGeometry.SetWindMethod(tree.m_cWind.m_nBranchMethod);
  tree.m_cFrondGeometry.SetWindMethod(tree.m_cWind.m_nFrondMethod);
  GrowthContext().m_pFrondEngine = &tree.m_cFrondEngine;

  // Must precede Compute, which reseeds from the stored value. Seed 0 draws a new one and 1 keeps
  // the one the tree has.
  engine.SetSeed(seed);
  engine.Compute(tree.m_fLeafSizeStep, &tree.m_cFrondEngine, &tree.m_cLighting);
  tree.m_cFrondEngine.Compute(tree.m_cFrondGeometry, tree.m_cLighting);
  tree.m_nFrondLodCount = static_cast<uint16_t>(tree.m_cFrondGeometry.LodCount());
  engine.m_cLeafInfo.Compute(static_cast<int>(engine.m_cLeafInfo.m_vTextures.size()));

  const int leafLevels = static_cast<int>(engine.m_vLeafLods.size());
  if (tree.m_cLighting.m_nLeafMethod == 1) {
    // Lit around the centre of the box the tree has before its own box is known.
    const CVec centre = (tree.m_cBox.m_cMin + tree.m_cBox.m_cMax) * 0.5f;
    // With the constructor's unit box the centre is (0.5, 0.5, 0.5). The leaf lists are lit here
    // because Build takes them over further down.
    ComputeLeafStaticLighting(tree.m_cLighting, centre, engine.m_vLeafLods, leafLevels);
  }

  tree.m_cWind.SetFromWindInfo(engine.m_cWindInfo);
  CLeafGeometry& leaves = tree.m_cLeafGeometry;
  leaves.m_pWind = &tree.m_cWind;
  leaves.m_bHasWindData = tree.m_cWind.m_nLeafMethod != WIND_NONE;
  leaves.m_bStaticLit = tree.m_cLighting.m_nLeafMethod == 1;
  leaves.Build(leafLevels, engine.m_vLeafLods, engine.m_cLeafInfo);

  if (const CTextureCoordTable* table = tree.m_pTexCoords.get()) {
    // Eight floats make one map, so 16 floats set maps 0 and 1. A table length must be a multiple
    // of eight, as the loop would also take a partial last group.
    for (size_t t = 0; t * 8 < table->m_vLeafCoords.size(); ++t)
      leaves.SetMapTexCoords(static_cast<int>(t), &table->m_vLeafCoords[t * 8]);
    for (size_t t = 0; t * 8 < table->m_vFrondCoords.size(); ++t)
      tree.m_cFrondEngine.ApplyTextureCoords(tree.m_cFrondGeometry, static_cast<int>(t), &table->m_vFrondCoords[t * 8],
                                             TreeKit().m_bTextureFlip);
  }

  if (compositeStrips) {
    tree.m_cBranchGeometry.CombineStrips();
    tree.m_cFrondGeometry.CombineStrips();
  }

  if (transform) {
    tree.m_cBranchGeometry.Transform(*transform);
    leaves.Transform(*transform);
    tree.m_cFrondGeometry.Transform(*transform);
    if (tree.m_pCollision) {
      for (CCollisionObject& object : *tree.m_pCollision) {
        const CVec p = transform->Transform(CVec(object.m_afPosition[0], object.m_afPosition[1], object.m_afPosition[2]));
        for (int i = 0; i < 3; ++i) {
          object.m_afPosition[i] = p[i];
          // Only the diagonal term is used, which is the axis scale of a transform that just
          // scales and moves: a term of 2 turns a dimension of 3 into 6.
          object.m_afDimensions[i] *= transform->m_afData[i][i];
        }
      }
    }
  }

  CRegion box;
  tree.m_cBranchGeometry.ExtendBounds(box);
  leaves.ExtendBounds(box);
  tree.m_cFrondGeometry.ExtendBounds(box);
  // A tree with no geometry at all (no trunk) has a box of no size at its foot, not an inverted one
  // that spans the whole float range.
  if (box.m_cMin[0] > box.m_cMax[0]) box.m_cMin = box.m_cMax = CVec(0.0f, 0.0f, 0.0f);
  tree.m_cBox = box;
  // Finds the box corner farthest from the vertical axis through the origin, not through the box
  // centre. With x from -3 to 1 and y from -4 to 2 the corner (-3, -4) is 5 away, so the width
  // becomes 10.
  float widest = 0.0f;
  for (const float x : {box.m_cMin[0], box.m_cMax[0]})
    for (const float y : {box.m_cMin[1], box.m_cMax[1]}) widest = std::max(widest, FastSqrt(x * x + y * y));
  tree.m_fBillboardWidth = 2.0f * widest;

  if (tree.m_pSelfShadow) {
    // Centre and half diagonal describe the sphere around the box. Without a coordinate table the
    // corners are passed as null.
    const CVec centre = (box.m_cMin + box.m_cMax) * 0.5f;
    const CVec diagonal = box.m_cMax - box.m_cMin;
    const float radius = FastSqrt(diagonal.Dot(diagonal)) * 0.5f;
    const float* corners = tree.m_pTexCoords ? tree.m_pTexCoords->m_afSelfShadowCoords : nullptr;
    ComputeSelfShadowCoords(*tree.m_pSelfShadow, tree.m_cBranchGeometry, centre, radius, corners);
    ComputeSelfShadowCoords(*tree.m_pSelfShadow, tree.m_cFrondGeometry, centre, radius, corners);
  }

  if (tree.m_pTexCoords && tree.m_pTexCoords->m_bHorizontalBillboard) {
    // The quad lies level at half the height of the box, at 5 for z from 0 to 10, and runs round
    // the box from the corner of largest x and y.
    const float h = (box.m_cMin[2] + box.m_cMax[2]) / 2.0f;
    const float quad[12] = {box.m_cMax[0], box.m_cMax[1], h, box.m_cMin[0], box.m_cMax[1], h,
                            box.m_cMin[0], box.m_cMin[1], h, box.m_cMax[0], box.m_cMin[1], h};
    std::copy(quad, quad + 12, tree.m_afHorizontalQuad);
  }
  // Set last, so a computation that throws part way does not count as done.
  tree.m_bComputed = true;
}
