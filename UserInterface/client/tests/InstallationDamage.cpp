/*
 * Spoils chosen parts of a game installation so that a test can see how the client copes. Each
 * requested name is first looked for as a plain file under the installation and damaged there;
 * names not found that way are looked up among the entries of the .qvp archives in its pack
 * folder, grouped by archive, and damaged archive by archive. Opening archives needs the
 * installation's keys, which go through the process-wide key settings, so a lookup replaces
 * whatever keys were loaded and leaves the settings cleared.
 */
#include "UserInterface/client/tests/InstallationDamage.h"

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "core/KeySettings.h"
#include "resource/PackCrypto.h"
#include "resource/PackPath.h"
#include "resource/PackWriter.h"
#include "resource/QuorvanPack.h"

namespace shelltest {

namespace fs = std::filesystem;

namespace {

// The installation's keys, in the process's key settings for as long as the object lives.
class CInstallationKeys {
 public:
  explicit CInstallationKeys(const fs::path& installation) {
    CKeySettings::Instance().Clear();
    m_loaded = CKeySettings::Instance().LoadFile((installation / "configs" / "keys").string()) &&
               BuildPackMasterKey(m_key.data());
  }
  // Clears the settings rather than restoring earlier ones. Two overlapping objects would disturb
  // each other, which is why code already holding one calls EntriesWith with its key instead of
  // PackEntries.
  ~CInstallationKeys() { CKeySettings::Instance().Clear(); }
  bool Loaded() const { return m_loaded; }
  const unsigned char* Key() const { return m_key.data(); }

