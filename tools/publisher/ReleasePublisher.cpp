/*
 * Packs the files that an installation releases into gzip objects, lists them in a manifest and
 * signs it. publish_installation drives the work: release_paths picks the files, make_entry
 * describes each one, write_replacing stores its object, and signed_document joins the checked
 * manifest with its signature. Objects go out before manifest.json, so a new manifest names only
 * objects already in place. Keys travel as Base64 texts in a SigningKey, derived from a 32-byte
 * seed whether that seed is new or read from a file. Failures come back through Result and Status,
 * and the first one ends the publishing.
 */
#include "tools/publisher/ReleasePublisher.h"

#include <sodium.h>
#include <zlib.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <sstream>

#include "Shared/src/lib/Base64.h"
#include "Shared/src/lib/Sha256.h"

namespace quorvan::publish {

using update::Error;
using update::Result;
using update::Status;

namespace {

Result<std::string> read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error("cannot read " + path.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Written beside the target and renamed over it: the patch server may be serving the site while a
// release is published, and a launcher fetching a file then gets the old one or the new one whole,
// never one being written.
Status write_replacing(const fs::path& path, const std::string& bytes) {
  std::error_code ec;
  // The error code is not looked at here: without the folder, opening the temporary file below
  // fails and that is reported.
  fs::create_directories(path.parent_path(), ec);
  fs::path temp = path;
  // Added to the whole name in the same folder (manifest.json.publishing), so the rename stays
  // within one folder.
  temp += ".publishing";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    // Closing flushes the buffered bytes, so the check after it also catches a disk that filled up
    // on the last of them.
    out.close();
    if (!out) {
      fs::remove(temp, ec);
      return Error("cannot write " + temp.string());
    }
  }
  fs::rename(temp, path, ec);
  if (ec) {
    // Taken before the clean-up, because fs::remove sets ec anew and the reason would be lost.
    const std::string reason = ec.message();
    fs::remove(temp, ec);
    return Error("cannot write " + path.string() + ": " + reason);
  }
  return {};
}

// Objects are named after the SHA-256 of their bytes: one that is already there whole stays as it is.
bool object_is_whole(const fs::path& path, const std::string& url) {
  std::error_code ec;
  // symlink_status does not follow links, so a symbolic link counts as not whole and the caller
  // replaces it.
  if (!fs::is_regular_file(fs::symlink_status(path, ec))) return false;
  auto bytes = read_all(path);
  // Hashes the compressed bytes just as make_entry does for the url; a cut-off object gives
  // another hash and is written again.
  return bytes && "objects/" + sha256_hex_of(*bytes) + ".gz" == url;
}

std::string lower(std::string s) {
  // The unsigned char parameter matters: std::tolower is undefined for the negative values a plain
  // char can hold.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

}  // namespace

Result<SigningKey> signing_key_from_seed(const uint8_t seed[32]) {
  if (sodium_init() < 0) return Error("libsodium did not start");
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_seed_keypair(pk, sk, seed);
  // The same seed gives the same pair each time, so only the seed is kept and the expanded secret
  // key is wiped.
  sodium_memzero(sk, sizeof sk);
  return SigningKey{update::base64_encode(seed, 32), update::base64_encode(pk, sizeof pk)};
}

Result<SigningKey> make_signing_key() {
  if (sodium_init() < 0) return Error("libsodium did not start");
  uint8_t seed[32];
  randombytes_buf(seed, sizeof seed);
  auto key = signing_key_from_seed(seed);
  sodium_memzero(seed, sizeof seed);
  return key;
}

Result<SigningKey> read_signing_key(const fs::path& file) {
  auto text = read_all(file);
  if (!text) return text.error();
  // Without a line end find gives npos, and substr then takes the whole text.
  std::string line = text->substr(0, text->find('\n'));
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  auto seed = update::base64_decode_strict(line);
  // The length is checked here because signing_key_from_seed reads 32 bytes without knowing how
  // many there are.
  if (!seed || seed->size() != 32) return Error("the key file does not hold a 32-byte seed in Base64: " + file.string());
  return signing_key_from_seed(seed->data());
}

Status write_signing_key(const fs::path& file, const SigningKey& key) {
  if (auto s = write_replacing(file, key.private_text + "\n"); !s) return s;
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  return {};
}

std::string gzip_bytes(const std::string& data) {
  z_stream z{};
  // Window bits of 15 plus 16 ask zlib for a gzip wrapper instead of its own. No header is set, so
  // no file time gets in and equal content gives equal bytes.
  deflateInit2(&z, 6, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives the worst case, which lets a single deflate call with Z_FINISH take
  // everything.
  std::string out(deflateBound(&z, uLong(data.size())) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = uInt(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string sha256_hex_of(const std::string& data) { return update::sha256_hex(data.data(), data.size()); }

update::PatchFile make_entry(const std::string& path, const std::string& content) {
  const std::string gz = gzip_bytes(content);
  update::PatchFile f;
  f.path = path;
  // size and sha256 describe the unpacked content, while compressed_size and the hash in url
  // describe the gzip bytes.
  f.size = content.size();
  f.compressed_size = gz.size();
  f.sha256 = sha256_hex_of(content);
  f.url = "objects/" + sha256_hex_of(gz) + ".gz";
  return f;
}

update::Manifest make_manifest(uint64_t version, std::vector<update::PatchFile> files,
                               const std::string& launch_executable) {
  update::Manifest m;
  m.schema = 1;
  m.product = "QuorvanGames Orlem2";
  m.channel = "client-direct";
  m.version = version;
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
  m.generated_at = stamp;
  m.launch_executable = launch_executable;
  m.files = std::move(files);
  return m;
}

Result<std::string> signed_document(const update::Manifest& manifest, const SigningKey& key) {
  auto signed_manifest = update::sign_manifest(manifest, key.private_text);
  if (!signed_manifest) return signed_manifest.error();
  return "{\"manifest\":" + update::canonical_manifest_json(manifest) + ",\"signature\":\"" +
         signed_manifest->signature + "\"}";
}

Result<std::vector<std::string>> release_paths(const fs::path& installation) {
  std::vector<std::string> paths;
  std::error_code ec;
  // A folder that cannot be read through ends the publishing: a release short of files would make the
  // launchers remove them from the players' installations.
  auto it = fs::recursive_directory_iterator(installation, ec);
  // increment(ec) reports a failure instead of throwing, and the loop then stops; only the check
  // of ec after it tells a broken listing from a finished one.
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    const std::string rel = lower(fs::relative(it->path(), installation).generic_string());
    if (update::in_update_catalogue(rel)) paths.push_back(rel);
  }
  if (ec) return Error("cannot list " + installation.string() + ": " + ec.message());
  // Directory order is unspecified; sorting makes the manifest list the same files in the same
  // order each time.
  std::sort(paths.begin(), paths.end());
  return paths;
}

Result<PublishResult> publish_installation(const fs::path& installation, const SigningKey& key, const fs::path& site,
                                           uint64_t version) {
  const fs::path base = site / "client-direct";
  std::vector<update::PatchFile> files;
  auto paths = release_paths(installation);
  if (!paths) return paths.error();
  for (const std::string& path : *paths) {
    auto content = read_all(installation / path);
    if (!content) return content.error();
    // make_entry compresses the content a second time for the url, so the two calls must give
    // identical bytes for the object to match its name.
    const std::string object = gzip_bytes(*content);
    update::PatchFile entry = make_entry(path, *content);
    // Skips objects left by an earlier release, and also the second of two files with equal
    // content, which share one object.
    if (!object_is_whole(base / entry.url, entry.url))
      if (auto s = write_replacing(base / entry.url, object); !s) return s.error();
    files.push_back(std::move(entry));
  }
  PublishResult result;
  result.manifest = make_manifest(version, std::move(files));
  // A rejected manifest ends here with the previous manifest.json untouched, though the objects
  // written above stay on the site.
  if (auto valid = update::validate_manifest(result.manifest); !valid)
    return Error("the installation does not make a valid release", valid.error());
  auto document = signed_document(result.manifest, key);
  if (!document) return document.error();
  result.document = std::move(*document);
  if (auto s = write_replacing(base / "client" / "manifest.json", result.document); !s) return s.error();
  return result;
}

}  // namespace quorvan::publish
