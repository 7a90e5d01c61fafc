// The guild mark store: ids and places, image files, and blocks as the mark server sends them.
#include <gtest/gtest.h>
#include <lzo/lzo1x.h>
#include <stb_image.h>
#include <stb_image_write.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "UserInterface/GuildMarkManager.h"
#include "UserInterface/Locale.h"
#include "core/Crc32.h"
#include "core/Lzo.h"

using namespace guild_mark;

namespace {

// Runs each test in a fresh working folder, where the store keeps its "mark" folder.
class GuildMarkTest : public ::testing::Test {
 protected:
  // The store names its files relative to the working folder, so the change has to come before a
  // test body builds a manager. The old folder is noted first, because TearDown needs it to find
  // the way back.
  void SetUp() override {
    char pattern[] = "/tmp/guildmark_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_folder = pattern;
    m_previous = std::filesystem::current_path();
    std::filesystem::current_path(m_folder);
  }
  void TearDown() override {
    // Leaves the folder before deleting it, so the process does not stay in a working folder that
    // no longer exists.
    std::filesystem::current_path(m_previous);
    std::filesystem::remove_all(m_folder);
  }

  // Gives each row of a block its own bytes. A row is 64 pixels of 4 bytes, 256 in all, and i * 7
  // + seed repeats modulo 256 after just that many, so without the XOR all 48 rows would be alike
  // and a swapped row would pass. With seed 3, byte 0 is 3, while byte 256 is 1795 mod 256 = 3,
  // XOR 1 = 2.
  static std::vector<uint8_t> Pattern(uint32_t seed) {
    std::vector<uint8_t> raw(kBlockRawSize);
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>((i * 7 + seed) ^ (i >> 8));
    return raw;
  }
  static std::vector<uint8_t> Compress(const std::vector<uint8_t>& raw) {
    // LZO can make data it cannot shrink a little longer, so the buffer allows for the worst case:
    // for 12288 raw bytes that is 12288 + 768 + 67 = 13123. The resize below cuts it to the length
    // actually written.
    std::vector<uint8_t> out(raw.size() + raw.size() / 16 + 67);
    std::vector<uint8_t> work(LZO1X_1_MEM_COMPRESS);
    lzo_uint size = out.size();
    EXPECT_EQ(lzo1x_1_compress(raw.data(), raw.size(), out.data(), &size, work.data()), LZO_E_OK);
    out.resize(size);
    return out;
  }
  static std::vector<uint8_t> Decompress(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out(kBlockRawSize);
    // The size goes in as the room in the output buffer and comes back as the bytes produced, so
    // it must be set before the call. A block that unpacks to more than kBlockRawSize fails the
    // check instead of writing past the buffer.
    lzo_uint size = out.size();
    EXPECT_EQ(lzo1x_decompress_safe(data.data(), data.size(), out.data(), &size, nullptr), LZO_E_OK);
    out.resize(size);
    return out;
  }
  static void WritePicture(const char* path, int width, int height) {
    // Every byte is the same, since the callers care about the picture's size and not its content.
    // The function returns void because ASSERT_NE leaves it with a plain return.
    std::vector<uint8_t> pixels(size_t(width) * height * 4, 0x80);
    ASSERT_NE(stbi_write_tga(path, width, height, 4, pixels.data()), 0);
  }

