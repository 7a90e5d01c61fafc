#pragma once
// Fixtures for the update core's tests: temporary game folders, a signing key from a fixed seed, and
// manifests built from real file contents.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Shared/src/client_update/Manifest.h"

namespace quorvan::update::test {

namespace fs = std::filesystem;

struct TestKey {
  std::string private_text;  // Base64 of the 32-byte seed
  std::string public_text;   // Base64 of the public key
};
// The same key pair on every run; a second, different pair for "signed by someone else".
const TestKey& test_key();
const TestKey& other_key();

void write_file(const fs::path& path, const std::string& bytes);
std::string read_file(const fs::path& path);

std::string gzip_bytes(const std::string& data);
std::string sha256_of(const std::string& data);

// An entry whose object is the gzip of `content`.
PatchFile make_entry(const std::string& path, const std::string& content);
// A valid manifest of the given version listing the given files (which should include "app.bin" and
// "pack/root.qvp").
Manifest make_manifest(uint64_t version, std::vector<PatchFile> files);
// The signed document as the server publishes it: compact JSON, manifest then signature.
std::string signed_json(const Manifest& manifest, const TestKey& key = test_key());
std::string signed_json_with(const Manifest& manifest, const std::string& signature);

// A fresh temporary folder, removed again with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const fs::path& path() const { return m_path; }

 private:
  fs::path m_path;
};

// Every regular file and link below `root` with its content ("-> target" for links), for comparing
// before and after.
std::vector<std::pair<std::string, std::string>> snapshot(const fs::path& root);

}  // namespace quorvan::update::test
