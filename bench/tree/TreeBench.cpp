// Trees: a whole tree computed from its file (branches, fronds, leaves, billboard box) against only
// reading the same file; and the processor wind of 1,000 leaf cards per frame against a plain loop of the
// same maths over the same data.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "tree/LeafGeometry.h"
#include "tree/SptReader.h"
#include "tree/TreeKitState.h"
#include "tree/TreeRandom.h"
#include "tree/tests/SampleTrees.h"

namespace {

// Measures four loops over shared sample data. The first two take a tree file by index and fill a
// fresh record set on every pass; the second also runs the computation, so the difference between
// their times is the cost of computing. The other two each build the same set of leaf cards, then
// move the shared wind matrices once per pass before bending the leaves. Setup stays outside the
// timed loops.
const std::vector<uint8_t>& File(int which) {
  // Built on the first call and kept for the whole run; which must be 0, 1 or 2, as nothing checks
  // it.
  static const std::vector<uint8_t> files[] = {BroadleafTree(), ConiferTree(), PalmTree()};
  return files[which];
}

void BM_ReadTreeFile(benchmark::State& state) {
  const auto& file = File(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    STreeRecords tree;
    LoadSptRecords(tree, file.data(), file.size());
    benchmark::DoNotOptimize(tree.m_cEngine.m_fSize);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ComputeWholeTree(benchmark::State& state) {
  const auto& file = File(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    STreeRecords tree;
    LoadSptRecords(tree, file.data(), file.size());
    ComputeTreeRecords(tree, nullptr, 1, true);
    benchmark::DoNotOptimize(tree.m_cBox.m_cMax[2]);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["trees/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Must stay where it was built: geometry holds the address of wind, and the list given to Build
// points into storage.
struct WindCards {
  WindCards() {
    ResetTreeKit();
    CRandom random;
    random.Reseed(1200);
    info.m_vTextures.resize(2);
    info.m_nRockingGroups = 3;
    info.m_nLevelCount = 1;
    info.Compute(2);
    // Sized before the loop takes addresses of its elements; growing it later would leave those
    // pointers dangling.
    storage.resize(1000);
    LeafList list;
    for (size_t i = 0; i < storage.size(); ++i) {
      CBillboardLeaf& leaf = storage[i];
      leaf.m_afPosition[0] = static_cast<float>(i % 37);
      leaf.m_afPosition[2] = static_cast<float>(i % 53);
      // Weights run from 0.0 to 0.9: leaf 47 gets 0.7, with x 10, z 47, leaf map 3 and rocking
      // group 2.
      leaf.m_fWindWeight = static_cast<float>(i % 10) / 10.0f;
      leaf.m_nWindMatrix = static_cast<int>(i);
      leaf.m_uLeafMap = static_cast<uint8_t>(i % 4);
      leaf.m_nRockingGroup = static_cast<int>(i % 3);
      list.push_back(&leaf);
    }
    wind.m_nLeafMethod = WIND_CPU;
    wind.SetFromWindInfo(CWindInfo());
    geometry.m_pWind = &wind;
    geometry.m_bHasWindData = true;
    geometry.Build(1, {list}, info);
  }
  static void NextFrame(int frame) {
    // Steps of a sixtieth of a second, so frame 30 sets the time to 0.5.
    TreeKit().m_fWindTime = static_cast<float>(frame) / 60.0f;
    for (size_t m = 0; m < TreeKit().m_vWindMatrices.size(); ++m)
      TreeKit().m_vWindMatrices[m].SetTranslation(std::sin(static_cast<float>(frame + m)), 0.0f, 0.0f);
  }
  CWindSettings wind;
  CLeafInfo info;
  std::vector<CBillboardLeaf> storage;
  CLeafGeometry geometry;
};

void BM_LeafCardWind(benchmark::State& state) {
  WindCards cards;
  int frame = 0;
  for (auto _ : state) {
    WindCards::NextFrame(++frame);
    cards.geometry.Invalidate();
    SLeafCards out;
    cards.geometry.ComputeCards(out, 0, 30.0f, 10.0f, 0.5f);
    benchmark::DoNotOptimize(out.m_pTable->m_vPositions.data());
  }
  // The factor must match the size of storage for the rate to count leaves.
  state.SetItemsProcessed(state.iterations() * 1000);
}

// The same per-leaf bend as a flat loop over plain arrays, without the card corners.
void BM_PlainWindLoop(benchmark::State& state) {
  WindCards cards;
  const CLeafLodTable& table = cards.geometry.m_vTables[0];
  // Copies, so the timed loop works on flat arrays of its own.
  std::vector<float> rest = table.m_vRestPositions, weights = table.m_vWindWeights, out(rest.size());
  std::vector<uint8_t> indices = table.m_vWindMatrixIndices;
  int frame = 0;
  for (auto _ : state) {
    WindCards::NextFrame(++frame);
    const auto& matrices = TreeKit().m_vWindMatrices;
    for (size_t n = 0; n < weights.size(); ++n) {
      const float* r = &rest[3 * n];
      const float(*m)[4] = matrices[indices[n]].m_afData;
      for (int c = 0; c < 3; ++c) {
        const float moved = r[0] * m[0][c] + r[1] * m[1][c] + r[2] * m[2][c] + m[3][c];
        // Blends from the rest position, so bends do not build up over frames: rest 10, moved 12
        // and weight 0.5 give 11.
        out[3 * n + c] = r[c] + (moved - r[c]) * weights[n];
      }
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}

}  // namespace

// Both ends are included, giving one run for each index File accepts.
BENCHMARK(BM_ReadTreeFile)->DenseRange(0, 2);
BENCHMARK(BM_ComputeWholeTree)->DenseRange(0, 2);
BENCHMARK(BM_LeafCardWind);
BENCHMARK(BM_PlainWindLoop);
