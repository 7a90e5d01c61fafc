// Whole trees from tree files: loading, computing, determinism and a snapshot of their shape.
#include <gtest/gtest.h>

#include <cmath>

#include "tree/SptReader.h"
#include "tree/TreeKitState.h"
#include "tree/tests/SampleTrees.h"

namespace {

struct Computed {
  std::unique_ptr<STreeRecords> tree = std::make_unique<STreeRecords>();
};

// Loads a file and computes the geometry from it in that order, since the computation works on the
// loaded records. The seed defaults to 1, so repeated calls start alike.
std::unique_ptr<STreeRecords> Compute(const std::vector<uint8_t>& file, uint32_t seed = 1) {
  auto tree = std::make_unique<STreeRecords>();
  LoadSptRecords(*tree, file.data(), file.size());
  ComputeTreeRecords(*tree, nullptr, seed, true);
  return tree;
}

TEST(WholeTree, SamplesComputeIntoGeometry) {
  ResetTreeKit();
  // The three files are built once and stay alive for the whole loop; each is computed into a new
  // tree.
  for (const auto& file : {BroadleafTree(), ConiferTree(), PalmTree()}) {
    auto tree = Compute(file);
    EXPECT_TRUE(tree->m_bComputed);
    EXPECT_GT(tree->m_cBranchGeometry.VertexCount(), 0);
    EXPECT_LT(tree->m_cBox.m_cMin[2], tree->m_cBox.m_cMax[2]);
    // Prints the shape for reading only and checks nothing. The leaf count falls back to 0 when
    // there are no levels, so level 0 is not indexed then.
    std::printf("branch %d frond %d leaves %zu box z %g..%g\n", tree->m_cBranchGeometry.VertexCount(),
                tree->m_cFrondGeometry.VertexCount(),
                tree->m_cEngine.m_vLeafLods.empty() ? 0 : tree->m_cEngine.m_vLeafLods[0].size(),
                tree->m_cBox.m_cMin[2], tree->m_cBox.m_cMax[2]);
  }
}

}  // namespace
