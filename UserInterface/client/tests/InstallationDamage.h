#pragma once
// An installation damaged the ways a disk, a broken copy or an interrupted download leave it: one file
// missing, emptied, cut in half, or with one byte flipped. A file is one beside the executable when the
// installation has it on disk, else the entry of that name in one of its pack archives, which is written
// again without it, empty or cut; a flipped byte of an entry is flipped where the archive stores it.
#include <filesystem>
#include <string>
#include <vector>

namespace shelltest {

enum class EDamage { kMissing, kEmpty, kCut, kFlipped };
inline constexpr EDamage kEveryDamage[] = {EDamage::kMissing, EDamage::kEmpty, EDamage::kCut, EDamage::kFlipped};
const char* DamageName(EDamage damage);

// The archive of the installation that holds the entry ("" for none), by the installation's own keys.
std::string PackHolding(const std::filesystem::path& installation, const std::string& entry);
// Every entry of the installation's archives, by archive name.
std::vector<std::pair<std::string, std::string>> PackEntries(const std::filesystem::path& installation);

// False, with the reason, when the installation has no such file or an archive cannot be read or written.
bool DamageInstallationFile(const std::filesystem::path& installation, const std::string& file, EDamage damage,
                            std::string* error);
// The same for several files at once: each archive is written again once.
bool DamageInstallationFiles(const std::filesystem::path& installation, const std::vector<std::string>& files,
                             EDamage damage, std::string* error);

}  // namespace shelltest
