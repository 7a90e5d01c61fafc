// The archive reader against archives made by the writer, and against hand-corrupted copies of them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <thread>

#include "core/KeySettings.h"
#include "resource/PackCrypto.h"
#include "resource/PackWriter.h"
#include "resource/QuorvanPack.h"
#include "resource/tests/PackTestSupport.h"

using namespace packtest;

namespace {

PackReadFunction ImageReader(std::vector<unsigned char> image) {
  // The image is held through a shared pointer, so copies of the returned function share one
  // buffer, and it lives as long as the last of them.
  auto bytes = std::make_shared<std::vector<unsigned char>>(std::move(image));
  return [bytes](uint64_t offset, void* buffer, uint64_t size) {
    // The offset is checked first so that the subtraction cannot wrap. Adding offset and size
    // instead could overflow for a huge size and let a bad range through.
    if (offset > bytes->size() || size > bytes->size() - offset) return false;
    std::memcpy(buffer, bytes->data() + offset, size);
    return true;
  };
}

bool OpenImage(CQuorvanPack& pack, const std::vector<unsigned char>& image) {
  // Fetching the key also puts the test settings back, so this helper is of no use to a test that
  // runs with changed settings.
  auto key = TestMasterKey();
  return pack.ReadHeaderAndIndex(image.size(), ImageReader(image), key.data());
}

// Owns the buffer that ReadEntry hands out and releases it with free, so the buffer has to come
// from malloc. Do not copy an object that holds data: both copies would free it.
struct SOwnedData {
  SPackEntryData d;
  ~SOwnedData() { std::free(d.data); }
  std::vector<unsigned char> Bytes() const { return {d.data, d.data + d.size}; }
};

// Three entries: a stored text, an LZ4-packed block and an empty file.
CQuorvanPackWriter SmallWriter() {
  // The tests address these entries by position, 0 to 2, in the order they are added here, so a
  // new entry belongs at the end and changes the expected counts.
  CQuorvanPackWriter w;
  EXPECT_TRUE(w.AddBytes("locale/de/item_list.txt", Bytes("101\tsword\n102\tshield\n"), EPackCompression::Store));
  EXPECT_TRUE(w.AddBytes("D:\\Data\\Monster\\Wolf.GR2", Compressible(5000, 3), EPackCompression::Lz4));
  EXPECT_TRUE(w.AddBytes("empty.txt", {}, EPackCompression::Store));
  return w;
}

class QuorvanPackTest : public ::testing::Test {
 protected:
  // The keys have to be in place before the archive is sealed. Each test gets its own image and
  // may change it freely.
  void SetUp() override { SetTestPackKeys(); image = BuildArchive(SmallWriter()); }
  std::vector<unsigned char> image;
};

TEST_F(QuorvanPackTest, ReadsBackStoredPackedAndEmptyEntries) {
  CQuorvanPack pack;
  ASSERT_TRUE(OpenImage(pack, image));
  ASSERT_EQ(pack.GetEntries().size(), 3u);
  EXPECT_EQ(pack.GetEntries()[1].name, "data/monster/wolf.gr2");  // stored under its normalised path
  EXPECT_EQ(pack.GetEntries()[1].flags, kPackFlagLz4);
  // The stored size covers the packed data together with its size prefix and tag, and is still
  // below the 5000 unpacked bytes.
  EXPECT_LT(pack.GetEntries()[1].storedSize, 5000u);

  const std::map<std::string, std::vector<unsigned char>> expected = {
      {"locale/de/item_list.txt", Bytes("101\tsword\n102\tshield\n")},
      {"data/monster/wolf.gr2", Compressible(5000, 3)},
      {"empty.txt", {}},
  };
  for (const auto& [name, bytes] : expected) {
    SOwnedData out;
    ASSERT_TRUE(pack.ReadEntry(name, out.d)) << name;
    EXPECT_EQ(out.Bytes(), bytes) << name;
    EXPECT_EQ(out.d.size, bytes.size());
  }
  // The writer normalises names but the lookup does not, so a caller has to pass the normalised
  // form.
  EXPECT_FALSE(pack.FindEntry("D:\\Data\\Monster\\Wolf.GR2"));  // names are used exactly as stored
  SOwnedData missing;
  EXPECT_FALSE(pack.ReadEntry("nothing.txt", missing.d));

  SPackTimingCounters c;
  pack.GetTimingCounters(c);
  // Three successful reads are counted; the lookup of "nothing.txt" adds none. Only one of the
  // three entries is packed, hence the single decompression below.
  EXPECT_EQ(c.values[0], 3u);  // reads
  EXPECT_EQ(c.values[3], 3u);  // decryptions
  EXPECT_EQ(c.values[6], 1u);  // decompressions
  EXPECT_EQ(c.values[9], 3u);  // digests
}

TEST_F(QuorvanPackTest, ReadEntryReplacesTheBufferTheRecordHeld) {
  CQuorvanPack pack;
  ASSERT_TRUE(OpenImage(pack, image));
  SOwnedData out;
  // Allocated with malloc because ReadEntry releases what the record holds before it fills it
  // again.
  out.d.data = static_cast<unsigned char*>(std::malloc(64));
  out.d.size = 64;
  ASSERT_TRUE(pack.ReadEntry("empty.txt", out.d));  // the old buffer is freed (checked under ASan)
  // An empty entry is a successful read with a null buffer, so callers must go by the return value
  // and not by the pointer.
  EXPECT_EQ(out.d.data, nullptr);
  EXPECT_EQ(out.d.size, 0u);
}

TEST_F(QuorvanPackTest, OpenRefusesASecondOpenAndAllowsARetryAfterFailure) {
  CQuorvanPack pack;
  auto broken = image;
  broken[0] = 'X';
  EXPECT_FALSE(OpenImage(pack, broken));
  // A failed open leaves the object ready for another try, while a successful one makes further
  // opens fail, even with the same image.
  EXPECT_TRUE(OpenImage(pack, image));
  EXPECT_FALSE(OpenImage(pack, image));
  auto key = TestMasterKey();
  CQuorvanPack other;
  // An empty read function and a null key are refused by the open itself, before either could be
  // used.
  EXPECT_FALSE(other.ReadHeaderAndIndex(image.size(), PackReadFunction(), key.data()));
  EXPECT_FALSE(other.ReadHeaderAndIndex(image.size(), ImageReader(image), nullptr));
}

TEST_F(QuorvanPackTest, OpensAFileOnDiskAndRefusesAMissingOne) {
  CTempDir dir;
  WriteFile(dir.Path() / "a.qvp", image);
  auto key = TestMasterKey();
  CQuorvanPack pack;
  ASSERT_TRUE(pack.Open((dir.Path() / "a.qvp").c_str(), key.data()));
  EXPECT_EQ(pack.GetFileSize(), image.size());
  SOwnedData out;
  ASSERT_TRUE(pack.ReadEntry("data/monster/wolf.gr2", out.d));
  EXPECT_EQ(out.Bytes(), Compressible(5000, 3));
  CQuorvanPack none;
  EXPECT_FALSE(none.Open((dir.Path() / "missing.qvp").c_str(), key.data()));
}

TEST_F(QuorvanPackTest, ArchiveMadeWithOtherKeysIsRefused) {
  struct SCase {
    const char* setting;
    const char* value;
  };
  // Each value differs from the test setting in a single character and keeps its length, so it is
  // still well formed and gives a key or label that merely does not match.
  const SCase cases[] = {
      {kPackKeyTable1Setting, "1f1e2d3c4b5a69788796a5b4c3d2e1f00112233445566778899aabbccddeeff0"},
      {kPackKeyMixSetting, "0705030b0213290e"},
      {kPackInfoLabelSetting, "test pack lab3l"},
      {kPackIndexSuffixSetting, "tindey"},
  };
  for (const SCase& c : cases) {
    {
      CQuorvanPack pack;
      // Without this reset the change made by the previous case would still be in force, and the
      // case would no longer test one setting alone.
      TestMasterKey();  // resets the settings to the test values
      CKeySettings::Instance().Set(c.setting, c.value);
      std::array<unsigned char, 32> other{};
      ASSERT_TRUE(BuildPackMasterKey(other.data()));
      // Calls the pack directly because OpenImage would restore the test settings first. The label
      // and the suffix are also needed while the index is being opened, so the changed values must
      // still be set at this point.
      EXPECT_FALSE(pack.ReadHeaderAndIndex(image.size(), ImageReader(image), other.data())) << c.setting;
    }
  }
  // The settings outlive this test, so they are put back for the tests that run after it.
  SetTestPackKeys();
}

// Corruptions of the header and of the stored index bytes: each one makes the open fail.
TEST_F(QuorvanPackTest, OpenRefusesCorruptHeaderAndIndexBytes) {
  struct SCase {
    const char* what;
    std::function<void(std::vector<unsigned char>&)> corrupt;
  };
  // Taken from the intact image, since a case may overwrite the field that holds it.
  const uint64_t indexOffset = GetU64(image.data() + 24);
  // The cases follow the 88-byte header: magic, version at 8, header size at 10, file count at 16,
  // index offset at 24 and size at 32, salt at 40, index nonce at 56, with reserved bytes that
  // must be zero. An index takes at least 28 bytes, a 12-byte head and a 16-byte tag, so 27 is one
  // too few. Byte 67 is the last nonce byte that the cipher uses.
  const SCase cases[] = {
      {"shorter than a header", [](auto& a) { a.resize(87); }},
      {"truncated index", [](auto& a) { a.pop_back(); }},
      {"wrong magic", [](auto& a) { a[7] = '2'; }},
      {"wrong version", [](auto& a) { a[8] = 2; }},
      {"wrong header size", [](auto& a) { a[10] = 89; }},
      {"reserved word at 12", [](auto& a) { a[12] = 1; }},
      {"reserved word at 20", [](auto& a) { a[23] = 1; }},
      {"trailing reserved bytes", [](auto& a) { a[87] = 1; }},
      {"index offset inside the header", [](auto& a) { PutU64(&a[24], 80); }},
      {"index size below 28", [](auto& a) { PutU64(&a[32], 27); }},
      {"index size past the end", [](auto& a) { PutU64(&a[32], GetU64(&a[32]) + 1); }},
      {"index offset past the end", [](auto& a) { PutU64(&a[24], a.size()); }},
      {"header file count differs", [](auto& a) { a[16] += 1; }},
      {"salt byte flipped", [](auto& a) { a[40] ^= 1; }},
      {"index nonce byte flipped", [](auto& a) { a[67] ^= 0x80; }},
      {"stored index byte flipped", [=](auto& a) { a[indexOffset + 3] ^= 1; }},
      {"index tag byte flipped", [](auto& a) { a.back() ^= 1; }},
  };
  for (const SCase& c : cases) {
    auto broken = image;
    c.corrupt(broken);
    CQuorvanPack pack;
    EXPECT_FALSE(OpenImage(pack, broken)) << c.what;
    // A failed open must not leave entries that were parsed before the fault was found.
    EXPECT_TRUE(pack.GetEntries().empty()) << c.what;
  }
  // The unread half of the index nonce field is not part of the cipher's input.
  auto unread = image;
  // The cipher takes a 12-byte nonce, bytes 56 to 67, so byte 68 is the first one of the field
  // that has no effect.
  unread[56 + 12] ^= 1;
  CQuorvanPack pack;
  EXPECT_TRUE(OpenImage(pack, unread));
}

// Index plaintexts with a valid tag but broken contents.
TEST_F(QuorvanPackTest, OpenRefusesMalformedIndexContents) {
  struct SCase {
    const char* what;
    std::function<void(std::vector<unsigned char>&, uint32_t&)> edit;
  };
  const auto rec = [](const std::vector<unsigned char>& p, uint32_t i) { return RecordOffset(p, i); };
  // The index is sealed again after each edit, so decryption succeeds and the parser's own checks
  // have to refuse the contents. Positions within a record: name length at 0, flags at 2, body
  // offset at 4, stored size at 12, unpacked size at 20, name at 84.
  const SCase cases[] = {
      {"index magic", [](auto& p, auto&) { p[3] = 'Y'; }},
      {"index version", [](auto& p, auto&) { p[4] = 2; }},
      {"index reserved", [](auto& p, auto&) { p[6] = 1; }},
      {"count above the header's", [](auto& p, auto&) { p[8] += 1; }},
      {"count above what the plaintext can hold",
       [](auto& p, uint32_t& header) {
         // The header is changed along with the index so that the two counts agree. What remains
         // to catch it is the size: 1000 records need at least 84000 bytes, far more than this
         // plaintext has.
         header = 1000;
         std::memcpy(&p[8], &header, 4);
       }},
      {"byte after the last record", [](auto& p, auto&) { p.push_back(0); }},
      {"record cut short", [](auto& p, auto&) { p.pop_back(); }},
      {"empty name", [=](auto& p, auto&) { p[rec(p, 2)] = 0; }},
      {"name longer than its record", [=](auto& p, auto&) { p[rec(p, 2)] += 1; }},
      {"unknown flag bit", [=](auto& p, auto&) { p[rec(p, 0) + 2] |= 2; }},
      {"stored size below a tag", [=](auto& p, auto&) { PutU64(&p[rec(p, 2) + 12], 15); }},
      {"body overlapping the header", [=](auto& p, auto&) { PutU64(&p[rec(p, 0) + 4], 87); }},
      {"body starting past the index", [=](auto& p, auto&) { PutU64(&p[rec(p, 1) + 4], 1u << 30); }},
      {"body running into the index",
       [=](auto& p, auto&) { PutU64(&p[rec(p, 2) + 12], GetU64(&p[rec(p, 2) + 12]) + 1); }},
      {"huge stored size wrapping the end",
       [=](auto& p, auto&) { PutU64(&p[rec(p, 2) + 12], ~uint64_t(0) - 50); }},
      {"unpacked size above 32 bits", [=](auto& p, auto&) { PutU64(&p[rec(p, 0) + 20], 1ull << 32); }},
      {"duplicate name",
       [=](auto& p, auto&) {
         // "empty.txt" becomes a second "locale/de/item_list.txt" by pointing its name at the same text.
         size_t last = rec(p, 2);
         // One length byte is enough here, as the name has 23 characters.
         std::string first(reinterpret_cast<const char*>(&p[rec(p, 0) + 84]), p[rec(p, 0)]);
         // Keeps the 84 fixed bytes of the last record and replaces its name. The high length byte
         // is already zero, because the old name had 9 characters.
         p.resize(last + 84);
         p[last] = static_cast<unsigned char>(first.size());
         p.insert(p.end(), first.begin(), first.end());
       }},
  };
  for (const SCase& c : cases) {
    auto broken = image;
    ResealIndex(broken, c.edit);
    CQuorvanPack pack;
    EXPECT_FALSE(OpenImage(pack, broken)) << c.what;
  }
  // The control: a reseal that changes nothing opens, and a body ending exactly at the index is accepted.
  auto same = image;
  // Shows that resealing by itself does no harm, so the refusals above come from the edits.
  ResealIndex(same, [](auto&, auto&) {});
  CQuorvanPack pack;
  EXPECT_TRUE(OpenImage(pack, same));
  const uint64_t lastEnd = GetU64(image.data() + 24);
  CQuorvanPack edge;
  auto atEdge = image;
  ResealIndex(atEdge, [&](auto& p, auto&) {
    size_t r = RecordOffset(p, 2);
    // The last body ends exactly where the index begins, which makes the case above that adds one
    // byte to its stored size a test of the exact boundary.
    EXPECT_EQ(GetU64(&p[r + 4]) + GetU64(&p[r + 12]), lastEnd);
  });
  EXPECT_TRUE(OpenImage(edge, atEdge));
}

// Corruptions that leave the index intact: the open works, the read of the damaged entry fails.
TEST_F(QuorvanPackTest, ReadRefusesDamagedEntries) {
  struct SCase {
    const char* what;
    const char* name;
    std::function<void(std::vector<unsigned char>&)> corrupt;
  };
  // Makes a corruption that changes one field of an index record and seals the index again, so the
  // archive still opens and the mismatch shows only when the entry is read.
  auto recordField = [](uint32_t position, size_t field, std::function<void(unsigned char*)> change) {
    return [=](std::vector<unsigned char>& a) {
      ResealIndex(a, [&](auto& p, auto&) { change(&p[RecordOffset(p, position) + field]); });
    };
  };
  // Makes a corruption of the stored body without resealing it. It flips either the first byte or
  // the last one, which belongs to the tag; for an empty body the tag is all there is.
  auto bodyByte = [](uint32_t position, bool tag) {
    return [=](std::vector<unsigned char>& a) {
      std::vector<unsigned char> index;
      ResealIndex(a, [&](auto& p, auto&) { index = p; });
      size_t r = RecordOffset(index, position);
      uint64_t off = GetU64(&index[r + 4]), size = GetU64(&index[r + 12]);
      a[tag ? off + size - 1 : off] ^= 0x10;
    };
  };
  // Together the cases reach the successive checks of a read: the tag, the sizes, the unpacking
  // and the digest. Raising the unpacked size of the first entry, for example, makes the index say
  // 22 while the body decrypts to 21 bytes.
  const SCase cases[] = {
      {"body byte flipped", "locale/de/item_list.txt", bodyByte(0, false)},
      {"body tag flipped", "data/monster/wolf.gr2", bodyByte(1, true)},
      {"tag of an empty body flipped", "empty.txt", bodyByte(2, true)},
      {"digest differs", "locale/de/item_list.txt", recordField(0, 52, [](unsigned char* d) { d[31] ^= 1; })},
      {"body nonce differs", "data/monster/wolf.gr2", recordField(1, 28, [](unsigned char* n) { n[0] ^= 1; })},
      {"stored size differs from the plaintext", "locale/de/item_list.txt",
       recordField(0, 20, [](unsigned char* u) { u[0] += 1; })},
      {"packed size prefix differs", "data/monster/wolf.gr2",
       recordField(1, 20, [](unsigned char* u) { u[0] += 1; })},
      {"empty body marked as packed", "empty.txt", recordField(2, 2, [](unsigned char* f) { f[0] = 1; })},
      {"another entry's body under this name", "empty.txt",
       [](std::vector<unsigned char>& a) {
         // Everything but the name length is copied, 84 - 2 = 82 bytes, so the record points at a
         // valid body with its own nonce and digest. The read still fails because the body was
         // sealed under the other entry's name.
         ResealIndex(a, [](auto& p, auto&) {
           size_t from = RecordOffset(p, 0), to = RecordOffset(p, 2);
           std::memcpy(&p[to + 2], &p[from + 2], 82);  // flags, offset, sizes, nonce and digest
         });
       }},
      {"packed data shorter than declared", "data/monster/wolf.gr2",
       [](std::vector<unsigned char>& a) {
         // The prefix and the index are both raised from 5000 to 5001, so they agree with each
         // other. The fault then appears only when unpacking yields fewer bytes than declared.
         ResealBody(a, 1, [](auto& plain) { plain[0] += 1; });  // prefix now one above the real size
         ResealIndex(a, [](auto& p, auto&) { p[RecordOffset(p, 1) + 20] += 1; });
       }},
      {"packed size prefix of 0", "data/monster/wolf.gr2",
       [](std::vector<unsigned char>& a) {
         // The body is sealed again and passes the tag check, but its prefix no longer matches the
         // 5000 in the index.
         ResealBody(a, 1, [](auto& plain) { std::memset(plain.data(), 0, 4); });
       }},
  };
  for (const SCase& c : cases) {
    auto broken = image;
    c.corrupt(broken);
    CQuorvanPack pack;
    // The open has to succeed, otherwise the failed read below would prove nothing about the
    // entry.
    ASSERT_TRUE(OpenImage(pack, broken)) << c.what;
    SOwnedData out;
    EXPECT_FALSE(pack.ReadEntry(c.name, out.d)) << c.what;
    // Nothing decrypted or partly unpacked may reach the caller when a check fails.
    EXPECT_EQ(out.d.data, nullptr) << c.what;
  }
}

TEST_F(QuorvanPackTest, ReaderFailureAndShortFileFailTheRead) {
  auto key = TestMasterKey();
  // The index reads fine, then the stream fails: the entry read reports false.
  auto failing = std::make_shared<bool>(false);
  auto bytes = std::make_shared<std::vector<unsigned char>>(image);
  CQuorvanPack pack;
  // This reader makes no range check of its own; it relies on the pack asking only for ranges
  // inside the given file size.
  ASSERT_TRUE(pack.ReadHeaderAndIndex(image.size(),
                                      [=](uint64_t off, void* buf, uint64_t size) {
                                        if (*failing) return false;
                                        std::memcpy(buf, bytes->data() + off, size);
                                        return true;
                                      },
                                      key.data()));
  *failing = true;
  SOwnedData out;
  EXPECT_FALSE(pack.ReadEntry("locale/de/item_list.txt", out.d));
  std::vector<unsigned char> range;
  EXPECT_TRUE(pack.ReadRange(image.size(), 0, range));  // size 0 never calls the reader
  EXPECT_FALSE(pack.ReadRange(image.size(), 1, range));
  // The end of the file is a valid start for an empty range, but one byte beyond it is not, even
  // when nothing is to be read.
  EXPECT_FALSE(pack.ReadRange(image.size() + 1, 0, range));
}

TEST(PackFieldReaders, FailWithoutMovingWhenTooFewBytesRemain) {
  const unsigned char bytes[9] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
  const unsigned char* cur = bytes;
  uint64_t v64 = 0;
  uint32_t v32 = 0;
  uint16_t v16 = 0;
  // Takes eight of the nine bytes as a little-endian number and moves the cursor on.
  ASSERT_TRUE(CQuorvanPack::ReadFieldU64(cur, bytes + 9, v64));
  EXPECT_EQ(v64, 0x0807060504030201ull);
  EXPECT_FALSE(CQuorvanPack::ReadFieldU16(cur, bytes + 9, v16));
  EXPECT_FALSE(CQuorvanPack::ReadFieldU32(cur, bytes + 9, v32));
  // One byte is left, too few for either read. The cursor has to stay where it was, so that the
  // single byte can still be read below.
  EXPECT_EQ(cur, bytes + 8);
  unsigned char last = 0;
  ASSERT_TRUE(CQuorvanPack::ReadFieldBytes(cur, bytes + 9, &last, 1));
  EXPECT_EQ(last, 0x09);
}

TEST(PackKeys, MissingOrMalformedSettingsGiveNoKey) {
  const char* names[] = {kPackKeyTable1Setting, kPackKeyTable2Setting, kPackKeyMixSetting};
  for (const char* name : names) {
    SetTestPackKeys();
    // Two bytes of valid hex, so it is the length that is refused and not the digits.
    CKeySettings::Instance().Set(name, "0011");  // wrong length
    unsigned char key[32];
    // The filler makes it visible that a failed build clears the output and does not leave it
    // untouched.
    std::memset(key, 0xAA, sizeof(key));
    EXPECT_FALSE(BuildPackMasterKey(key)) << name;
    EXPECT_EQ(key[0], 0) << name;
  }
  SetTestPackKeys();
  // The label takes part in deriving the archive key, so a bad one is tested on that step and not
  // on building the master key.
  CKeySettings::Instance().Set(kPackInfoLabelSetting, "short");
  auto master = std::array<unsigned char, 32>{};
  unsigned char salt[16] = {}, out[32];
  EXPECT_FALSE(DerivePackArchiveKey(master.data(), salt, out));
  SetTestPackKeys();
}

// A body decrypted where it lies gives the bytes sealed, across the cipher's 16-byte blocks; a body or
// tag changed by one bit is refused.
TEST(PackCipher, DecryptingInPlaceGivesTheSealedBytesAndRefusesChanges) {
  const unsigned char key[32] = {1, 2, 3}, salt[16] = {4, 5}, nonce[12] = {6};
  const std::string suffix = "sound/hit.wav";
  // The sizes lie on both sides of one 16-byte block, and 4101 is 256 blocks plus 5 bytes, a long
  // body with an incomplete last block.
  for (size_t size : {size_t(0), size_t(1), size_t(15), size_t(16), size_t(17), size_t(4101)}) {
    std::vector<unsigned char> plain(size);
    for (size_t i = 0; i < size; ++i) plain[i] = static_cast<unsigned char>(i * 31 + 7);
    std::vector<unsigned char> sealed(size + kPackTagSize);
    ASSERT_TRUE(AesGcmEncryptSeal(plain.data(), size, salt, key, nonce, suffix.data(), suffix.size(),
                                  sealed.data()));
    // Flips the first byte, the middle one and the last byte of the tag; the largest size_t value
    // stands for no change. With an empty body all three positions fall within the tag.
    for (size_t flipped : {size_t(0), size / 2, size + kPackTagSize - 1, size_t(-1)}) {
      std::vector<unsigned char> body = sealed;
      const bool changed = flipped != size_t(-1) && flipped < body.size();
      if (changed) body[flipped] ^= 0x20;
      // Starts at a value that no case expects, so the checks below show that the call sets it on
      // success and on failure alike.
      size_t plainSize = 99;
      const bool inPlace = AesGcmDecryptVerifyInPlace(body.data(), body.size(), salt, key, nonce, suffix.data(),
                                                      suffix.size(), plainSize);
      EXPECT_EQ(inPlace, !changed) << size << " flipped " << flipped;
      if (!changed) {
        ASSERT_EQ(plainSize, size);
        // The plaintext takes the place of the ciphertext at the front of the buffer; the tag's 16
        // bytes behind it are not part of the result.
        EXPECT_EQ(std::vector<unsigned char>(body.begin(), body.begin() + long(size)), plain) << size;
      } else {
        EXPECT_EQ(plainSize, 0u);
      }
    }
  }
  size_t plainSize = 99;
  // One byte less than a tag cannot be a sealed body, not even an empty one.
  unsigned char tooShort[kPackTagSize - 1] = {};
  EXPECT_FALSE(AesGcmDecryptVerifyInPlace(tooShort, sizeof(tooShort), salt, key, nonce, nullptr, 0, plainSize));
  EXPECT_EQ(plainSize, 0u);
}

// Several threads read every entry of one archive at once; each must see the same bytes.
TEST(QuorvanPackThreads, ParallelReadsGiveIdenticalDigests) {
  SetTestPackKeys();
  CQuorvanPackWriter w;
  for (unsigned i = 0; i < 40; ++i) {
    // Odd files repeat text and are packed, even ones are random and stored, so half of the 40
    // entries go through decompression. The sizes differ from file to file, which would make a
    // mix-up between threads show.
    auto bytes = (i % 2) ? Compressible(1000 + i * 977, i) : Random(500 + i * 731, i);
    ASSERT_TRUE(w.AddBytes("file" + std::to_string(i) + ".bin", bytes,
                           (i % 2) ? EPackCompression::Lz4 : EPackCompression::Store));
  }
  CTempDir dir;
  WriteFile(dir.Path() / "t.qvp", BuildArchive(w));
  auto key = TestMasterKey();
  CQuorvanPack pack;
  ASSERT_TRUE(pack.Open((dir.Path() / "t.qvp").c_str(), key.data()));

  auto digestAll = [&](std::vector<std::array<unsigned char, 32>>& out) {
    out.clear();
    for (const SPackEntry& e : pack.GetEntries()) {
      SOwnedData data;
      std::array<unsigned char, 32> d{};
      // A failed read leaves the digest all zero, so it shows up as a difference in the comparison
      // and needs no assertion inside a thread.
      if (pack.ReadEntry(e.name, data.d)) PackSha256(data.d.data, data.d.size, d.data());
      out.push_back(d);
    }
  };
  std::vector<std::array<unsigned char, 32>> reference;
  digestAll(reference);
  // The digest in the index is the SHA-256 of the unpacked contents. The address difference gives
  // the entry's position, which is also its position in the reference list.
  for (const SPackEntry& e : pack.GetEntries()) EXPECT_TRUE(std::equal(e.digest.begin(), e.digest.end(),
                                                                      reference[&e - &pack.GetEntries()[0]].begin()));

  constexpr int kThreads = 8, kRounds = 5;
  // All slots exist before the threads start, and each round writes to its own, so no lock is
  // needed: thread 3 in round 2 fills slot 3 * 5 + 2 = 17.
  std::vector<std::vector<std::array<unsigned char, 32>>> results(kThreads * kRounds);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) digestAll(results[t * kRounds + r]);
    });
  // The results and the counters are read only after every thread has ended.
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_EQ(r, reference);

  SPackTimingCounters c;
  pack.GetTimingCounters(c);
  // One reference pass and 8 * 5 parallel passes over 40 entries make 40 * 41 = 1640 reads, and 20
  // * 41 = 820 decompressions for the packed half. A lost update in the counters would leave them
  // short.
  const uint64_t reads = 40ull * (1 + kThreads * kRounds);
  EXPECT_EQ(c.values[0], reads);
  EXPECT_EQ(c.values[9], reads);
  EXPECT_EQ(c.values[6], 20ull * (1 + kThreads * kRounds));
  EXPECT_LE(c.values[2], c.values[1]);  // a maximum never exceeds its total
}

