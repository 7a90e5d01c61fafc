// Arbitrary bytes as an archive image: opening and reading every entry must never read outside the
// image, crash or leak.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/KeySettings.h"
#include "resource/PackCrypto.h"
#include "resource/QuorvanPack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool keysSet = [] {
    auto& s = CKeySettings::Instance();
    s.Set(kPackKeyTable1Setting, "0f1e2d3c4b5a69788796a5b4c3d2e1f00112233445566778899aabbccddeeff0");
    s.Set(kPackKeyTable2Setting, "a1b2c3d4e5f60718293a4b5c6d7e8f90f0e1d2c3b4a5968778695a4b3c2d1e0f");
    s.Set(kPackKeyMixSetting, "0705030b0213290d");
    s.Set(kPackInfoLabelSetting, "test pack label");
    s.Set(kPackIndexSuffixSetting, "tindex");
    return true;
  }();
  (void)keysSet;
  static unsigned char key[32];
  static const bool keyBuilt = BuildPackMasterKey(key);
  if (!keyBuilt) std::abort();

  // An exact-size copy, so that a read past the end shows up under the address sanitizer.
  auto image = std::make_shared<std::vector<uint8_t>>(data, data + size);
  PackReadFunction reader = [image](uint64_t offset, void* buffer, uint64_t count) {
    if (offset > image->size() || count > image->size() - offset) std::abort();  // the range rules failed
    std::memcpy(buffer, image->data() + offset, count);
    return true;
  };
  CQuorvanPack pack;
  if (!pack.ReadHeaderAndIndex(size, reader, key)) return 0;
  for (const SPackEntry& e : pack.GetEntries()) {
    SPackEntryData out;
    if (pack.ReadEntry(e.name, out)) std::free(out.data);
  }
  return 0;
}
