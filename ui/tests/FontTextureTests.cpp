/*
 * Checks how a font identifier is parsed, which pack files a font's faces come from, and how
 * glyphs are placed in atlas pages and sent to the renderer. The tests create a font over files
 * the fixture holds in memory, ask for characters, then examine the glyph cells, the coverage
 * bytes and the recorded texture. The fixture's m_files holds file contents and read counts, so a
 * file has to be changed before the font meant to see it opens it. New coverage reaches the
 * texture through UpdateTexture, and the renderer once queued updates are flushed and a frame is
 * run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/bgfx/recording.h"
#include "render/Texture.h"

#include "ui/tests/TextTestSupport.h"

namespace {

using ui_test::TextTest;

// One row of the parser table. With valid false the remaining columns are placeholders that the
// loop does not compare.
struct IdentifierCase {
  const char* text;
  bool valid;
  const char* face;
  uint32_t size;
  bool bold, italic, underline, strikeout;
};

TEST(FontIdentifier, Table) {
  // The rows fix the parser's limits: a name without a size gets 12, sizes run from 1 to 512, a
  // face has at least one and at most 31 characters, and style letters count in either case while
  // an unknown one such as x is ignored. The twenty-digit size exceeds even 64 bits, so it must be
  // refused rather than wrap round to a number that looks valid.
  const IdentifierCase cases[] = {
      {"Arial:14b.fnt", true, "Arial", 14, true, false, false, false},
      {"title:20.fnt", true, "title", 20, false, false, false, false},
      {"Arial.fnt", true, "Arial", 12, false, false, false, false},
      {"Gulim:9BIUSx.fnt", true, "Gulim", 9, true, true, true, true},
      {"Arial:512", true, "Arial", 512, false, false, false, false},
      {"Arial:0.fnt", false, "", 0, false, false, false, false},
      {"Arial:600.fnt", false, "", 0, false, false, false, false},
      {"Arial:x.fnt", false, "", 0, false, false, false, false},
      {"Arial:.fnt", false, "", 0, false, false, false, false},
      {":12.fnt", false, "", 0, false, false, false, false},
      {"abcdefghijklmnopqrstuvwxyz012345.fnt", false, "", 0, false, false, false, false},  // 32 characters
      {"Arial:99999999999999999999.fnt", false, "", 0, false, false, false, false},
  };
  for (const IdentifierCase& c : cases) {
    SFontIdentifier id;
    // An assertion rather than an expectation, because after a wrong verdict the fields compared
    // below would mean nothing.
    ASSERT_EQ(ParseFontIdentifier(c.text, &id), c.valid) << c.text;
    if (!c.valid) continue;
    EXPECT_EQ(id.face, c.face) << c.text;
    EXPECT_EQ(id.size, c.size) << c.text;
    EXPECT_EQ(id.bold, c.bold) << c.text;
    EXPECT_EQ(id.italic, c.italic) << c.text;
    EXPECT_EQ(id.underline, c.underline) << c.text;
    EXPECT_EQ(id.strikeout, c.strikeout) << c.text;
  }
}

class FontAtlas : public TextTest {};

// A bold or title font has the regular file as its second face, and the regular font has the bold
// one. The family name alone can choose the file: "Tahoma SemiBold" opens the bold file with the
// bold flag off, and "Georgia Bold" goes to the title file.
TEST_F(FontAtlas, FaceFilesFollowTheFamily) {
  struct Case {
    const char* name;
    bool bold;
    const char* first;
    const char* second;
  } cases[] = {{"Arial", true, kBoldFontFile, kRegularFontFile},
               {"title", false, kTitleFontFile, kRegularFontFile},
               {"Georgia Bold", false, kTitleFontFile, kRegularFontFile},
               {"Tahoma SemiBold", false, kBoldFontFile, kRegularFontFile},
               {"Arial", false, kRegularFontFile, kBoldFontFile}};
  for (const Case& c : cases) {
    CGraphicFontTexture font;
    // The four flags are italic, bold, underline and strikeout, in that order, so bold is the
    // second of them.
    ASSERT_TRUE(font.Create(c.name, 14, false, c.bold, false, false)) << c.name;
    EXPECT_EQ(font.GetFaceCount(), 2u);
    EXPECT_EQ(font.GetFaceFile(0), c.first) << c.name;
    EXPECT_EQ(font.GetFaceFile(1), c.second) << c.name;
    EXPECT_FALSE(font.IsPrimaryUnavailable());
    // One page exists before a character is requested, since the "?" glyph is made at creation.
    EXPECT_EQ(font.GetPageCount(), 1u);
  }
}

TEST_F(FontAtlas, ResourceBuildsFontFromIdentifier) {
  CGraphicText* font = GetResourceAsFont("Arial:14b.fnt");
  ASSERT_NE(font, nullptr);
  font->AddReference();
  EXPECT_EQ(font->GetState(), CResource::STATE_EXIST);
  EXPECT_EQ(font->GetFontTexture()->GetPixelSize(), 14u);
  EXPECT_EQ(font->GetFontTexture()->GetFaceFile(0), kBoldFontFile);
  font->Release();
  // Capturing starts before the lookup, so the message is caught whether the lookup or the first
  // reference writes it.
  testing::internal::CaptureStderr();
  // A bad identifier still yields a resource object. The failure shows in its state, not as a null
  // pointer.
  CGraphicText* bad = GetResourceAsFont("Arial:600.fnt");
  bad->AddReference();
  EXPECT_NE(bad->GetState(), CResource::STATE_EXIST);
  bad->Release();
  // The message holds the identifier in lower case although it was requested as "Arial".
  EXPECT_NE(testing::internal::GetCapturedStderr().find("invalid font identifier: arial:600.fnt"),
            std::string::npos);
}

TEST_F(FontAtlas, MissingFilesFallBackOrFail) {
  // Leaves the regular file as the one usable face for a bold font, so creation succeeds but
  // reports that its primary face is missing.
  m_files.files.erase(kBoldFontFile);
  testing::internal::CaptureStderr();
  CGraphicFontTexture bold;
  ASSERT_TRUE(bold.Create("Arial", 12, false, true, false, false));
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "primary font unavailable, using font/inter-medium.ttf for Arial"),
            std::string::npos);
  EXPECT_TRUE(bold.IsPrimaryUnavailable());
  ASSERT_NE(bold.GetCharacterInfo(0, u'A'), nullptr);
  EXPECT_EQ(bold.GetFallbackCount(), 2);  // "?" at creation and "A"

  // The bold font above is still alive and draws from the regular file. Creating another font must
  // fail all the same once the files are gone: bytes held for one font do not stand in for a
  // missing file.
  m_files.files.clear();
  testing::internal::CaptureStderr();
  CGraphicFontTexture none;
  EXPECT_FALSE(none.Create("Arial", 12, false, false, false, false));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("no approved font available for Arial"),
            std::string::npos);
  EXPECT_TRUE(none.IsEmpty());
  // A font whose creation failed answers with null rather than a "?" glyph, as it has no face to
  // draw one from.
  EXPECT_EQ(none.GetCharacterInfo(0, u'A'), nullptr);
}

// The file's bytes are shared between fonts of different sizes and released with the last font
// using them. The inner block exists to end those lifetimes before the second count.
TEST_F(FontAtlas, FontsOfOneFileReadItOnceWhileAnyLives) {
  {
    CGraphicFontTexture small, large, bold;
    ASSERT_TRUE(small.Create("Arial", 12, false, false, false, false));
    ASSERT_TRUE(large.Create("Arial", 20, false, false, false, false));
    ASSERT_TRUE(bold.Create("Arial", 14, false, true, false, false));
    // Two regular fonts share this single read, and the bold font, whose second face is the same
    // file, adds none.
    EXPECT_EQ(m_files.reads[kRegularFontFile], 1);
    EXPECT_EQ(m_files.reads[kBoldFontFile], 1);
    // The font that came second draws from bytes the first one caused to be read.
    ASSERT_NE(large.GetCharacterInfo(0, u'W'), nullptr);
  }
  // Once the last face of a file is gone its bytes go too, and the next font reads the file again.
  CGraphicFontTexture again;
  ASSERT_TRUE(again.Create("Arial", 12, false, false, false, false));
  EXPECT_EQ(m_files.reads[kRegularFontFile], 2);
}

// The second face is opened lazily. A font pays for the second file when a character is absent
// from the first, and a failed opening is remembered so that it is not repeated for each missing
// character.
TEST_F(FontAtlas, SecondFaceIsReadWhenTheFirstLacksACharacter) {
  {
    CGraphicFontTexture font;
    ASSERT_TRUE(font.Create("Arial", 12, false, false, false, false));
    ASSERT_NE(font.GetCharacterInfo(0, u'W'), nullptr);
    EXPECT_EQ(m_files.reads[kBoldFontFile], 0);  // every character so far is in the first face
    ASSERT_NE(font.GetCharacterInfo(0, u'\u0416'), nullptr);  // in both DejaVu faces
    EXPECT_EQ(m_files.reads[kBoldFontFile], 0);
    ASSERT_NE(font.GetCharacterInfo(0, u'\uD55C'), nullptr);  // in neither: the second face is tried
    EXPECT_EQ(m_files.reads[kBoldFontFile], 1);
    // The count is two before and after the second file is read, so it includes a face that has
    // not been opened yet.
    EXPECT_EQ(font.GetFaceCount(), 2u);
    font.GetCharacterInfo(0, u'\uD55D');
    EXPECT_EQ(m_files.reads[kBoldFontFile], 1);  // opened once
  }
  // A second file that proves unreadable when first needed leaves the font drawing from the first.
  m_files.files[kBoldFontFile] = std::vector<uint8_t>(64, 0x5A);
  CGraphicFontTexture font;
  ASSERT_TRUE(font.Create("Arial", 12, false, false, false, false));
  EXPECT_EQ(font.GetFaceCount(), 2u);
  const TFontGlyph* hangul = font.GetCharacterInfo(0, u'\uD55C');
  ASSERT_NE(hangul, nullptr);
  EXPECT_EQ(hangul->advance, font.GetCharacterInfo(0, u'?')->advance);
  // The unreadable face is dropped from the font, which lowers the count from two to one.
  EXPECT_EQ(font.GetFaceCount(), 1u);
  EXPECT_EQ(font.GetFallbackCount(), 1);
  ASSERT_NE(font.GetCharacterInfo(0, u'\uD55D'), nullptr);
  EXPECT_EQ(m_files.reads[kBoldFontFile], 2);  // once by each font, not again for every character
}

// The substitute is stored under the missing character's own code, so a repeated request returns
// the same pointer and the fallback count stays at 1.
TEST_F(FontAtlas, MissingCharacterBecomesQuestionMark) {
  CGraphicFontTexture font;
  ASSERT_TRUE(font.Create("Arial", 12, false, false, false, false));
  // This pointer is used again after other glyphs are added, so adding a glyph must not move those
  // already made.
  const TFontGlyph* question = font.GetCharacterInfo(0, u'?');
  const TFontGlyph* hangul = font.GetCharacterInfo(0, u'\uD55C');  // no DejaVu face has Hangul
  ASSERT_NE(hangul, nullptr);                                      // "?" drawn in its place
  EXPECT_EQ(hangul->cellWidth, question->cellWidth);
  EXPECT_EQ(hangul->advance, question->advance);
  EXPECT_EQ(font.GetFallbackCount(), 1);
  EXPECT_EQ(font.GetCharacterInfo(0, u'\uD55C'), hangul);  // kept, not made again
  SFontStats stats;
  CGraphicFontTexture::GetStats(&stats);
  EXPECT_EQ(stats.fonts, 1);
  EXPECT_EQ(stats.pages, 1);
  // The "?" and the Hangul entry count as two glyphs although they look the same, and one of them
  // is a fallback.
  EXPECT_EQ(stats.glyphs, 2);
  EXPECT_EQ(stats.fallbackGlyphs, 1);
  // One 512 by 512 page takes 256 KB of coverage at one byte per texel and 1024 KB of texture at
  // four, together 1280.
  EXPECT_EQ(stats.memoryKB, 1280);
  // Destroy must give back the font's share of the global totals while the object itself still
  // exists.
  font.Destroy();
  CGraphicFontTexture::GetStats(&stats);
  EXPECT_EQ(stats.fonts, 0);
  EXPECT_EQ(stats.glyphs, 0);
  EXPECT_EQ(stats.memoryKB, 0);
}

// A glyph is kept per code point: a character beyond the first plane is one glyph of its own, not that of
// the unit its low sixteen bits make, and half of a surrogate pair alone is one "?".
TEST_F(FontAtlas, GlyphsAreKeptPerCodePoint) {
  CGraphicFontTexture font;
  ASSERT_TRUE(font.Create("Arial", 12, false, false, false, false));
  const TFontGlyph* question = font.GetCharacterInfo(0, U'?');
  const TFontGlyph* face = font.GetCharacterInfo(0, U'\U0001F600');  // in DejaVu Sans
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(font.GetFallbackCount(), 0);
  // U+1F600 cut to sixteen bits is U+F600, so a glyph table keyed by 16-bit units would return the
  // same entry for both.
  EXPECT_NE(face, font.GetCharacterInfo(0, U'\uF600'));
  EXPECT_EQ(font.GetCharacterInfo(0, U'\U0001F600'), face);
  for (char32_t half : {U'\xD83D', U'\xDE00'}) {
    const TFontGlyph* glyph = font.GetCharacterInfo(0, half);
    ASSERT_NE(glyph, nullptr);
    EXPECT_EQ(glyph->cellWidth, question->cellWidth);
    EXPECT_EQ(glyph->advance, question->advance);
  }
  // The string has four 16-bit units but two characters. The width must join each surrogate pair
  // first, or it would add up four "?" advances.
  EXPECT_EQ(font.GetTextWidth(0, u"\U0001F600\U0001F600"), int32_t(2 * face->advance));
  EXPECT_EQ(font.GetTextWidth(0, std::u16string(1, u'\xD83D')), int32_t(question->advance));
}

// Cells of every glyph, checked on the atlas bytes: no two overlap, and every covered byte of a page lies
// inside a cell of that page.
void ExpectCellsPartitionCoverage(CGraphicFontTexture& font, const std::vector<const TFontGlyph*>& glyphs) {
  // The assertions in this helper leave the helper alone, so after a failure the calling test goes
  // on with its next face.
  constexpr int N = CGraphicFontTexture::kPageSize;
  std::map<int, std::vector<uint8_t>> owner;  // per page: 1 where a cell lies
  std::set<std::tuple<int, float, float>> seen;
  for (const TFontGlyph* g : glyphs) {
    // A fallback glyph points at the cell of "?", so without this check a second one would be
    // reported as an overlap. Position and page together identify a cell.
    if (!seen.insert({g->page, g->left, g->top}).second) continue;  // "?" copies share a cell
    auto& mask = owner[g->page];
    // The first glyph of a page gets a mask of zeros. Later calls keep the size and so leave the
    // marks already set.
    mask.resize(size_t(N) * N);
    // Glyph edges are stored as fractions of the page. Adding a half before truncating keeps a
    // float slightly below a whole texel from losing one: 0.25 times 512 gives 128, and 127.9999
    // also gives 128.
    const int x0 = int(g->left * N + 0.5f), y0 = int(g->top * N + 0.5f);
    ASSERT_EQ(int(g->right * N + 0.5f) - x0, g->cellWidth);
    ASSERT_LE(x0 + g->cellWidth, N);
    ASSERT_LE(y0 + g->cellHeight, N);
    for (int y = y0; y < y0 + g->cellHeight; ++y)
      for (int x = x0; x < x0 + g->cellWidth; ++x) {
        ASSERT_EQ(mask[size_t(y) * N + x], 0)
            << "cells overlap on page " << g->page << " at " << x << "," << y;
        mask[size_t(y) * N + x] = 1;
      }
  }
  // Coverage outside the marked cells counts as an error, so callers have to pass all glyphs the
  // font has made. Pages without a passed glyph are not looked at.
  for (auto& [page, mask] : owner) {
    const uint8_t* pixels = font.GetPagePixels(size_t(page));
    ASSERT_NE(pixels, nullptr);
    for (size_t i = 0; i < mask.size(); ++i)
      if (pixels[i] != 0) {
        ASSERT_EQ(mask[i], 1) << "coverage outside every cell on page " << page << " at " << i;
      }
  }
}

TEST_F(FontAtlas, GlyphsOfSeveralSizesAndFacesFillPagesWithoutOverlap) {
  struct Face {
    const char* name;
    uint32_t size;
    bool italic, bold, underline;
  } faces[] = {{"Arial", 11, false, false, false},
               {"Arial", 26, true, false, true},
               {"title", 40, false, true, false},
               {"Arial", 90, false, true, false}};
  // Vietnamese letters with stacked marks reach above the ascender; they must stay in their own cells.
  const std::u16string text = u"AgjÉ|Qyẫặ ởỹ Ộ ÅŻ {}[]@#%ẨẪỄ abcdefghijklmnopqrstuvwxyzÀÁÂ0123456789ЖЩЯ";
  for (const Face& f : faces) {
    CGraphicFontTexture font;
    ASSERT_TRUE(font.Create(f.name, f.size, f.italic, f.bold, f.underline, false));
    // The font drew "?" when it was created. Left out of the list, its coverage would be reported
    // as lying outside every cell.
    std::vector<const TFontGlyph*> glyphs = {font.GetCharacterInfo(0, u'?')};  // made with the font
    for (char16_t unit : text) glyphs.push_back(font.GetCharacterInfo(0, unit));
    // Checked before the helper, which reads through these pointers without testing them.
    for (const TFontGlyph* g : glyphs) ASSERT_NE(g, nullptr);
    ExpectCellsPartitionCoverage(font, glyphs);
    // Size 90 is the case that makes glyphs spill onto a second page, so the per-page bookkeeping
    // is exercised too.
    if (f.size == 90) {
      EXPECT_GE(font.GetPageCount(), 2u) << "large glyphs grow the atlas";
    }
    // The width of a text is that of its widest line: "ab" is narrower than "abc", and the
    // carriage return adds nothing.
    EXPECT_EQ(font.GetTextWidth(0, u"ab\nabc\r"), font.GetTextWidth(0, u"abc"));
  }
}

TEST_F(FontAtlas, UnderlineIsDrawnOnTheCellsLastRow) {
  CGraphicFontTexture font;
  ASSERT_TRUE(font.Create("Arial", 16, false, false, true, false));
  // A space has no ink of its own, so whatever coverage its cell holds is the underline.
  const TFontGlyph* g = font.GetCharacterInfo(0, u' ');
  constexpr int N = CGraphicFontTexture::kPageSize;
  const int x0 = int(g->left * N + 0.5f), y0 = int(g->top * N + 0.5f);
  const uint8_t* pixels = font.GetPagePixels(0);
  for (int x = x0; x < x0 + g->cellWidth; ++x) EXPECT_EQ(pixels[size_t(y0 + g->cellHeight - 1) * N + x], 255);
  // The top row stays empty, which shows that the cell was not simply filled.
  EXPECT_EQ(pixels[size_t(y0) * N + x0], 0);
}

// Once the last page is full, a new character shares the "?" cell instead of growing the atlas,
// and the log mentions it a single time however many characters follow.
TEST_F(FontAtlas, PageLimitTurnsNewGlyphsIntoQuestionMarks) {
  CGraphicFontTexture font;
  ASSERT_TRUE(font.Create("Arial", 150, false, false, false, false));
  testing::internal::CaptureStderr();
  char16_t unit = u'A';
  // The bound on the character code ends the loop if the page count never reaches its limit. The
  // assertion after it then reports that.
  while (font.GetPageCount() < CGraphicFontTexture::kMaxPages && unit < 0x0500)
    font.GetCharacterInfo(0, unit++);
  ASSERT_EQ(font.GetPageCount(), CGraphicFontTexture::kMaxPages);
  const int32_t fallbacksBefore = font.GetFallbackCount();
  const TFontGlyph* question = font.GetCharacterInfo(0, u'?');
  // The last page may still have room for some of these, so the checks below look at the final
  // character and ask for more fallbacks, not exactly forty.
  for (int i = 0; i < 40; ++i) font.GetCharacterInfo(0, unit++);
  EXPECT_EQ(font.GetPageCount(), CGraphicFontTexture::kMaxPages);
  const TFontGlyph* last = font.GetCharacterInfo(0, char16_t(unit - 1));
  EXPECT_EQ(last->page, question->page);
  EXPECT_EQ(last->left, question->left);
  EXPECT_GT(font.GetFallbackCount(), fallbacksBefore);
  const std::string log = testing::internal::GetCapturedStderr();
  const std::string message = "atlas limit reached (8 pages) for Arial";
  ASSERT_NE(log.find(message), std::string::npos);
  // The second search starts one character after the first match, so it finds a repeated message
  // but not the same one again.
  EXPECT_EQ(log.find(message, log.find(message) + 1), std::string::npos) << "written once";
}

TEST_F(FontAtlas, UploadWritesCoverageAsAlphaOfWhite) {
  CGraphicFontTexture font;
  ASSERT_TRUE(font.Create("Arial", 20, false, false, false, false));
  // The texture must match the coverage everywhere after every upload, also when later uploads add
  // glyphs on rows below the earlier ones.
  const auto expectPageMatchesCoverage = [&font](size_t minimumCovered, const char* step) {
    void* pixels = nullptr;
    uint32_t pitch = 0;
    // Rows are stepped by the pitch, which is in bytes and need not equal 512 texels of four
    // bytes.
    ASSERT_TRUE(font.GetTexture(0)->Lock(&pixels, &pitch)) << step;
    const uint8_t* coverage = font.GetPagePixels(0);
    size_t covered = 0;
    for (int y = 0; y < 512; ++y)
      for (int x = 0; x < 512; ++x) {
        const uint32_t c = coverage[size_t(y) * 512 + x];
        const uint32_t p =
            reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(pixels) + size_t(y) * pitch)[x];
        // Coverage becomes the alpha of a white texel: 0x80 gives 0x80FFFFFF. Zero coverage gives
        // 0, not transparent white.
        ASSERT_EQ(p, c ? (c << 24 | 0xFFFFFFu) : 0u) << step << " at " << x << "," << y;
        covered += c != 0;
      }
    // Two blank pages would match perfectly, so a minimum of covered texels proves that something
    // was drawn.
    EXPECT_GT(covered, minimumCovered) << step;
  };
  font.GetCharacterInfo(0, u'W');
  ASSERT_TRUE(font.UpdateTexture());
  expectPageMatchesCoverage(50, "one glyph");
  char16_t unit = u'A';
  // Four batches of forty run from U+0041 to U+00E0, with an upload after each, so later uploads
  // have to keep what earlier ones wrote.
  for (int batch = 0; batch < 4; ++batch) {
    for (int i = 0; i < 40; ++i) font.GetCharacterInfo(0, unit++);
    ASSERT_TRUE(font.UpdateTexture());
  }
  // The comparison reads page 0 alone, so it is complete only while the glyphs fit on one page.
  ASSERT_EQ(font.GetPageCount(), 1u);
  expectPageMatchesCoverage(5000, "batches over several rows");
}


// After the first upload, an update must send one rectangle that exactly bounds the new glyphs.
// Too small a region would lose texels, and too large a one would resend unchanged rows.
TEST_F(FontAtlas, GlyphsAddedLaterReachTheRendererWholeAndAlone) {
  constexpr int N = CGraphicFontTexture::kPageSize;
  // The smallest rectangle round the added glyph cells. It starts inside out, with left and top at
  // N and right and bottom at 0, so the first Add sets all four edges. Right and bottom are
  // exclusive.
  struct Box {
    int left = N, top = N, right = 0, bottom = 0;
    void Add(const TFontGlyph* g) {
      const int x = int(g->left * N + 0.5f), y = int(g->top * N + 0.5f);
      left = std::min(left, x), top = std::min(top, y);
      right = std::max(right, x + g->cellWidth), bottom = std::max(bottom, y + g->cellHeight);
    }
    bool Holds(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  };
  // The page as the renderer holds it after the next frame, the region that frame sent, and the page
  // the coverage says it must be.
  const auto nextFrame = [] {
    // The flush hands pending texture updates to the renderer and the frame call closes the
    // recorded frame, so lastFrame must be read after both.
    quorvan::bgfx_ui::FlushTextureUpdates();
    bgfx::frame();
    return bgfx::recording::lastFrame().textureRegions;
  };
  // Rebuilds the whole page from the coverage, independently of which regions were sent, so a
  // texel missed by a partial upload shows as a difference.
  const auto expectedPage = [](const CGraphicFontTexture& font) {
    std::vector<uint8_t> page(size_t(N) * N * 4);
    const uint8_t* coverage = font.GetPagePixels(0);
    for (size_t i = 0; i < size_t(N) * N; ++i) {
      const uint32_t c = coverage[i], texel = c ? (c << 24 | 0xFFFFFFu) : 0;
      std::memcpy(page.data() + i * 4, &texel, 4);
    }
    return page;
  };
  const auto expectRegion = [](const bgfx::recording::TextureUpdate& region, const Box& box,
                                 const std::string& what) {
    EXPECT_EQ(region.x, box.left) << what;
    EXPECT_EQ(region.y, box.top) << what;
    EXPECT_EQ(region.x + region.width, box.right) << what;
    EXPECT_EQ(region.y + region.height, box.bottom) << what;
  };
  struct Case {
    const char* name;
    std::u16string later;  // drawn after the first upload, in one layout pass
  } cases[] = {{"one glyph", u"W"},
               {"a line that runs onto the next row", u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"},
               {"underlined", u"W"}};
  for (const Case& c : cases) {
    CGraphicFontTexture font;
    const bool underline = std::string(c.name) == "underlined";
    ASSERT_TRUE(font.Create("Arial", 20, false, false, underline, false)) << c.name;
    Box first;
    // The "?" made at creation has not been uploaded yet, so it belongs to the first region as
    // well.
    first.Add(font.GetCharacterInfo(0, u'?'));
    for (char16_t unit = u'a'; unit <= u'z'; ++unit) first.Add(font.GetCharacterInfo(0, unit));
    ASSERT_TRUE(font.UpdateTexture());
    const bgfx::TextureHandle handle = font.GetTexture(0)->GetUITexture()->GetHandle();
    auto regions = nextFrame();
    ASSERT_EQ(regions.size(), 1u) << c.name;
    EXPECT_EQ(regions[0].texture.idx, handle.idx);
    expectRegion(regions[0], first, std::string(c.name) + ": the first upload sends the glyphs, not the page");
    // Taken before the later glyphs are requested, as the baseline for finding which texels the
    // second upload changed.
    const std::vector<uint8_t> before = bgfx::recording::textureData(handle);
    ASSERT_EQ(before, expectedPage(font)) << c.name;

    // For the case that runs onto the next row, this box spans both rows and can enclose older
    // glyphs. Their texels must come through the upload intact, which the whole-page comparison
    // checks.
    Box later;
    for (char16_t unit : c.later) later.Add(font.GetCharacterInfo(0, unit));
    ASSERT_TRUE(font.UpdateTexture());
    regions = nextFrame();
    ASSERT_EQ(regions.size(), 1u) << c.name;
    EXPECT_EQ(regions[0].texture.idx, handle.idx);
    expectRegion(regions[0], later, c.name);
    const std::vector<uint8_t> after = bgfx::recording::textureData(handle);
    ASSERT_EQ(after, expectedPage(font)) << c.name << ": every texel as a whole upload would leave it";
    size_t changed = 0;
    for (int y = 0; y < N; ++y)
      for (int x = 0; x < N; ++x) {
        const size_t at = (size_t(y) * N + x) * 4;
        if (std::memcmp(after.data() + at, before.data() + at, 4) == 0) continue;
        ++changed;
        // Holds even for a region of the right size, as it compares the texels themselves.
        ASSERT_TRUE(later.Holds(x, y)) << c.name << ": changed outside the new glyphs at " << x << "," << y;
      }
    // Guards against a pass in which the second upload changed nothing.
    EXPECT_GT(changed, 20u) << c.name;
    // Either outcome is accepted: UpdateTexture returns false, or it returns true and the next
    // frame carries no region. The frame is not run in the first case.
    EXPECT_FALSE(font.UpdateTexture() && !nextFrame().empty()) << c.name << ": nothing new, nothing sent";
  }
}
}  // namespace

namespace {

// The sample installation's pack fonts: DejaVu Sans as the regular face (Latin, Vietnamese, Arabic) and
// Nanum Gothic Bold as the second (Hangul), so text of every supported code page draws as glyphs.
class SampleFonts : public TextTest {
 protected:
  static constexpr const char* kNanum = "/usr/share/fonts/truetype/nanum/NanumGothicBold.ttf";
  void SetUp() override {
    TextTest::SetUp();
    // A skip in the base SetUp returns from that function alone, so it has to be tested here
    // before going on.
    if (IsSkipped()) return;
    if (ui_test::ReadDiskFile(kNanum).empty()) GTEST_SKIP() << "fonts-nanum is not installed";
    // Replaces the bold file before a font exists. The regular Arial font has that file as its
    // second face, so Hangul is found there without asking for a bold font.
    m_files.files[kBoldFontFile] = ui_test::ReadDiskFile(kNanum);
  }
  // The cell's coverage bytes, to tell a glyph from the "?" drawn in its place.
  static std::vector<uint8_t> Cell(CGraphicFontTexture& font, const TFontGlyph* g) {
    constexpr int N = CGraphicFontTexture::kPageSize;
    std::vector<uint8_t> out;
    const uint8_t* page = font.GetPagePixels(size_t(g->page));
    const int x0 = int(g->left * N + 0.5f), y0 = int(g->top * N + 0.5f);
    for (int y = y0; y < y0 + g->cellHeight; ++y)
      out.insert(out.end(), page + y * N + x0, page + y * N + x0 + g->cellWidth);
    return out;
  }
};

TEST_F(SampleFonts, KoreanArabicAndVietnameseDrawAsGlyphs) {
  CGraphicFontTexture font;
  ASSERT_TRUE(font.Create("Arial", 14, false, false, false, false));
  const std::vector<uint8_t> question = Cell(font, font.GetCharacterInfo(0, u'?'));
  // The Arabic letters are given in their presentation forms, already shaped. Iterating over a
  // string object rather than the literal leaves out the terminating zero.
  for (char16_t unit : std::u16string(u"한국어\uFE8F\uFEFB\uFEE0ếỹĐ")) {
    const TFontGlyph* g = font.GetCharacterInfo(0, unit);
    ASSERT_NE(g, nullptr);
    // A fallback would copy the "?" cell byte for byte, so any difference in coverage means one of
    // the two faces supplied a glyph.
    EXPECT_NE(Cell(font, g), question) << "U+" << std::hex << int(unit) << " drawn as ?";
  }
}

}  // namespace
