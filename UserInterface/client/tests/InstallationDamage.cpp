#include "UserInterface/client/tests/InstallationDamage.h"

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>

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
  ~CInstallationKeys() { CKeySettings::Instance().Clear(); }
  bool Loaded() const { return m_loaded; }
  const unsigned char* Key() const { return m_key.data(); }

 private:
  std::array<unsigned char, 32> m_key{};
  bool m_loaded = false;
};

std::vector<unsigned char> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteBytes(const fs::path& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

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

std::string PackHolding(const fs::path& installation, const std::string& entry) {
  const std::string name = NormalizePackPathCopy(entry.c_str());
  for (const auto& [pack, held] : PackEntries(installation))
    if (held == name) return pack;
  return "";
}

bool DamageInstallationFile(const fs::path& installation, const std::string& file, EDamage damage,
                            std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  const fs::path onDisk = installation / file;
  if (fs::is_regular_file(onDisk)) {
    if (damage == EDamage::kMissing) return fs::remove(onDisk) || fail("cannot remove " + file);
    std::vector<unsigned char> bytes = ReadBytes(onDisk);
    Damage(bytes, damage);
    return WriteBytes(onDisk, bytes) || fail("cannot write " + file);
  }

  CInstallationKeys keys(installation);
  if (!keys.Loaded()) return fail("the installation's pack keys cannot be read");
  const std::string name = NormalizePackPathCopy(file.c_str());
  std::string holder;
  for (const auto& [pack, held] : EntriesWith(installation, keys.Key()))
    if (held == name) holder = pack;
  if (holder.empty()) return fail(file + " is neither on disk nor in a pack");
  const fs::path archive = installation / "pack" / (holder + ".qvp");

  CQuorvanPack pack;
  if (!pack.Open(archive.c_str(), keys.Key())) return fail("cannot open " + archive.string());
  if (damage == EDamage::kFlipped) {
    // The byte in the middle of the entry's stored body: what a bad sector or a broken copy changes.
    for (const SPackEntry& entry : pack.GetEntries()) {
      if (entry.name != name) continue;
      std::vector<unsigned char> bytes = ReadBytes(archive);
      bytes.at(entry.offset + entry.storedSize / 2) ^= 0xFF;
      return WriteBytes(archive, bytes) || fail("cannot write " + archive.string());
    }
  }
  CQuorvanPackWriter writer;
  for (const SPackEntry& entry : pack.GetEntries()) {
    SPackEntryData data;
    if (!pack.ReadEntry(entry.name, data)) return fail("cannot read " + entry.name + " of " + holder);
    std::vector<unsigned char> bytes(data.data, data.data + data.size);
    std::free(data.data);
    if (entry.name == name) {
      if (damage == EDamage::kMissing) continue;
      Damage(bytes, damage);
    }
    if (!writer.AddBytes(entry.name, std::move(bytes), EPackCompression::Auto))
      return fail("cannot add " + entry.name);
  }
  std::string written;
  if (!writer.WriteFile(archive.string(), keys.Key(), &written)) return fail(written);
  return true;
}

}  // namespace shelltest
