/*
 * Checks the vertices that text instances build, without looking at pixels. A test makes an
 * instance, changes its settings, renders it and reads the cached quads, which are grouped by font
 * page with four vertices to a quad. Expected positions are worked out from the metrics of the
 * instance's own glyphs, so they hold for whatever font is found. Instances come from a pool and
 * go back to it at the end of each test.
 */
#include <gtest/gtest.h>

#include "ui/tests/TextTestSupport.h"

namespace {

using ui_test::TextTest;

class TextDrawing : public TextTest {
 protected:
  // The base fixture is set up first, so the UTF-8 code page chosen here is the one in force when
  // a test makes its text.
  void SetUp() override {
    TextTest::SetUp();
    SetActiveCodePage(65001);
  }
  static size_t QuadCount(const CGraphicTextInstance* instance) {
    size_t vertices = 0;
    for (const auto& page : instance->GetQuadCache()) vertices += page.second.size();
    return vertices / 4;
  }
  // Reads only the first page's list, so it suits short texts whose glyphs share a page, and only
  // after a Render that produced quads. Corners 0 to 3 are top left, bottom left, top right and
  // bottom right.
  static const quorvan::bgfx_ui::UIVertex& Vertex(const CGraphicTextInstance* instance, size_t quad,
                                                  size_t corner) {
    return instance->GetQuadCache().begin()->second[quad * 4 + corner];
  }
};

TEST_F(TextDrawing, QuadsFollowThePenInTopLeftBottomLeftTopRightBottomRightOrder) {
  CGraphicTextInstance* instance = Make("AB");
  instance->SetPosition(10, 20, 0.25f);
  instance->Render();
  ASSERT_EQ(QuadCount(instance), 2u);
  const TFontGlyph& a = *instance->GetGlyphs()[0];
  const TFontGlyph& b = *instance->GetGlyphs()[1];
  const auto& v = instance->GetQuadCache().begin()->second;
  EXPECT_FLOAT_EQ(v[0].x, 10 + a.xOffset - 0.5f);
  // The row starts one pixel below the position, 20 + 1, and each corner is moved by half a pixel
  // up and left.
  EXPECT_FLOAT_EQ(v[0].y, 21 - 0.5f);
  EXPECT_FLOAT_EQ(v[0].z, 0.25f);
  EXPECT_FLOAT_EQ(v[1].y, 21 - 0.5f + a.cellHeight);
  EXPECT_FLOAT_EQ(v[2].x, 10 + a.xOffset - 0.5f + a.cellWidth);
  EXPECT_FLOAT_EQ(v[0].u, a.left);
  EXPECT_FLOAT_EQ(v[3].v, a.bottom);
  // The fifth vertex is the first of "B". The pen has moved by the advance of "A", not by its cell
  // width, and then the glyph's own offset is added.
  EXPECT_FLOAT_EQ(v[4].x, 10 + a.advance + b.xOffset - 0.5f);
  // Rendering has brought the quads up to date, so the next Render has nothing to rebuild.
  EXPECT_FALSE(instance->IsDirty());
  CGraphicTextInstance::ReturnToPool(instance);
}

TEST_F(TextDrawing, LimitWidthCutsOrWraps) {
  CGraphicTextInstance* instance = Make("abcdefghij");
  const float advance = instance->GetGlyphs()[0]->advance;
  // Room for about four and a half letters. Widths differ from letter to letter, so the checks
  // below compare with bounds instead of exact counts.
  instance->SetLimitWidth(advance * 4.5f);
  instance->Update();
  instance->Render();
  EXPECT_LT(QuadCount(instance), 10u);
  int32_t width = 0;
  instance->GetTextSize(&width, nullptr);
  EXPECT_GT(float(width), advance * 8);  // the size still counts the whole row
  // The rows that wrapping would need are counted even while the text is drawn as one cut row.
  EXPECT_GT(instance->CountWrappedLines(), 1u);

  instance->SetMultiLine(true);
  instance->Update();
  instance->Render();
  // Wrapping moves letters to further rows and drops none, so all ten have a quad again.
  ASSERT_EQ(QuadCount(instance), 10u);
  const auto& v = instance->GetQuadCache().begin()->second;
  const float cell = float(instance->GetGlyphs()[0]->cellHeight);
  // Compares the bottom right corner of the last letter with that of the first. With three rows,
  // for example, they are two cell heights apart.
  EXPECT_FLOAT_EQ(v.back().y - v[3].y, cell * float(instance->CountWrappedLines() - 1));
  float x = -1, lineY = -1;
  instance->GetCharacterOffset(9, &x, &lineY);
  // The last letter, at index 9, has wrapped, so its offset lies below the first row.
  EXPECT_GT(lineY, 0.0f);
  CGraphicTextInstance::ReturnToPool(instance);
}

TEST_F(TextDrawing, ClipLeavesOutLinesOutsideItsRowsAndRebuilds) {
  CGraphicTextInstance* instance = Make("abc");
  // With y at 100 the line begins at 101, which is why the clip below that just touches it has 101
  // as its top.
  instance->SetPosition(0, 100);
  const int32_t cell = instance->GetGlyphs()[0]->cellHeight;
  const STextClip above{0, 0, 300, 50};
  instance->Render(&above);
  EXPECT_EQ(QuadCount(instance), 0u);
  const STextClip atTop{0, 101, 300, 400};  // the line starts exactly at the clip top: fully visible
  instance->Render(&atTop);
  EXPECT_EQ(QuadCount(instance), 3u);
  // The clip starts halfway down the line. The quads keep their full size here, because lines are
  // only left out whole.
  const STextClip partial{0, 101 + cell / 2, 300, 400};  // crossing lines are left to the scissor
  instance->Render(&partial);
  EXPECT_EQ(QuadCount(instance), 3u);
  // Back to the first clip and then to none: the cached quads must follow the clip of each call,
  // though the text itself has not changed.
  instance->Render(&above);
  EXPECT_EQ(QuadCount(instance), 0u);
  instance->Render();
  EXPECT_EQ(QuadCount(instance), 3u);
  CGraphicTextInstance::ReturnToPool(instance);
}

TEST_F(TextDrawing, AlignmentMovesTheOrigin) {
  CGraphicTextInstance* instance = Make("abc");
  int32_t width = 0;
  instance->GetTextSize(&width, nullptr);
  // Distance from the origin of the line to the left edge of the first quad, the same for each
  // alignment below.
  const float first = instance->GetGlyphs()[0]->xOffset - 0.5f;
  instance->SetPosition(200, 0);
  instance->SetHorizontalAlign(CGraphicTextInstance::HORIZONTAL_ALIGN_CENTER);
  instance->Render();
  // Half the width is taken in whole pixels, so an odd width of 25 moves the origin by 12.
  EXPECT_FLOAT_EQ(Vertex(instance, 0, 0).x, float(200 - width / 2) + first);
  instance->SetHorizontalAlign(CGraphicTextInstance::HORIZONTAL_ALIGN_RIGHT);
  instance->Render();
  EXPECT_FLOAT_EQ(Vertex(instance, 0, 0).x, float(200 - width) + first);
  instance->SetVerticalAlign(CGraphicTextInstance::VERTICAL_ALIGN_BOTTOM);
  instance->Render();
  int32_t height = 0;
  instance->GetTextSize(nullptr, &height);
  // The position's y is 0, so the line starts its full height above it, plus the usual one pixel
  // down and half a pixel up.
  EXPECT_FLOAT_EQ(Vertex(instance, 0, 0).y, 1.0f - float(height) - 0.5f);
  CGraphicTextInstance::ReturnToPool(instance);

  // The code page is switched before the new instance is made, since this is what makes its text
  // run right to left. The new instance has the default alignment, and the width and offset
  // measured above still apply.
  SetActiveCodePage(1256);
  instance = Make("abc");
  instance->SetPosition(200, 0);
  instance->Render();  // left aligned right to left: ends at x
  EXPECT_FLOAT_EQ(Vertex(instance, 0, 0).x, float(200 - width) + first);
  CGraphicTextInstance::ReturnToPool(instance);
}

TEST_F(TextDrawing, OutlineQuadsComeFirstInTheOutlineColour) {
  CGraphicTextInstance* instance = Make("a");
  instance->SetOutline(true);
  instance->SetOutLineColor(1.0f, 0.0f, 0.0f, 1.0f);
  instance->Render();
  // One letter gives four outline quads, each shifted by a pixel left, right, up or down, and the
  // letter itself.
  ASSERT_EQ(QuadCount(instance), 5u);
  // The letter comes last, at index 4, so it is drawn over its outline.
  const float x = Vertex(instance, 4, 0).x, y = Vertex(instance, 4, 0).y;
  const float dx[4] = {-1, 1, 0, 0}, dy[4] = {0, 0, -1, 1};
  for (size_t q = 0; q < 4; ++q) {
    // Colours are packed with alpha in the top byte and then red, green and blue, so opaque red is
    // 0xFFFF0000.
    EXPECT_EQ(Vertex(instance, q, 0).color, 0xFFFF0000u);
    EXPECT_FLOAT_EQ(Vertex(instance, q, 0).x, x + dx[q]);
    EXPECT_FLOAT_EQ(Vertex(instance, q, 0).y, y + dy[q]);
  }
  EXPECT_EQ(Vertex(instance, 4, 0).color, 0xFFFFFFFFu);
  CGraphicTextInstance::ReturnToPool(instance);
}

TEST_F(TextDrawing, GlyphsOnTwoPagesGiveTwoVertexLists) {
  std::string text;
  for (char c = 'A'; c <= 'Z'; ++c) text += c;
  for (char c = 'a'; c <= 'z'; ++c) text += c;
  // At this size the 52 letters do not fit on one font page.
  CGraphicTextInstance* instance = Make(text.c_str(), "Arial:100.fnt");
  instance->SetMultiLine(true);
  instance->Update();
  instance->Render();
  EXPECT_GE(instance->GetQuadCache().size(), 2u);
  // The count runs over all the pages, so each letter has exactly one quad, whichever page it is
  // on.
  EXPECT_EQ(QuadCount(instance), text.size());
  CGraphicTextInstance::ReturnToPool(instance);
}

TEST_F(TextDrawing, MeasuringOperations) {
  CGraphicTextInstance* instance = Make("abc");
  const auto& g = instance->GetGlyphs();
  float x = -1, lineY = -1;
  instance->GetCharacterOffset(3, &x, &lineY);
  // Index 3 is the place after the last letter, where a cursor at the end stands, so all three
  // advances are summed.
  EXPECT_FLOAT_EQ(x, g[0]->advance + g[1]->advance + g[2]->advance);
  EXPECT_FLOAT_EQ(lineY, 0.0f);
  EXPECT_EQ(instance->PixelPositionToCharacterPosition(0), 0);
  // The first pixel past the first letter's cell already belongs to the second letter, index 1.
  EXPECT_EQ(instance->PixelPositionToCharacterPosition(g[0]->cellWidth), 1);
  // A position beyond the text gives -1 and not the last index, so a caller has to handle it.
  EXPECT_EQ(instance->PixelPositionToCharacterPosition(10000), -1);
  EXPECT_EQ(instance->CountWrappedLines(), 1u);
  CGraphicTextInstance::ReturnToPool(instance);
}

}  // namespace
