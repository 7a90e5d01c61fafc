#pragma once
// Fixtures for the update core's tests: temporary game folders, a signing key from a fixed seed, and
// manifests built from real file contents.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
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

// A release as the publisher makes it: the files' contents, their manifest and its signed document.
struct Release {
  std::map<std::string, std::string> contents;  // manifest path -> content
  Manifest manifest;
  std::string bytes;
};
Release make_release(uint64_t version, std::map<std::string, std::string> contents, const TestKey& key = test_key());
// Writes the release where a web server serves it: <site>/client-direct/client/manifest.json and the gzip
// objects under <site>/client-direct/objects/.
void publish(const fs::path& site_root, const Release& release);
// Puts every file of the release into the game folder, lower-cased as installed.
void install_files(const fs::path& game, const Release& release);
// The game folder's files (update folder left out), path -> content.
std::map<std::string, std::string> game_files(const fs::path& game);
std::map<std::string, std::string> installed_view(const Release& release);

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
