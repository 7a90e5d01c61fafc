// treewriter <folder> [--check]: writes broadleaf.spt and the sample forest's conifer.spt and palm.spt into
// the folder (made when missing); with --check each written file is read back and computed.
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tree/SptReader.h"
#include "tree/tests/SampleTrees.h"

namespace {
const char kUsage[] = "usage: treewriter FOLDER [--check]\n";
}  // namespace

// Builds all three trees in memory first, then takes them one at a time: write, close, and with
// --check load the file again from disk. The first failure ends the run with 1 and leaves the
// files already written in place; bad arguments give 2 before the folder is touched.
int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // The folder must come first: "--check out" is refused here as an unknown option.
  if (argc < 2 || argc > 3 || argv[1][0] == '-') {
    if (argc >= 2 && argv[1][0] == '-') std::fprintf(stderr, "treewriter: unknown option %s\n", argv[1]);
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (argc == 3 && std::strcmp(argv[2], "--check") != 0) {
    std::fprintf(stderr, "treewriter: unknown option %s\n", argv[2]);
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  const bool check = argc == 3;
  std::error_code error;
  // The error_code overload reports failure without throwing. The code is not examined, so a
  // folder that could not be made shows up as a file that cannot be written.
  std::filesystem::create_directories(folder, error);
  const std::pair<const char*, std::vector<uint8_t>> trees[] = {
      {"broadleaf.spt", BroadleafTree()},
      {"conifer.spt", WriteSptTree(ForestConiferTreeText())},
      {"palm.spt", WriteSptTree(ForestPalmTreeText())}};
  for (const auto& [name, bytes] : trees) {
    const std::filesystem::path path = folder / name;
    {
      // The inner block ends the stream's life, which flushes and closes the file before the check
      // below opens it; otherwise the tail could still sit in the buffer.
      std::ofstream out(path, std::ios::binary);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      if (!out) {
        std::fprintf(stderr, "treewriter: cannot write %s\n", path.c_str());
        return 1;
      }
    }
    if (check) {
      std::ifstream in(path, std::ios::binary);
      // The parentheses around the first iterator keep this from being parsed as a function
      // declaration.
      const std::vector<uint8_t> read((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      try {
        STreeRecords tree;
        LoadSptRecords(tree, read.data(), read.size());
        ComputeTreeRecords(tree, nullptr, 1, true);
        std::printf("%s: %d branch, %d frond vertices\n", name, tree.m_cBranchGeometry.VertexCount(),
                    tree.m_cFrondGeometry.VertexCount());
      } catch (const std::exception& e) {
        // An exception from loading, computing or printing the counts lands here.
        std::fprintf(stderr, "treewriter: %s does not load: %s\n", path.c_str(), e.what());
        return 1;
      }
    }
  }
  return 0;
}