 private:
  std::array<unsigned char, 32> m_key{};
  bool m_loaded = false;
};

// A file that cannot be opened gives an empty vector, just like an empty file.
std::vector<unsigned char> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteBytes(const fs::path& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

// Works on content alone, so kMissing acts like kEmpty here and callers handle real removal
// themselves. With 7 bytes, kCut keeps the first 3 and kFlipped inverts the byte at index 3.
void Damage(std::vector<unsigned char>& bytes, EDamage damage) {
  switch (damage) {
    case EDamage::kMissing:
    case EDamage::kEmpty:
      bytes.clear();
      break;
    case EDamage::kCut:
      bytes.resize(bytes.size() / 2);
      break;
    case EDamage::kFlipped:
      if (!bytes.empty()) bytes[bytes.size() / 2] ^= 0xFF;
      break;
  }
}

// Returns pairs of archive stem and entry name. A missing pack folder gives an empty list through
// the error code, and archives that do not open with the key are skipped.
std::vector<std::pair<std::string, std::string>> EntriesWith(const fs::path& installation,
                                                             const unsigned char* key) {
  std::vector<std::pair<std::string, std::string>> entries;
  std::error_code ec;
  for (const auto& file : fs::directory_iterator(installation / "pack", ec)) {
    if (file.path().extension() != ".qvp") continue;
    CQuorvanPack pack;
    if (!pack.Open(file.path().c_str(), key)) continue;
    for (const SPackEntry& entry : pack.GetEntries()) entries.emplace_back(file.path().stem().string(), entry.name);
  }
  return entries;
}

}  // namespace

const char* DamageName(EDamage damage) {
  switch (damage) {
    case EDamage::kMissing:
      return "missing";
    case EDamage::kEmpty:
      return "empty";
    case EDamage::kCut:
      return "cut in half";
    case EDamage::kFlipped:
      return "one byte flipped";
  }
  return "?";
}

std::vector<std::pair<std::string, std::string>> PackEntries(const fs::path& installation) {
  CInstallationKeys keys(installation);
  if (!keys.Loaded()) return {};
  return EntriesWith(installation, keys.Key());
}

// The name is normalized before it is compared with the stored ones. If several archives hold it,
// the first in directory order wins, and that order is unspecified; no match gives an empty
// string.
std::string PackHolding(const fs::path& installation, const std::string& entry) {
  const std::string name = NormalizePackPathCopy(entry.c_str());
  for (const auto& [pack, held] : PackEntries(installation))
    if (held == name) return pack;
  return "";
}

bool DamageInstallationFile(const fs::path& installation, const std::string& file, EDamage damage,
                            std::string* error) {
  return DamageInstallationFiles(installation, {file}, damage, error);
}

// Stops at the first failure and undoes nothing, so loose files damaged before it stay damaged.
bool DamageInstallationFiles(const fs::path& installation, const std::vector<std::string>& files, EDamage damage,
                             std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  // Files beside the executable are damaged where they lie; the entries of archives are gathered by the
  // archive holding them.
  std::vector<std::string> entries;
  for (const std::string& file : files) {
    const fs::path onDisk = installation / file;
    if (!fs::is_regular_file(onDisk)) {
      entries.push_back(file);
      continue;
    }
    if (damage == EDamage::kMissing) {
      if (!fs::remove(onDisk)) return fail("cannot remove " + file);
      continue;
    }
    std::vector<unsigned char> bytes = ReadBytes(onDisk);
    Damage(bytes, damage);
    if (!WriteBytes(onDisk, bytes)) return fail("cannot write " + file);
  }
  if (entries.empty()) return true;

  CInstallationKeys keys(installation);
  if (!keys.Loaded()) return fail("the installation's pack keys cannot be read");
  // An entry two archives hold is damaged in both: either may be the one the game reads.
  std::multimap<std::string, std::string> holders;
  for (const auto& [pack, held] : EntriesWith(installation, keys.Key())) holders.emplace(held, pack);
  // Grouping lets each archive be processed once however many of its entries are named, and the
  // set drops repeated names. The map is complete before any archive is touched, so an unknown
  // name fails with all archives intact.
  std::map<std::string, std::set<std::string>> byArchive;
  for (const std::string& file : entries) {
    const std::string name = NormalizePackPathCopy(file.c_str());
    const auto [first, last] = holders.equal_range(name);
    if (first == last) return fail(file + " is neither on disk nor in a pack");
    for (auto holder = first; holder != last; ++holder) byArchive[holder->second].insert(name);
  }

  for (const auto& [holder, names] : byArchive) {
    const fs::path archive = installation / "pack" / (holder + ".qvp");
    CQuorvanPack pack;
    if (!pack.Open(archive.c_str(), keys.Key())) return fail("cannot open " + archive.string());
    // Patches the archive's raw bytes in place: an entry at offset 100 with 9 stored bytes has
    // byte 104 inverted.
    if (damage == EDamage::kFlipped) {
      // The byte in the middle of each entry's stored body: what a bad sector or a broken copy changes.
      std::vector<unsigned char> bytes = ReadBytes(archive);
      for (const SPackEntry& entry : pack.GetEntries())
        if (names.count(entry.name)) bytes.at(entry.offset + entry.storedSize / 2) ^= 0xFF;
      if (!WriteBytes(archive, bytes)) return fail("cannot write " + archive.string());
      continue;
    }
    // The other kinds rebuild the whole archive, so untouched entries must be read and added again
    // too.
    CQuorvanPackWriter writer;
    for (const SPackEntry& entry : pack.GetEntries()) {
      SPackEntryData data;
      if (!pack.ReadEntry(entry.name, data)) return fail("cannot read " + entry.name + " of " + holder);
      std::vector<unsigned char> bytes(data.data, data.data + data.size);
      // The buffer from ReadEntry is freed here, once copied, so the skip and the failure return
      // below cannot leak it.
      std::free(data.data);
      if (names.count(entry.name)) {
        if (damage == EDamage::kMissing) continue;
        // Cuts the content as ReadEntry returned it, not the stored body.
        Damage(bytes, damage);
      }
      if (!writer.AddBytes(entry.name, std::move(bytes), EPackCompression::Auto))
        return fail("cannot add " + entry.name);
    }
    std::string written;
    // On failure the string holds the writer's error text, which is passed on to the caller.
    if (!writer.WriteFile(archive.string(), keys.Key(), &written)) return fail(written);
  }
  return true;
}

}  // namespace shelltest
