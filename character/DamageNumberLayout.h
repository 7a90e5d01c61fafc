#pragma once
// The numbers that rise over characters in a fight (damage, hits and misses) are laid out together on the
// screen, those of every character in view: a number starts where it covers no other number in the air,
// and where neither its start nor its way up crosses a text over a character's head (a name, a guild's
// name, a title, a level, a chat line). A number that comes to cover one on its way all the same (a name
// walking under it, the number of a nearer character rising faster on the screen) is moved aside along
// the screen's row before it is drawn.
//
// Places are told in the pixels the text tails draw in, through their projection; without text tails that
// project, in the camera's view (its x to the right, its y turned downwards).
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "character/CharacterServices.h"
#include "core/MathHelpers.h"

class CCamera;
class CEffectData;

class CDamageNumberLayout {
 public:
  // Places beside the one over a character's head, on each side, where a number may start or be moved to.
  static constexpr int kSideLanes = 2;
  // The room kept between a number and another number or a text, as shares of the number's height: above
  // and below, and wider to either side, so that numbers side by side never read as one ("7" beside "25"
  // as "725"), nor a number beside a name as part of it.
  static constexpr float kGapShare = 0.125f;
  static constexpr float kSideGapShare = 0.5f;
  // Numbers followed at most; older ones are left to finish on their own.
  static constexpr size_t kMaxNumbers = 64;

  // A number as it is made: the effect its digits play, their rotation, and where each digit is made.
  struct SDigit {
    uint32_t effectIndex = 0;
    Vector3 at;
  };

  // How far from the points (world units) a number of the effect, its digits to be made at the points,
  // starts: nothing over the character, or a place beside it, or either of them higher up. False while no
  // place is free: the number then waits for the numbers in the air to rise out of the way.
  bool FindStart(CEffectData& data, const std::vector<Vector3>& digits, const Vector3& rotation,
                 Vector3* offset);
  // Follows a number just made.
  void Add(uint32_t effectId, const Vector3& rotation, std::vector<SDigit> digits);
  // Once a frame, after the effects have moved and before they are drawn: a number that covers a text
  // over a head or a number made before it is moved to the nearest place beside it that covers none.
  void Arrange();
  void Clear() {
    m_numbers.clear();
    m_measured = false;
  }

 private:
  struct SNumber {
    uint32_t effectId = 0;
    Vector3 rotation;
    std::vector<SDigit> digits;
    // Its particles have been measured in the air.
    bool seen = false;
  };
  class CProjection;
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
  // How far up (world units) the rect must move to keep the gaps from the first count obstacles, judged by
  // the bottom of `bottom` moving with it; false when that is more than `most` pixels.
  static bool Lift(const SScreenRect& rect, const SScreenRect& bottom, SGaps gaps, float most,
                   const std::vector<SScreenRect>& obstacles, size_t count, const SSteps& steps, float* rise);

  // What the number covers now; false once none of its digits plays any more.
  bool Measure(SNumber& number, const CProjection& screen, SScreenRect& rect) const;
  // Moves the digits, what they show already and where they emit next, by the offset.
  static void Move(SNumber& number, const Vector3& offset);
  // The numbers still playing, measured; those that ended are dropped.
  void MeasureAll(const CProjection& screen, std::vector<SScreenRect>& rects);
  // The numbers and the texts measured afresh, unless nothing has moved since they last were: the
  // characters of a frame start their numbers one after the other before the effects move again.
  void MeasureOnce(const CProjection& screen, const CCamera& camera);

  std::vector<SNumber> m_numbers;  // oldest first
  // Kept between frames so that the arrangement allocates nothing once it has run.
  std::vector<SScreenRect> m_numberRects, m_textRects, m_obstacles;
  // When the rects were measured: the effects' update and the camera then; and where the number last
  // placed starts, which joins them when it is made.
  bool m_measured = false;
  uint32_t m_measuredUpdate = 0;
  Matrix4 m_measuredView;
  SScreenRect m_placed;
};
