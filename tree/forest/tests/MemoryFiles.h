#pragma once
// A pack manager file source that serves only the given map of normalised path to bytes.
#include <map>
#include <string>

#include "core/MappedFileBlock.h"
#include "resource/TivorPackManager.h"

inline PackFileProvider MemoryFiles(const std::map<std::string, std::string>& files) {
  return [&files](const std::string& path, CMappedFileBlock* block) {
    auto it = files.find(path);
    if (it == files.end()) return false;
    if (block) block->AttachMemory(static_cast<uint32_t>(it->second.size()), it->second.data());
    return true;
  };
}