  CLZO m_lzo;
  std::filesystem::path m_folder;
  std::filesystem::path m_previous;
};

TEST_F(GuildMarkTest, MarkIDsMapToTheirImageAndPlace) {
  struct Case {
    uint32_t id;
    uint32_t image, position;
    int x, y, blockRow, blockColumn;
  };
  // An image holds 1280 marks of 16 by 12 pixels, 32 to a row and 40 rows, and a block covers 4 by
  // 4 marks, 64 by 48 pixels. ID 37 is column 5 of row 1, so x = 80, y = 12, block column 80 / 64
  // = 1 and block row 12 / 48 = 0. ID 6399 is 4 * 1280 + 1279, the last place of image 4.
  const Case cases[] = {
      {0, 0, 0, 0, 0, 0, 0},    {37, 0, 37, 80, 12, 0, 1},       {1279, 0, 1279, 496, 468, 9, 7},
      {1280, 1, 0, 0, 0, 0, 0}, {6399, 4, 1279, 496, 468, 9, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const SMarkPlace place = GetMarkPlace(c.id);
    EXPECT_EQ(place.imageIndex, c.image);
    EXPECT_EQ(place.position, c.position);
    EXPECT_EQ(place.x, c.x);
    EXPECT_EQ(place.y, c.y);
    EXPECT_EQ(place.blockRow, c.blockRow);
    EXPECT_EQ(place.blockColumn, c.blockColumn);
  }
}

TEST_F(GuildMarkTest, GuildKeepsItsFirstMarkAndIDsOnlyLeaveTheFreeSet) {
  CGuildMarkManager manager;
  // Five images of 1280 marks give the IDs 0 to 6399, so 6400 is the first one refused, and the
  // refusal leaves the guild without a mark.
  EXPECT_FALSE(manager.AddMarkIDByGuildID(7, 6400));
  EXPECT_EQ(manager.GetMarkID(7), CGuildMarkManager::INVALID_MARK_ID);
  EXPECT_TRUE(manager.AddMarkIDByGuildID(7, 6399));
  // A second mark for the same guild still reports success: ID 12 leaves the free set, but the
  // guild goes on using 6399. A caller cannot tell from the result that the guild's mark stayed
  // the same.
  EXPECT_TRUE(manager.AddMarkIDByGuildID(7, 12));
  EXPECT_EQ(manager.GetMarkID(7), 6399u);
  EXPECT_FALSE(manager.IsMarkIDFree(6399));
  EXPECT_FALSE(manager.IsMarkIDFree(12));
  EXPECT_TRUE(manager.IsMarkIDFree(13));
  EXPECT_EQ(manager.GetMarkID(8), CGuildMarkManager::INVALID_MARK_ID);
}

TEST_F(GuildMarkTest, ImageFileNamesCarryThePrefixAndStopAtIndexFour) {
  CGuildMarkManager manager;
  // The fixture's folder starts out empty, so this shows that building the manager creates "mark".
  // Later tests write picture files there right after building one.
  EXPECT_TRUE(std::filesystem::is_directory("mark"));
  manager.SetMarkPathPrefix("10");
  std::string path;
  EXPECT_TRUE(manager.GetMarkImageFilename(4, path));
  EXPECT_EQ(path, "mark/10_4.tga");
  EXPECT_FALSE(manager.GetMarkImageFilename(5, path));
  EXPECT_EQ(manager.GetImage(5), nullptr);
  // The whole name would take 5 + 100 + 6 = 111 characters. It is cut to 63 and the call still
  // succeeds, so a long prefix loses the index and the extension.
  manager.SetMarkPathPrefix(std::string(100, 'p').c_str());
  EXPECT_TRUE(manager.GetMarkImageFilename(0, path));
  EXPECT_EQ(path.size(), 63u);
}

// The folders and names the scripts give are kept under the one spelling the files are written and read
// under, and never lead out of the mark folder.
TEST_F(GuildMarkTest, SymbolFolderAndImageNamesAreLowerCaseAndStayInTheMarkFolder) {
  struct SCase {
    const char* name;
    const char* symbolFolder;  // null: refused, the folder before stays
    const char* markImage;     // the same for the image prefix
  };
  // The two setters judge a name differently, as one makes it a folder and the other the start of
  // a file name. ".." as a folder would lead out of "mark", but ".._0.tga" is an ordinary file
  // inside it. Upper case is lowered and a backslash becomes a slash.
  const SCase cases[] = {
      {"Ten", "mark/ten/", "mark/ten_0.tga"},
      {"a\\B", "mark/a/b/", "mark/a/b_0.tga"},
      {"", nullptr, "mark/_0.tga"},
      {"..", nullptr, "mark/.._0.tga"},
      {"../up", nullptr, nullptr},
      {"/root", nullptr, nullptr},
      {"a//b", nullptr, nullptr},
      {"./a", nullptr, nullptr},
  };
  CGuildMarkManager manager;
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Both settings start from "10" in each case, so a refused name shows up as the old value
    // still standing. This happens before the capture, so that the log holds what the tested name
    // caused and nothing else.
    SetGuildSymbolPath("10");
    manager.SetMarkPathPrefix("10");
    ::testing::internal::CaptureStderr();
    SetGuildSymbolPath(c.name);
    manager.SetMarkPathPrefix(c.name);
    const std::string log = ::testing::internal::GetCapturedStderr();
    std::string image;
    ASSERT_TRUE(manager.GetMarkImageFilename(0, image));
    EXPECT_EQ(GetGuildSymbolPath(), std::string(c.symbolFolder ? c.symbolFolder : "mark/10/"));
    EXPECT_EQ(image, std::string(c.markImage ? c.markImage : "mark/10_0.tga"));
    // The log may be empty only when both setters took the name; one refusal is enough to require
    // a message.
    EXPECT_EQ(log.empty(), c.symbolFolder && c.markImage) << log;
  }
  // The symbol folder is not part of the manager and outlives it, so the default is put back for
  // the tests that follow.
  SetGuildSymbolPath("10");
}

TEST_F(GuildMarkTest, MissingImageIsCreatedEmptyAndSavedAtOnce) {
  CGuildMarkManager manager;
  manager.SetMarkPathPrefix("10");
  // One checksum for each block of an image: 10 rows of 8 blocks.
  uint32_t crcs[80];
  // This has to come before GetImage, which creates the image. Asking for checksums does not
  // create one.
  EXPECT_FALSE(manager.GetBlockCRCList(2, crcs)) << "no image before first use";
  CGuildMarkImage* image = manager.GetImage(2);
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(image->IsLoaded());
  EXPECT_TRUE(std::filesystem::exists("mark/10_2.tga"));
  EXPECT_EQ(manager.GetMarkImageCount(), 1u);
  ASSERT_TRUE(manager.GetBlockCRCList(2, crcs));
  const std::vector<uint8_t> zeros(kBlockRawSize, 0);
  for (uint32_t crc : crcs) EXPECT_EQ(crc, CRC32Compute(zeros.data(), zeros.size()));
  EXPECT_EQ(Decompress(image->GetBlock(79).m_compressed), zeros);
}

// A TGA header that announces a picture of the given size, with no pixels behind it.
std::string TgaHeaderOnly(int width, int height) {
  std::string h(18, '\0');
  h[2] = 2;  // uncompressed true colour
  // TGA stores sizes low byte first: 20000 is 0x4E20 and becomes 0x20, 0x4E.
  h[12] = char(width & 0xFF), h[13] = char(width >> 8);
  h[14] = char(height & 0xFF), h[15] = char(height >> 8);
  h[16] = 32;
  // Eight alpha bits for each 32-bit pixel. The origin bits stay clear, which in TGA means that
  // rows count from the bottom.
  h[17] = 8;
  return h;
}

TEST_F(GuildMarkTest, PicturesOfTheWrongSizeAreRefusedAndKept) {
  struct Case {
    int width, height;
    bool headerOnly;  // the size is refused from the header, before anything is decoded
    const char* logged;
  };
  // The width is judged first, so a picture wrong in both directions is reported by its width. The
  // header-only sizes show why the check must precede decoding: 20000 by 20000 pixels at 4 bytes
  // each would need 1.6 GB.
  const Case cases[] = {
      {256, 256, false, "width must be 512 (got 256)"},
      {512, 480, false, "height must be 512 (got 480)"},
      {20000, 20000, true, "width must be 512 (got 20000)"},
      {512, 30000, true, "height must be 512 (got 30000)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged);
    CGuildMarkManager manager;
    if (c.headerOnly) {
      // The unnamed stream closes at the end of the statement, so the bytes are on disk before the
      // manager reads them.
      std::ofstream("mark/_0.tga", std::ios::binary) << TgaHeaderOnly(c.width, c.height);
    } else {
      WritePicture("mark/_0.tga", c.width, c.height);
    }
    const auto before = std::filesystem::file_size("mark/_0.tga");
    ::testing::internal::CaptureStderr();
    CGuildMarkImage* image = manager.GetImage(0);
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_NE(image, nullptr) << "the image stays stored though it did not load";
    EXPECT_FALSE(image->IsLoaded());
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    EXPECT_EQ(std::filesystem::file_size("mark/_0.tga"), before);

    // Blocks have nowhere to land in a picture that did not load, and are not taken.
    const std::vector<uint8_t> block = Compress(Pattern(2));
    EXPECT_FALSE(manager.CopyBlockFromCompressedData(0, 4, block.data(), block.size()));
    uint32_t crcs[80];
    // The checksums can still be asked for because the image stays stored. Block 4 must not carry
    // the checksum of the refused data, or the block would look as if it had arrived.
    ASSERT_TRUE(manager.GetBlockCRCList(0, crcs));
    EXPECT_NE(crcs[4], CRC32Compute(Pattern(2).data(), kBlockRawSize));
    EXPECT_TRUE(image->GetBlock(4).m_compressed.empty());
  }
}

// A file that does not read as a picture is replaced by an empty picture that the server refills.
TEST_F(GuildMarkTest, FileThatDoesNotReadIsReplacedByAnEmptyPicture) {
  // A PNG, whose reader notices a missing end (a TGA cut short still reads, its missing pixels zero).
  std::vector<uint8_t> pixels(size_t(512) * 512 * 4);
  // A row takes 2048 bytes, so i >> 11 is the row number and shifts the pattern from row to row.
  // The content then compresses less well, which leaves real pixel data in the half that is cut
  // away.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 13 + (i >> 11));
  ASSERT_NE(stbi_write_png("whole.png", 512, 512, 4, pixels.data(), 512 * 4), 0);
  std::string whole;
  {
    std::ifstream in("whole.png", std::ios::binary);
    whole.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The PNG bytes go into a file named .tga, as stb_image goes by the content and not by the
  // extension. The first 33 bytes are the 8-byte signature and the 25-byte header chunk, so the
  // size is known there but no pixels follow.
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"not a picture", "not a picture"},
      {"header only", TgaHeaderOnly(512, 512)},
      {"cut short", whole.substr(0, whole.size() / 2)},
      {"only its header", whole.substr(0, 33)},
  };
  const std::vector<uint8_t> zeros(kBlockRawSize, 0);
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    CGuildMarkManager manager;
    std::ofstream("mark/_1.tga", std::ios::binary) << bytes;
    CGuildMarkImage* image = manager.GetImage(1);
    ASSERT_NE(image, nullptr);
    // Unlike a readable picture of the wrong size, which is kept and stays unloaded, an unreadable
    // file ends in a usable image, both in memory and on disk.
    EXPECT_TRUE(image->IsLoaded());
    uint32_t crcs[80];
    ASSERT_TRUE(manager.GetBlockCRCList(1, crcs));
    EXPECT_EQ(crcs[0], CRC32Compute(zeros.data(), zeros.size()));
    int width = 0, height = 0, channels = 0;
    EXPECT_TRUE(stbi_info("mark/_1.tga", &width, &height, &channels));
    EXPECT_EQ(width, 512);
    EXPECT_EQ(height, 512);
    EXPECT_FALSE(std::filesystem::exists("mark/_1.tga.tmp"));
  }
}