TEST_F(QuorvanPackTest, AnArchiveWrittenIntoTheFolderItPacksLeavesItselfOut) {
  CTempDir dir;
  const std::filesystem::path folder = dir.Path() / "data";
  WriteFile(folder / "a.txt", Bytes("first"));
  WriteFile(folder / "sub" / "b.txt", Bytes("second"));
  const std::string output = (folder / "out.qvp").string();
  auto key = TestMasterKey();
  // The second run finds the first run's archive in the folder.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    CQuorvanPackWriter writer;
    std::string error;
    // AddFolder is not told where the archive will go; the output path is first given to
    // WriteFile.
    ASSERT_TRUE(writer.AddFolder(folder.string(), EPackCompression::Auto, &error)) << error;
    ASSERT_TRUE(writer.WriteFile(output, key.data(), &error)) << error;
    // The pack is destroyed at the end of each round, before the next run writes to the same path.
    CQuorvanPack pack;
    ASSERT_TRUE(pack.Open(output.c_str(), key.data()));
    std::vector<std::string> names;
    for (const SPackEntry& entry : pack.GetEntries()) names.push_back(entry.name);
    // Names are relative to the packed folder and use forward slashes. The same two names are
    // expected in both runs, so the older archive must not turn up as an entry.
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "sub/b.txt"}));
    SOwnedData out;
    ASSERT_TRUE(pack.ReadEntry("sub/b.txt", out.d));
    EXPECT_EQ(out.Bytes(), Bytes("second"));
  }
}

}  // namespace
