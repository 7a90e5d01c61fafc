#pragma once
// What the world tests share: map files and pictures served from memory through a pack manager and a
// resource manager, and the error-log lines a test provokes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/tests/ImageFiles.h"
#include "resource/PackPath.h"
#include "tools/mapwriter/MapWriter.h"

namespace world_test {

class CWorldFiles {
 public:
  void Add(const std::string& path, const std::string& bytes) {
    images.Add(NormalizePackPathCopy(path.c_str()), std::vector<uint8_t>(bytes.begin(), bytes.end()));
  }
  void Remove(const std::string& path) { images.files.erase(NormalizePackPathCopy(path.c_str())); }
  void AddMap(const mapwriter::SMapDescription& map) {
    mapwriter::FileMap files;
    mapwriter::WriteMapFiles(map, files);
    for (const auto& [path, bytes] : files) Add(path, bytes);
  }
  // The error picture every texture set falls back to.
  void AddErrorPicture() {
    const uint8_t magenta[3] = {255, 0, 255};
    Add("d:/drel work/special/error.tga", mapwriter::GroundTexturePicture(magenta, 4, 1));
  }

  render_test::CImageFiles images;
};

// The error-log lines written while it lives (the log goes to stderr in tests).
class CErrorLines {
 public:
  CErrorLines() { testing::internal::CaptureStderr(); }
  ~CErrorLines() { Take(); }
  const std::string& Take() {
    if (!m_taken) {
      m_taken = true;
      m_text = testing::internal::GetCapturedStderr();
    }
    return m_text;
  }
  bool Has(const std::string& text) { return Take().find(text) != std::string::npos; }
  size_t Count(const std::string& text) {
    size_t n = 0;
    for (size_t at = Take().find(text); at != std::string::npos; at = m_text.find(text, at + 1)) ++n;
    return n;
  }

 private:
  bool m_taken = false;
  std::string m_text;
};

// A light effect that ends after half a second.
inline constexpr char kShortLight[] =
    "Group Light\n{\nDuration 0.5\nAmbientColor 0 0 0 1\nDiffuseColor 1 1 1 1\nMaxRange 100\n"
    "Attenuation0 0\nAttenuation1 0.1\nAttenuation2 0\n}\n";

}  // namespace world_test
