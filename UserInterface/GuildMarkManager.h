#pragma once
// The client's store of guild marks: which mark id each guild has, and the mark images that hold them,
// kept on disk as "mark/<prefix>_<index>.tga" between runs.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "UserInterface/GuildMarkImage.h"
#include "core/ListBound.h"
#include "core/Singleton.h"

class CGuildMarkManager : public CSingleton<CGuildMarkManager> {
 public:
  static constexpr uint32_t INVALID_MARK_ID = 0xFFFFFFFF;

  // Creates the folder "mark" beside the working folder.
  CGuildMarkManager();
  ~CGuildMarkManager() override;

  // False for a mark id above 6399. A guild keeps the first mark it was given. As many guilds are kept as
  // there are mark ids; a guild past them is not.
  bool AddMarkIDByGuildID(uint32_t guildID, uint32_t markID);
  uint32_t GetMarkID(uint32_t guildID) const;
  // "mark/<prefix>_<index>.tga", cut to 63 characters; false for an index above 4.
  bool GetMarkImageFilename(uint32_t imageIndex, std::string& path) const;
  uint32_t GetMarkImageCount() const;
  // Loads every image that holds the mark of a known guild.
  void LoadMarkImages();
  // The image, loaded from its file on first use; none for an index above 4.
  CGuildMarkImage* GetImage(uint32_t imageIndex);
  bool GetBlockCRCList(uint32_t imageIndex, uint32_t* crcs) const;
  void SaveMarkImage(uint32_t imageIndex);
  bool CopyBlockFromCompressedData(uint32_t imageIndex, uint32_t blockIndex, const uint8_t* data,
                                   size_t size);
  // Kept in lower case with "/" separators, the one spelling the images are written and read under. A
  // prefix that would lead out of "mark/" is refused with an error-log line and the prefix stays.
  void SetMarkPathPrefix(const char* prefix);

  bool IsMarkIDFree(uint32_t markID) const { return m_freeMarkIDs.count(markID) != 0; }

 private:
  std::map<uint32_t, std::unique_ptr<CGuildMarkImage>> m_images;
  std::map<uint32_t, uint32_t> m_guildMarks;
  CListBound m_guildBound{"Guilds with a mark", guild_mark::kMaxMarkID + 1};
  std::set<uint32_t> m_freeMarkIDs;
  std::string m_pathPrefix;
};

// The game reads from disk, beside its packs, exactly the folders the mark downloads write into: the
// folder of the mark images and the guild symbol folder. Called at start-up and whenever either moves.
void ShareGuildMarkFolders();
