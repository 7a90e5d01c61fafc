#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace core_test {

// The whole content of a file; empty when it cannot be opened.
inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace core_test
