// Arbitrary bytes as an archive: opening and reading every entry must never read outside the image,
// crash or leak. The first byte chooses how the rest is used:
//  - any byte but 0: the whole input is the archive image as it lies on disk;
//  - 0: the rest is split into a region of entry bodies (length in the next two bytes) and an index
//          plaintext, which is sealed with a valid header and tag, so that the index records themselves
//          reach the parser.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/KeySettings.h"
#include "resource/PackCrypto.h"
#include "resource/QuorvanPack.h"

namespace {

const unsigned char* MasterKey() {
  static unsigned char key[32];
  static const bool built = [] {
    auto& s = CKeySettings::Instance();
    s.Set(kPackKeyTable1Setting, "0f1e2d3c4b5a69788796a5b4c3d2e1f00112233445566778899aabbccddeeff0");
    s.Set(kPackKeyTable2Setting, "a1b2c3d4e5f60718293a4b5c6d7e8f90f0e1d2c3b4a5968778695a4b3c2d1e0f");
    s.Set(kPackKeyMixSetting, "0705030b0213290d");
    s.Set(kPackInfoLabelSetting, "test pack label");
    s.Set(kPackIndexSuffixSetting, "tindex");
    return BuildPackMasterKey(key);
  }();
  if (!built) std::abort();
  return key;
}

void Put(std::vector<uint8_t>& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A header and a sealed index around the given body region and index plaintext.
std::vector<uint8_t> SealedImage(const uint8_t* bodies, size_t bodySize, const uint8_t* plain, size_t plainSize) {
  uint32_t count = 0;
  if (plainSize >= 12) std::memcpy(&count, plain + 8, 4);
  std::vector<uint8_t> image(kPackMagic, kPackMagic + 8);
  Put(image, 1, 2);
  Put(image, 88, 2);
  Put(image, 0, 4);
  Put(image, count, 4);
  Put(image, 0, 4);
  Put(image, 88 + bodySize, 8);
  Put(image, plainSize + 16, 8);
  image.resize(88, 0);  // salt, nonce field and the reserved bytes all zero
  image.insert(image.end(), bodies, bodies + bodySize);
  unsigned char key[32];
  std::string suffix;
  if (!DerivePackArchiveKey(MasterKey(), image.data() + 40, key) || !GetPackIndexSuffix(suffix)) std::abort();
  const size_t at = image.size();
  image.resize(at + plainSize + 16);
  if (!AesGcmEncryptSeal(plain, plainSize, image.data() + 40, key, image.data() + 56, suffix.data(), suffix.size(),
                         image.data() + at))
    std::abort();
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const unsigned char* key = MasterKey();
  std::shared_ptr<std::vector<uint8_t>> image;
  if (size >= 3 && data[0] == 0) {
    size_t bodySize = std::min<size_t>(data[1] | (data[2] << 8), size - 3);
    image = std::make_shared<std::vector<uint8_t>>(SealedImage(data + 3, bodySize, data + 3 + bodySize, size - 3 - bodySize));
  } else {
    image = std::make_shared<std::vector<uint8_t>>(data, data + size);
  }
  // Reads outside the image mean the range rules failed.
  PackReadFunction reader = [image](uint64_t offset, void* buffer, uint64_t count) {
    if (offset > image->size() || count > image->size() - offset) std::abort();
    if (count) std::memcpy(buffer, image->data() + offset, count);
    return true;
  };
  CQuorvanPack pack;
  if (!pack.ReadHeaderAndIndex(image->size(), reader, key)) return 0;
  for (const SPackEntry& e : pack.GetEntries()) {
    SPackEntryData out;
    if (pack.ReadEntry(e.name, out)) std::free(out.data);
  }
  return 0;
}
