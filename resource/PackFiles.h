#pragma once
// Reading game files by path without touching the pack manager directly: whole files into a block,
// existence tests, and files of keys with their tokens. The group/list loader's file reading and its
// process-wide cache (CTextFileLoader::LoadFile, OpenCached, EnableCache, DestroyCache) live here too.
#include <map>
#include <string>
#include <vector>

#include "core/MappedFileBlock.h"

// Releases whatever the block held, then reads the file through the pack manager.
bool ReadFileThroughPacks(CMappedFileBlock* block, const char* path);
bool IsFileInPacksOrDisk(const char* path);

// Lines "key token token..." and blocks "start key" ... "end" whose lines' tokens all belong to the key.
// Keys are lower-cased; the first occurrence of a key wins. False only when the file is missing.
bool ReadKeyedTokenFile(const char* path, std::map<std::string, std::vector<std::string>>& out);
// Lines of exactly two tokens, both lower-cased; a later line overwrites an earlier one. False for a
// missing file or at the first line with another token count (pairs read so far stay).
bool ReadKeyValueFile(const char* path, std::map<std::string, std::string>& out);
