#pragma once
// The numbers that rise over characters in a fight (damage, hits and misses) are laid out together on the
// screen, those of every character in view: a number starts where it covers no other number in the air,
// and where neither its start nor its way up crosses a text over a character's head (a name, a guild's
// name, a title, a level, a chat line). A number that comes to cover one on its way all the same (a name
// walking under it, the number of a nearer character rising faster on the screen) is moved aside along
// the screen's row before it is drawn. Every number starts in the frame its record comes up in: where no
// place is free, room is made.
//
// What lies near a place is looked for in grids of the texts and the numbers on the screen, so that a
// crowd's numbers cost about as much each as a single character's.
//
// Places are told in the pixels the text tails draw in, through their projection; without text tails that
// project, in the camera's view (its x to the right, its y turned downwards).
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "character/CharacterServices.h"
#include "core/MathHelpers.h"

class CCamera;
class CEffectData;
class CEffectManager;

class CDamageNumberLayout {
 public:
  // Places beside the one over a character's head, on each side, where a number may start or be moved to.
  static constexpr int kSideLanes = 2;
  // The room kept between a number and another number or a text, as shares of the number's height: above
  // and below, and wider to either side, so that numbers side by side never read as one ("7" beside "25"
  // as "725"), nor a number beside a name as part of it.
  static constexpr float kGapShare = 0.125f;
  static constexpr float kSideGapShare = 0.5f;
  // Numbers followed at most, far more than a crowd's fight keeps in the air; older ones are left to finish
  // on their own.
  static constexpr size_t kMaxNumbers = 2048;

  // A number as it is made: the effect its digits play, their rotation, and where each digit is made.
  struct SDigit {
    uint32_t effectIndex = 0;
    Vector3 at;
    // Where the effect manager last found the effect.
    size_t hint = 0;
  };

  // How far from the points (world units) a number of the effect, its digits to be made at the points,
  // starts: nothing over the character, or a place beside it, or either of them higher up, whichever is
  // free first. When none is, room is made on the first of them that no text stands in: the numbers in
  // the air there that have been drawn already end. With texts in every place, it starts over them, in the
  // first place over the character or beside it that is clear of numbers or where room can be made among
  // them, or else over the character.
  Vector3 FindStart(CEffectData& data, const std::vector<Vector3>& digits, const Vector3& rotation);
  // Follows a number just made.
  void Add(uint32_t effectId, const Vector3& rotation, std::vector<SDigit> digits);
  // Once a frame, after the effects have moved and before they are drawn: a number that covers a text
  // over a head or a number made before it is moved to the nearest place beside it that covers none.
  void Arrange();
  void Clear() {
    m_numbers.clear();
    m_measured = false;
    m_textGridBuilt = false;
  }

 private:
  struct SNumber {
    uint32_t effectId = 0;
    Vector3 rotation;
    std::vector<SDigit> digits;
    // The effects' update when it was made: until the next one it has not been drawn.
    uint32_t made = 0;
    // Its particles have been measured in the air.
    bool seen = false;
    // It started over texts, no place clear of them being free: it keeps clear of the numbers only.
    bool overTexts = false;
  };
  class CProjection;
  // Rects on the screen filed by the cells of a grid they touch, so that what comes near a place is
  // looked for among the rects of the few cells around it only.
  class CGrid {
   public:
    // Files the rects in cells about as large as they are on average, over the area they cover; what lies
    // outside it falls in the border cells.
    void Build(const std::vector<SScreenRect>& rects);
    // A rect filed after the grid was built, or moved since: looked at wherever a rect is looked for.
    void AddLoose(uint32_t id) { m_loose.push_back(id); }
    // Calls `visit` (id) for the rects filed in the cells that the rect, widened by the gaps, touches, and
    // for the loose ones (a rect may be visited more than once), until one answers true, and answers that.
    template <typename Visit>
    bool Any(const SScreenRect& rect, float gapX, float gapY, Visit&& visit) const {
      if (rect.empty) return false;
      const int x0 = Column(rect.left - gapX), x1 = Column(rect.right + gapX);
      const int y0 = Row(rect.top - gapY), y1 = Row(rect.bottom + gapY);
      for (int y = y0; y <= y1; ++y) {
        const size_t row = size_t(y) * size_t(m_columns);
        for (size_t k = m_start[row + size_t(x0)]; k < m_start[row + size_t(x1) + 1]; ++k)
          if (visit(m_ids[k])) return true;
      }
      for (const uint32_t id : m_loose)
        if (visit(id)) return true;
      return false;
    }