// A save that cannot finish (here the file size limit stops the write) leaves the previous file whole.
TEST_F(GuildMarkTest, AFailedSaveLeavesThePreviousFile) {
  CGuildMarkManager manager;
  const std::vector<uint8_t> block = Compress(Pattern(6));
  ASSERT_TRUE(manager.CopyBlockFromCompressedData(0, 0, block.data(), block.size()));
  manager.SaveMarkImage(0);
  const auto before = std::filesystem::file_size("mark/_0.tga");
  std::string previous;
  {
    std::ifstream in("mark/_0.tga", std::ios::binary);
    previous.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The test relies on the fuller picture taking more bytes on disk than the first save did.
  // Otherwise the limit set below would not be reached.
  for (uint32_t b = 1; b < 80; ++b)
    ASSERT_TRUE(manager.CopyBlockFromCompressedData(0, b, block.data(), block.size()));
  // The limit is set in a child process because a lowered hard limit cannot simply be raised
  // again. The parent keeps its own limits and checks the files afterwards.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // With SIGXFSZ ignored, a write past the limit returns an error to Save instead of killing the
  // child. _exit skips destructors and the test framework's own exit work, and its code is 0 when
  // the save failed, as it should.
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{before, before};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::_exit(manager.GetImage(0)->Save("mark/_0.tga") ? 1 : 0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child ended by a signal has no exit code to read, so this is checked first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the save must fail";
  std::string after;
  {
    std::ifstream in("mark/_0.tga", std::ios::binary);
    after.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  EXPECT_EQ(after, previous);
  EXPECT_FALSE(std::filesystem::exists("mark/_0.tga.tmp"));
}

TEST_F(GuildMarkTest, BlockLandsAtItsPlaceCountedFromTheBottomAndSurvivesSaveAndLoad) {
  const std::vector<uint8_t> raw = Pattern(3);
  const std::vector<uint8_t> compressed = Compress(raw);
  const uint32_t blockIndex = 9;  // row 1, column 1: x 64, y 48 from the bottom
  {
    CGuildMarkManager manager;
    // No GetImage comes first: a block for an image that is not yet held creates it.
    ASSERT_TRUE(manager.CopyBlockFromCompressedData(0, blockIndex, compressed.data(), compressed.size()));
    uint32_t crcs[80];
    ASSERT_TRUE(manager.GetBlockCRCList(0, crcs));
    EXPECT_EQ(crcs[blockIndex], CRC32Compute(raw.data(), raw.size()));
    EXPECT_EQ(manager.GetImage(0)->GetBlock(blockIndex).m_compressed, compressed);
    manager.SaveMarkImage(0);
  }

  // On disk: red and blue exchanged back, block rows 416..463 from the top, columns 64..127.
  int width = 0, height = 0, channels = 0;
  stbi_uc* picture = stbi_load("mark/_0.tga", &width, &height, &channels, 4);
  ASSERT_NE(picture, nullptr);
  ASSERT_EQ(width, 512);
  // The four corners are enough to catch a flipped, mirrored or shifted block. Raw row 0 is the
  // block's top row: 48 rows high and 48 from the bottom, it starts at 512 - 48 - 48 = 416 from
  // the top.
  for (int row : {0, 47}) {
    for (int column : {0, 63}) {
      const uint8_t* expected = &raw[(size_t(row) * 64 + column) * 4];
      const uint8_t* actual = &picture[(size_t(416 + row) * 512 + 64 + column) * 4];
      EXPECT_EQ(actual[0], expected[2]);
      EXPECT_EQ(actual[1], expected[1]);
      EXPECT_EQ(actual[2], expected[0]);
      EXPECT_EQ(actual[3], expected[3]);
    }
  }
  EXPECT_EQ(picture[(size_t(415) * 512 + 64) * 4 + 3], 0) << "the row above the block stays empty";
  stbi_image_free(picture);

  // A later run loads the file and rebuilds the same block from it.
  CGuildMarkManager again;
  uint32_t crcs[80];
  again.GetImage(0);
  ASSERT_TRUE(again.GetBlockCRCList(0, crcs));
  EXPECT_EQ(crcs[blockIndex], CRC32Compute(raw.data(), raw.size()));
  // Compared after unpacking, because the block was compressed anew from the loaded pixels and its
  // LZO bytes need not equal those first received.
  EXPECT_EQ(Decompress(again.GetImage(0)->GetBlock(blockIndex).m_compressed), raw);
}

TEST_F(GuildMarkTest, BadBlocksAreRefusedAndLeaveThePictureUnchanged) {
  CGuildMarkManager manager;
  CGuildMarkImage* image = manager.GetImage(0);
  ASSERT_NE(image, nullptr);
  // A copy, so that it can be compared with the live pixels after every refused block.
  const std::vector<uint8_t> before = image->GetPixels();
  std::vector<uint8_t> shortRaw = Pattern(5);
  shortRaw.pop_back();
  const std::vector<uint8_t> shortBlock = Compress(shortRaw);
  const std::vector<uint8_t> longBlock = Compress(std::vector<uint8_t>(kBlockRawSize + 1, 1));
  const std::vector<uint8_t> garbage(100, 0xFF);
  const std::vector<uint8_t> good = Compress(Pattern(1));

  struct Case {
    const char* name;
    uint32_t imageIndex, blockIndex;
    const std::vector<uint8_t>* data;
    const char* logged;
  };
  // One byte too few unpacks without an error and is caught by its length. One byte too many no
  // longer fits the buffer, so the unpacking itself fails.
  const Case cases[] = {
      {"12287 bytes", 0, 3, &shortBlock, "image corrupted, decompressed size = 12287"},
      {"more than 12288 bytes", 0, 3, &longBlock, "cannot decompress"},
      {"not LZO data", 0, 3, &garbage, "cannot decompress, compressed size = 100"},
      {"block index 80", 0, 80, &good, ""},
      {"image index beyond the images kept", 5, 0, &good, "no mark image 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(
        manager.CopyBlockFromCompressedData(c.imageIndex, c.blockIndex, c.data->data(), c.data->size()));
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    EXPECT_EQ(image->GetPixels(), before);
  }
  ::testing::internal::CaptureStderr();
  manager.SaveMarkImage(9);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("no mark image 9"), std::string::npos);
}

TEST_F(GuildMarkTest, LoadMarkImagesLoadsOnlyTheImagesOfKnownMarks) {
  CGuildMarkManager manager;
  // IDs 5 and 1279 both lie in image 0, and 3 * 1280 + 4 = 3844 lies in image 3. Two images are
  // therefore loaded for three marks, and image 1 gets no file.
  manager.AddMarkIDByGuildID(1, 5);
  manager.AddMarkIDByGuildID(2, 1279);
  manager.AddMarkIDByGuildID(3, 3 * 1280 + 4);
  manager.LoadMarkImages();
  EXPECT_EQ(manager.GetMarkImageCount(), 2u);
  EXPECT_TRUE(std::filesystem::exists("mark/_0.tga"));
  EXPECT_FALSE(std::filesystem::exists("mark/_1.tga"));
  EXPECT_TRUE(std::filesystem::exists("mark/_3.tga"));
}

}  // namespace
