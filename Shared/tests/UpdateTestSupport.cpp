#include "Shared/tests/UpdateTestSupport.h"

#include <sodium.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "Shared/src/lib/Base64.h"
#include "Shared/src/lib/Sha256.h"

namespace quorvan::update::test {
namespace {

TestKey key_from_seed(uint8_t first) {
  if (sodium_init() < 0) throw std::runtime_error("sodium_init");
  uint8_t seed[32];
  for (int i = 0; i < 32; ++i) seed[i] = static_cast<uint8_t>(first + i);
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_seed_keypair(pk, sk, seed);
  return {base64_encode(seed, 32), base64_encode(pk, sizeof pk)};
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
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string gzip_bytes(const std::string& data) {
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflate");
  std::string out(deflateBound(&z, data.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string sha256_of(const std::string& data) { return sha256_hex(data.data(), data.size()); }

PatchFile make_entry(const std::string& path, const std::string& content) {
  std::string gz = gzip_bytes(content);
  PatchFile f;
  f.path = path;
  f.size = content.size();
  f.compressed_size = gz.size();
  f.sha256 = sha256_of(content);
  f.url = "objects/" + sha256_of(gz) + ".gz";
  return f;
}

Manifest make_manifest(uint64_t version, std::vector<PatchFile> files) {
  Manifest m;
  m.schema = 1;
  m.product = "QuorvanGames Orlem2";
  m.channel = "client-direct";
  m.version = version;
  m.generated_at = "2026-12-13T18:00:00Z";
  m.launch_executable = "app.bin";
  m.files = std::move(files);
  return m;
}

std::string signed_json_with(const Manifest& manifest, const std::string& signature) {
  return "{\"manifest\":" + canonical_manifest_json(manifest) + ",\"signature\":\"" + signature + "\"}";
}

std::string signed_json(const Manifest& manifest, const TestKey& key) {
  auto signed_manifest = sign_manifest(manifest, key.private_text);
  if (!signed_manifest) throw std::runtime_error(signed_manifest.error().full_text());
  return signed_json_with(manifest, signed_manifest->signature);
}

Release make_release(uint64_t version, std::map<std::string, std::string> contents, const TestKey& key) {
  Release r;
  std::vector<PatchFile> files;
  for (const auto& [path, content] : contents) files.push_back(make_entry(path, content));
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
    write_file(base / "objects" / (sha256_of(gz) + ".gz"), gz);
  }
  write_file(base / "client" / "manifest.json", release.bytes);
}

void install_files(const fs::path& game, const Release& release) {
  for (const auto& [path, content] : release.contents) {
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
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
  m_path = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(m_path, ec);
}

std::vector<std::pair<std::string, std::string>> snapshot(const fs::path& root) {
  std::vector<std::pair<std::string, std::string>> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); ++it) {
    const auto rel = fs::relative(it->path(), root).string();
    if (it->is_symlink()) {
      out.emplace_back(rel, "-> " + fs::read_symlink(it->path()).string());
    } else if (it->is_regular_file()) {
      out.emplace_back(rel, read_file(it->path()));
    } else if (it->is_directory()) {
      out.emplace_back(rel + "/", "");
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace quorvan::update::test