   private:
    static int Cell(float at, int count) {
      if (!(at > 0.0f)) return 0;
      return at >= float(count - 1) ? count - 1 : int(at);
    }
    int Column(float x) const { return Cell((x - m_left) / m_width, m_columns); }
    int Row(float y) const { return Cell((y - m_top) / m_height, m_rows); }
    template <typename Each>
    void Cells(const SScreenRect& rect, Each&& each) const {
      const int x0 = Column(rect.left), x1 = Column(rect.right), y0 = Row(rect.top), y1 = Row(rect.bottom);
      for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) each(size_t(y) * size_t(m_columns) + size_t(x));
    }
    float m_left = 0.0f, m_top = 0.0f, m_width = 1.0f, m_height = 1.0f;
    int m_columns = 1, m_rows = 1;
    // The cells one after the other, row by row: cell c holds m_ids[m_start[c]] up to m_ids[m_start[c + 1]],
    // so that the cells of a row side by side hold one run of ids.
    std::vector<size_t> m_start = std::vector<size_t>(2, 0), m_fill;
    std::vector<uint32_t> m_ids, m_loose;
  };
  // How a number moves on the screen at a place: a world unit along the camera's left and one upwards (in
  // pixels), and the world units along the left from one place beside another to the next.
  struct SSteps {
    Vector3 left;
    float aside[2] = {0.0f, 0.0f};
    float up[2] = {0.0f, 0.0f};
    float lane = 0.0f;
  };
  static bool Steps(const CProjection& screen, const Vector3& at, const SScreenRect& rect, SSteps* steps);
  // The gaps kept around a number of the rect's height: across, and down.
  struct SGaps {
    float x = 0.0f, y = 0.0f;
  };
  static SGaps GapsOf(const SScreenRect& rect) {
    return {rect.Height() * kSideGapShare, rect.Height() * kGapShare};
  }
  // Whether the rect comes nearer than the gaps to a text, or to a number before the first not counted.
  bool NearText(const SScreenRect& rect, SGaps gaps) const;
  bool NearNumber(const SScreenRect& rect, SGaps gaps) const;
  // How far up (world units) the rect must move to keep the gaps from the texts and from the numbers
  // filed, as asked, judged by the bottom of `bottom` moving with it; false when that is more than `most`
  // pixels.
  bool Lift(const SScreenRect& rect, const SScreenRect& bottom, SGaps gaps, float most, bool texts,
            bool numbers, const SSteps& steps, float* rise) const;
  // Room for a number there among the numbers: unless one not yet drawn stands there, those that stand
  // there end. False when it cannot be made.
  bool MakeRoom(const SScreenRect& there, SGaps gaps);

  // What the number covers now; false once none of its digits plays any more.
  static bool Measure(SNumber& number, CEffectManager& effects, CEffectData* data, const CProjection& screen,
                      SScreenRect& rect);
  // Moves the digits, what they show already and where they emit next, by the offset.
  static void Move(SNumber& number, const Vector3& offset);
  // Ends the number's digits at once.
  static void End(SNumber& number);
  // The numbers still playing, measured, and the texts; those that ended are dropped, and the oldest past
  // the most followed. The grids are shaped after them and hold the texts.
  void MeasureAll(const CProjection& screen);
  // The numbers and the texts measured afresh, unless nothing has moved since they last were: the
  // characters of a frame start their numbers one after the other before the effects move again, and the
  // arrangement leaves them measured where it placed them.
  void MeasureOnce(const CProjection& screen, const CCamera& camera);
  void Measured(const CCamera& camera);

  std::vector<SNumber> m_numbers;  // oldest first
  // Kept between frames so that the arrangement allocates nothing once it has run.
  std::vector<SScreenRect> m_numberRects, m_textRects, m_lastTextRects;
  CGrid m_numberGrid, m_textGrid;
  // The texts' grid holds the texts of m_textRects.
  bool m_textGridBuilt = false;
  // The numbers counted as obstacles are those before this one: while the arrangement holds a number
  // against those before it, that number.
  size_t m_counted = std::numeric_limits<size_t>::max();
  // When the rects were measured: the effects' update and the camera then.
  bool m_measured = false;
  uint32_t m_measuredUpdate = 0;
  Matrix4 m_measuredView;
  // Where the number last placed starts, which joins the numbers measured when it is made, and whether it
  // starts over texts.
  SScreenRect m_placed;
  bool m_placedOverTexts = false;
};
