// Group/list text from data files: the parse and every navigation and reader call on what it produced.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/GroupTextParser.h"

namespace {

void Walk(CTextFileLoader& loader, int depth) {
  int32_t i = 0;
  uint32_t u = 0;
  float v[4];
  std::string s;
  for (const char* key : {"scripttype", "a", "list", "0", "1"}) {
    loader.ReadTokenInt(key, i);
    loader.ReadTokenUInt(key, u);
    loader.ReadTokenFloat(key, v[0]);
    loader.ReadTokenString(key, s);
    loader.ReadTokenVec4(key, v);
  }
  if (depth > 64) return;
  for (uint32_t c = 0; c < loader.CountChildren(); ++c) {
    if (!loader.EnterChild(c)) continue;
    loader.GetNodeName(s);
    Walk(loader, depth + 1);
    loader.LeaveToParent();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  {
    CTextFileLoader loader;
    loader.LoadFromText("fuzz", reinterpret_cast<const char*>(data), static_cast<int32_t>(size));
    Walk(loader, 0);
  }
  // The pooled group nodes otherwise live until shutdown.
  CTextFileLoader::DestroyNodePool();
  return 0;
}
