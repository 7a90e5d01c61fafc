/*
 * Maps guilds to mark ids and mark ids to picture files, which are read only when first needed.
 * GetImage is where a picture enters the store: bulk loading, saving and pasting a downloaded
 * block go through it, while the CRC list is answered only from pictures already there. File names
 * come from the path prefix at the time of use, and a new prefix is passed on to the pack manager
 * as a folder to read from.
 */
#include "UserInterface/GuildMarkManager.h"

#include <sys/stat.h>

#include <cstdio>

#include "UserInterface/Locale.h"
#include "core/ErrorLog.h"
#include "resource/PackPath.h"
#include "resource/TivorPackManager.h"

using namespace guild_mark;

CGuildMarkManager::CGuildMarkManager() {
  ::mkdir("mark", 0755);
  // Ids come in ascending order, so the end() hint spares a search for each of the 6400
  // insertions.
  for (uint32_t id = 0; id <= kMaxMarkID; ++id) m_freeMarkIDs.insert(m_freeMarkIDs.end(), id);
}

CGuildMarkManager::~CGuildMarkManager() = default;

bool CGuildMarkManager::AddMarkIDByGuildID(uint32_t guildID, uint32_t markID) {
  if (markID > kMaxMarkID) return false;
  // Room is asked for only when the guild is new, so a repeated call for a known guild still
  // succeeds when the table is full.
  if (m_guildMarks.count(guildID) == 0 && !m_guildBound.Admits(m_guildMarks.size())) return false;
  m_guildMarks.emplace(guildID, markID);
  m_freeMarkIDs.erase(markID);
  return true;
}

uint32_t CGuildMarkManager::GetMarkID(uint32_t guildID) const {
  const auto found = m_guildMarks.find(guildID);
  return found == m_guildMarks.end() ? INVALID_MARK_ID : found->second;
}

namespace {

std::string MarkImageFilename(const std::string& prefix, uint32_t imageIndex) {
  char name[64];
  std::snprintf(name, sizeof(name), "mark/%s_%lu.tga", prefix.c_str(), static_cast<unsigned long>(imageIndex));
  return name;
}

}  // namespace

bool CGuildMarkManager::GetMarkImageFilename(uint32_t imageIndex, std::string& path) const {
  if (imageIndex >= kMaxImages) return false;
  path = MarkImageFilename(m_pathPrefix, imageIndex);
  return true;
}

uint32_t CGuildMarkManager::GetMarkImageCount() const { return static_cast<uint32_t>(m_images.size()); }

void CGuildMarkManager::LoadMarkImages() {
  // Collecting the indexes first asks for each picture once, however many guilds share it: marks 0
  // to 1279 need image 0, mark 1280 needs image 1.
  bool needed[kMaxImages] = {};
  for (const auto& [guild, mark] : m_guildMarks)
    if (mark <= kMaxMarkID) needed[mark / kMarksPerImage] = true;
  for (uint32_t i = 0; i < kMaxImages; ++i)
    if (needed[i]) GetImage(i);
}

CGuildMarkImage* CGuildMarkManager::GetImage(uint32_t imageIndex) {
  // A stored picture is returned without another look at its file, so a failed load is not retried
  // here and a new prefix does not reread it.
  const auto found = m_images.find(imageIndex);
  if (found != m_images.end()) return found->second.get();
  std::string path;
  if (!GetMarkImageFilename(imageIndex, path)) return nullptr;
  // The image stays stored even when its file cannot be loaded.
  CGuildMarkImage* image =
      m_images.emplace(imageIndex, std::make_unique<CGuildMarkImage>()).first->second.get();
  image->Load(path.c_str());
  return image;
}

bool CGuildMarkManager::GetBlockCRCList(uint32_t imageIndex, uint32_t* crcs) const {
  const auto found = m_images.find(imageIndex);
  if (found == m_images.end()) return false;
  found->second->GetBlockCRCList(crcs);
  return true;
}

void CGuildMarkManager::SaveMarkImage(uint32_t imageIndex) {
  std::string path;
  CGuildMarkImage* image = GetImage(imageIndex);
  if (!image || !GetMarkImageFilename(imageIndex, path)) {
    SysErrFormat("CGuildMarkManager::SaveMarkImage: no mark image %u", imageIndex);
    return;
  }
  if (!image->Save(path.c_str())) SysErrFormat("%s Save failed\n", path.c_str());
}

bool CGuildMarkManager::CopyBlockFromCompressedData(uint32_t imageIndex, uint32_t blockIndex,
                                                    const uint8_t* data, size_t size) {
  // The image index comes from the mark server: one beyond the images kept is refused, not followed.
  CGuildMarkImage* image = GetImage(imageIndex);
  if (!image) {
    SysErrFormat("CGuildMarkManager::CopyBlockFromCompressedData: no mark image %u", imageIndex);
    return false;
  }
  return image->CopyBlockFromCompressedData(blockIndex, data, size);
}

void CGuildMarkManager::SetMarkPathPrefix(const char* prefix) {
  std::string lowered = prefix ? prefix : "";
  NormalizePackPath(lowered);
  // The prefix is tested inside a whole file name, because that is how it is used; the names of
  // the other images differ only in the index.
  if (!IsPlainRelativePath(MarkImageFilename(lowered, 0))) {
    SysErrFormat("CGuildMarkManager::SetMarkPathPrefix: \"%s\" would lead out of the mark folder",
                 prefix ? prefix : "");
    return;
  }
  m_pathPrefix = std::move(lowered);
  ShareGuildMarkFolders();
}

void ShareGuildMarkFolders() {
  CTivorPackManager* packs = CTivorPackManager::InstancePtr();
  if (!packs) return;
  std::string markImage;
  if (CGuildMarkManager* marks = CGuildMarkManager::InstancePtr())
    marks->GetMarkImageFilename(0, markImage);
  else
    markImage = MarkImageFilename("", 0);
  // Keeps the name up to its last slash: "mark/a/b_0.tga" gives "mark/a/", and without a prefix
  // the folder is "mark/".
  packs->SetDownloadFolders({markImage.substr(0, markImage.rfind('/') + 1), GetGuildSymbolPath()});
}
