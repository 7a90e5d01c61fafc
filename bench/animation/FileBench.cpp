// Reading a 10 MiB model file from memory and walking its object tree.
#include <benchmark/benchmark.h>

#include "animation/FileInfo.h"
#include "animation/tests/FixtureWriter.h"

namespace {

using namespace animation;

const std::vector<uint8_t>& LargeModel() {
  static const std::vector<uint8_t> bytes = [] {
    fixture::sample_tree tree;
    // The integer division gives 10485760 / 44 = 238312. The tree is needed only until the file is
    // written; the static keeps just the resulting bytes.
    tree.AddLargeMesh((10 << 20) / 44);
    return fixture::WriteFile(GrannyFileInfoType, &tree.Root).Bytes;
  }();
  return bytes;
}

// Reads the first byte of every vertex and every index of each mesh, so the measured work includes
// fetching the loaded data and not only setting up pointers. The sum is returned to give the
// caller something to keep alive.
uint64_t Touch(const granny_file_info* info) {
  uint64_t sum = 0;
  for (int32_t m = 0; m < info->MeshCount; ++m) {
    const granny_mesh* mesh = info->Meshes[m];
    const granny_vertex_data* data = mesh->PrimaryVertexData;
    int32_t stride = GrannyTypeStorageSize(data->Vertices.Type);
    const uint8_t* v = static_cast<const uint8_t*>(data->Vertices.Items);
    for (int32_t i = 0; i < data->Vertices.Count; ++i) sum += v[static_cast<size_t>(i) * stride];
    const granny_tri_topology* topology = mesh->PrimaryTopology;
    for (int32_t i = 0; i < topology->IndexCount; ++i) sum += static_cast<uint32_t>(topology->Indices[i]);
  }
  return sum;
}

void ReadModelFromMemory(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = LargeModel();
  for (auto _ : state) {
    granny_file* file = GrannyReadFileFromMemory(static_cast<int32_t>(bytes.size()), bytes.data());
    granny_file_info* info = GrannyGetFileInfoTree(file);
    if (!info) {
      state.SkipWithError("the model file was refused");
      break;
    }
    benchmark::DoNotOptimize(Touch(info));
    // Releasing inside the loop puts its cost in the measured time, along with the read and the
    // walk, and the walk must be over by then.
    GrannyReleaseFile(file);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
  state.counters["file_MiB"] = static_cast<double>(bytes.size()) / (1 << 20);
}
BENCHMARK(ReadModelFromMemory)->Unit(benchmark::kMillisecond);

}  // namespace
