/*
 * Builds signed update releases in memory and lays them out on disk, both as a web server offers
 * them and as a game folder holds them. make_release turns a map of paths and contents into
 * entries, a manifest and signed bytes. publish writes those bytes and the compressed objects,
 * while install_files writes the plain contents. game_files then reads a folder back into a map
 * that can be compared with installed_view of the release. Signing and file errors surface as
 * exceptions.
 */
#include "Shared/tests/UpdateTestSupport.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "Shared/src/lib/Base64.h"
#include "Shared/src/lib/Sha256.h"
#include "tools/publisher/ReleasePublisher.h"

namespace quorvan::update::test {
namespace {

// The seed is 32 consecutive byte values: 1 gives 1 to 32, 101 gives 101 to 132, so the two test
// keys come from different seeds.
TestKey key_from_seed(uint8_t first) {
  uint8_t seed[32];
  for (int i = 0; i < 32; ++i) seed[i] = static_cast<uint8_t>(first + i);
  auto key = publish::signing_key_from_seed(seed);
  if (!key) throw std::runtime_error(key.error().full_text());
  return {key->private_text, key->public_text};
}

}  // namespace

const TestKey& test_key() {
  static const TestKey key = key_from_seed(1);
  return key;
}

const TestKey& other_key() {
  static const TestKey key = key_from_seed(101);
  return key;
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A stream that failed to open also fails the write, so this one check covers both; the parent
  // folder must already exist.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream s;
  // For an empty file this sets the fail bit on `s`, but str() still returns the empty string.
  s << in.rdbuf();
  return s.str();
}

std::string gzip_bytes(const std::string& data) { return publish::gzip_bytes(data); }

std::string sha256_of(const std::string& data) { return publish::sha256_hex_of(data); }

PatchFile make_entry(const std::string& path, const std::string& content) { return publish::make_entry(path, content); }

Manifest make_manifest(uint64_t version, std::vector<PatchFile> files) {
  Manifest m = publish::make_manifest(version, std::move(files));
  m.generated_at = "2026-12-13T18:00:00Z";  // a fixed stamp keeps test manifests comparable
  return m;
}

std::string signed_json_with(const Manifest& manifest, const std::string& signature) {
  // The signature goes in unchecked and unescaped, so a test can pair a manifest with a wrong one.
  return "{\"manifest\":" + canonical_manifest_json(manifest) + ",\"signature\":\"" + signature + "\"}";
}

std::string signed_json(const Manifest& manifest, const TestKey& key) {
  auto document = publish::signed_document(manifest, {key.private_text, key.public_text});
  if (!document) throw std::runtime_error(document.error().full_text());
  return *document;
}

Release make_release(uint64_t version, std::map<std::string, std::string> contents, const TestKey& key) {
  Release r;
  std::vector<PatchFile> files;
  for (const auto& [path, content] : contents) files.push_back(make_entry(path, content));
  // Moved only after the loop above has read every content.
  r.contents = std::move(contents);
  r.manifest = make_manifest(version, std::move(files));
  r.bytes = signed_json(r.manifest, key);
  return r;
}

void publish(const fs::path& site_root, const Release& release) {
  const fs::path base = site_root / "client-direct";
  fs::create_directories(base / "client");
  fs::create_directories(base / "objects");
  for (const auto& [path, content] : release.contents) {
    const std::string gz = gzip_bytes(content);
    // The name is the hash of the compressed bytes, not of the content.
    write_file(base / "objects" / (sha256_of(gz) + ".gz"), gz);
  }
  write_file(base / "client" / "manifest.json", release.bytes);
}

void install_files(const fs::path& game, const Release& release) {
  for (const auto& [path, content] : release.contents) {
    // Only the manifest path is lower-cased, not the game folder's own path: BGM/F7.MP3 lands in
    // bgm/f7.mp3.
    const fs::path local = game / ascii_lower(path);
    fs::create_directories(local.parent_path());
    write_file(local, content);
  }
}

std::map<std::string, std::string> game_files(const fs::path& game) {
  std::map<std::string, std::string> files;
  for (const auto& [path, content] : snapshot(game))
    if (path.rfind(".quorvan-update", 0) != 0 && path.back() != '/') files[path] = content;
  return files;
}

std::map<std::string, std::string> installed_view(const Release& release) {
  std::map<std::string, std::string> files;
  for (const auto& [path, content] : release.contents) files[ascii_lower(path)] = content;
  return files;
}

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "qv-update-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so it needs a writable buffer.
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
  m_path = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form keeps the destructor from throwing.
  fs::remove_all(m_path, ec);
}

std::vector<std::pair<std::string, std::string>> snapshot(const fs::path& root) {
  std::vector<std::pair<std::string, std::string>> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); ++it) {
    const auto rel = fs::relative(it->path(), root).string();
    // Links are tested first because the two checks below follow them and would record the target
    // instead.
    if (it->is_symlink()) {
      out.emplace_back(rel, "-> " + fs::read_symlink(it->path()).string());
    } else if (it->is_regular_file()) {
      out.emplace_back(rel, read_file(it->path()));
    } else if (it->is_directory()) {
      out.emplace_back(rel + "/", "");
    }
  }
  // Directory order is unspecified; sorting makes two snapshots comparable.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace quorvan::update::test
