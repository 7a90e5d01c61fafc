/*
 * Turns a caller's clock into a local clock, a loop index and a blend weight for each control.
 * Setting the clock only adds to PendingDelta; the readers of local clock and loop state spend
 * that delta first, so LocalClock moves when it is asked for. The weight is computed from
 * CurrentClock instead, through packed ease curves that count only while their flags are set.
 * Controls come from one fixed allocator and sit on one global list. Releasing a control takes its
 * bindings with it, so no pointer to either may be used afterwards.
 */
#include "animation/Control.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "animation/Allocators.h"

namespace animation {

namespace {

granny_fixed_allocator g_controlAllocator{static_cast<int32_t>(sizeof(granny_control)), 0, {}};
static_assert(sizeof(granny_control) % 64 == 0, "units of whole lines keep every control on a line");
constexpr size_t FirstBindingState =
    offsetof(granny_control, FirstBinding) + offsetof(granny_model_control_binding, State);
static_assert(FirstBindingState + 16 <= 64,
              "the first binding's head and the start of its state share the control's first line");
granny_control* g_firstControl = nullptr;

float Level(uint32_t curve, int k) { return static_cast<float>((curve >> (8 * k)) & 0xff) / 255.0f; }

// The cubic Bernstein curve of four levels over x0 .. x1, at clock c.
float EaseCurve(float x0, float x1, uint32_t levels, float c) {
  // Equal ends would divide by zero, so they make a step: the last level from x0 on, the first
  // level before it. Otherwise t is clamped, which holds the first level before the range and the
  // last level after it.
  float t;
  if (x1 == x0) {
    t = c >= x0 ? 1.0f : 0.0f;
  } else {
    t = (c - x0) / (x1 - x0);
    t = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
  }
  float u = 1.0f - t;
  // With levels 0, 0, 1, 1 the first two terms vanish: t = 0.5 gives 0.375 + 0.125 = 0.5, and t =
  // 0.25 gives about 0.156, a slow start.
  return u * u * u * Level(levels, 0) + 3 * u * u * t * Level(levels, 1) + 3 * u * t * t * Level(levels, 2) +
         t * t * t * Level(levels, 3);
}

// Moves the local clock into the loop it lies in. A duration that is zero or not a number has no loops
// to move through, and a loop number is kept within 32 bits however far the clock ran.
void Wrap(granny_control* control) {
  float local = control->LocalClock;
  float duration = control->LocalDuration;
  if (!(duration > 0.0f)) return;
  // With duration 2, loop 0 of 4 and a local clock of 5, loops is 2 and the clock becomes 1 in
  // loop 2. A negative clock needs one loop more, as trunc rounds toward zero: -0.5 in loop 3
  // becomes 1.5 in loop 2.
  double loops = std::trunc(static_cast<double>(local) / duration);
  if (!std::isfinite(loops)) return;
  double n = loops + control->LoopIndex - (local < 0.0f ? 1.0 : 0.0);
  if (control->LoopCount != 0) {
    // Running out of loops leaves the excess in the clock. With duration 2, loop 1 of 3 and a
    // local clock of 9, the loop stops at 2 and the clock at 7, past the duration.
    n = n < 0 ? 0 : n > control->LoopCount - 1 ? control->LoopCount - 1 : n;
  } else {
    n = n < INT32_MIN ? INT32_MIN : n > INT32_MAX ? INT32_MAX : n;
  }
  int32_t loop = static_cast<int32_t>(n);
  if (loop == control->LoopIndex) return;
  control->LocalClock =
      static_cast<float>(local - (static_cast<double>(loop) - control->LoopIndex) * duration);
  control->LoopIndex = loop;
}

}  // namespace

uint32_t PackEaseCurve(float level0, float level1, float level2, float level3) {
  uint32_t word = 0;
  const float levels[4] = {level0, level1, level2, level3};
  for (int k = 0; k < 4; ++k) {
    float v = levels[k] * 255.0f + 0.5f;
    // The range and not-a-number tests come before the cast, which is undefined for values the
    // integer can't hold. A level of 0.5 becomes 128, so it reads back as about 0.502.
    uint32_t byte = v <= 0.0f || std::isnan(v) ? 0u : v >= 255.0f ? 255u : static_cast<uint32_t>(v);
    word |= byte << (8 * k);
  }
  return word;
}

// Returns null when the allocator has nothing to give. The new control is active at speed 1 and
// weight 1, with no easing and no completion check until their flags are set.
granny_control* GrannyNewControl(float currentClock, float localDuration) {
  auto* control = static_cast<granny_control*>(FixedAllocate(&g_controlAllocator));
  if (!control) return nullptr;
  control->FirstBinding = {};
  control->BindingSentinel = {};
  // A sentinel linked to itself is the empty list, which GrannyIsControlUnbound tests for.
  control->BindingSentinel.ControlNext = &control->BindingSentinel;
  control->BindingSentinel.ControlPrevious = &control->BindingSentinel;
  control->Flags = ControlActive;
  control->CurrentClock = currentClock;
  control->PendingDelta = 0;
  control->LocalClock = 0;
  control->Speed = 1.0f;
  control->LocalDuration = localDuration;
  control->LoopIndex = 0;
  // One loop means play once; a count of 0 means loops without end.
  control->LoopCount = 1;
  control->CompletionClock = 0;
  control->Weight = 1.0f;
  control->EaseInStartClock = control->EaseInEndClock = 0;
  control->EaseInCurve = PackEaseCurve(0, 0, 1, 1);
  control->EaseOutStartClock = control->EaseOutEndClock = 0;
  control->EaseOutCurve = PackEaseCurve(1, 1, 0, 0);
  LinkGlobalFront(&g_firstControl, control);
  return control;
}

void GrannyReleaseControl(granny_control* control) {
  if (!control) return;
  // ControlFreeWhenUnused must be cleared before the bindings go. Otherwise releasing the last
  // binding would find the control unused and release it a second time from inside this call.
  control->Flags &= ~(ControlActive | ControlCompletionCheck | ControlFreeWhenUnused);
  UnlinkGlobal(&g_firstControl, control);
  // The bindings go before the memory, since the first one may live inside the control.
  ReleaseControlBindings(control);
  FixedFree(&g_controlAllocator, control);
}

bool GrannyReleaseControlIfComplete(granny_control* control) {
  if (!control || !GrannyIsControlComplete(control)) return false;
  GrannyReleaseControl(control);
  return true;
}

bool GrannyReleaseControlIfUnused(granny_control* control) {
  if (!control || !(control->Flags & ControlFreeWhenUnused) || !GrannyIsControlUnbound(control)) return false;
  GrannyReleaseControl(control);
  return true;
}

// True means the control was unbound and is already gone. False means it stays until its last
// binding is released.
bool GrannyReleaseControlWhenUnused(granny_control* control) {
  control->Flags |= ControlFreeWhenUnused;
  return GrannyReleaseControlIfUnused(control);
}

bool GrannyIsControlUnbound(const granny_control* control) {
  return control->BindingSentinel.ControlNext == &control->BindingSentinel;
}

float GrannySetControlClock(granny_control* control, float clock) {
  // Deltas add up until they are spent: from clock 1, setting 1.5 and then 2 leaves a pending
  // delta of 1.
  control->PendingDelta += clock - control->CurrentClock;
  control->CurrentClock = clock;
  return control->PendingDelta;
}

// Spends the pending delta, scaled by Speed, and clears it, so a second call without a clock
// change moves nothing. A delta that is not a number is dropped before it can spoil LocalClock.
float GrannyAdvanceControlLocalClock(granny_control* control) {
  float delta = control->PendingDelta;
  if (delta != 0.0f && !std::isnan(delta)) {
    float local = delta * control->Speed + control->LocalClock;
    control->LocalClock = local;
    int32_t count = control->LoopCount;
    // Wrapping needs a loop to move into. In the last loop the clock runs on past the duration,
    // and in the first it may go below zero.
    bool forward =
        local >= 0.0f && local >= control->LocalDuration && (count == 0 || control->LoopIndex < count - 1);
    bool backward = local < 0.0f && (count == 0 || control->LoopIndex > 0);
    if (forward || backward) Wrap(control);
  }
  control->PendingDelta = 0;
  return control->LocalClock;
}

void GrannyAssignControlLocalClock(granny_control* control, float localClock) {
  control->LocalClock = localClock;
  // Time that was pending is discarded, so the assigned clock is exactly what the next read
  // returns.
  control->PendingDelta = 0;
}

// Only the returned value is clamped; LocalClock keeps its overshoot, so playing backwards must
// first use that up.
float GrannyGetControlClampedLocalClock(granny_control* control) {
  float local = GrannyAdvanceControlLocalClock(control);
  if (local < 0.0f) return 0.0f;
  if (local > control->LocalDuration) return control->LocalDuration;
  return local;
}

int32_t GrannyReadControlLoopIndex(granny_control* control) {
  GrannyAdvanceControlLocalClock(control);
  return control->LoopIndex;
}

void GrannySetControlLoopIndex(granny_control* control, int32_t index) { control->LoopIndex = index; }

// Reports whether a loop lies before and after the current one. With three loops, loop 0 gives no
// underflow but an overflow; clamped ends report neither.
void GrannyGetControlLoopState(granny_control* control, bool* underflow, bool* overflow) {
  GrannyAdvanceControlLocalClock(control);
  if (control->Flags & ControlClampedEnds) {
    *underflow = *overflow = false;
  } else if (control->LoopCount == 0) {
    *underflow = *overflow = true;
  } else {
    *underflow = control->LoopIndex > 0;
    *overflow = control->LoopIndex < control->LoopCount - 1;
  }
}

float GrannyGetControlLoopDuration(const granny_control* control) { return control->LocalDuration; }
int32_t GrannyReadControlLoopCount(const granny_control* control) { return control->LoopCount; }
void GrannyChangeControlLoopCount(granny_control* control, int32_t count) { control->LoopCount = count; }
float GrannyReadControlSpeed(const granny_control* control) { return control->Speed; }

void GrannyChangeControlSpeed(granny_control* control, float speed) {
  float old = control->Speed;
  float c = control->CurrentClock;
  if (speed == 0.0f)
    ANIM_WARNING(ControlLogMessage, "Control speed of 0, cannot properly recompute local clock!\n");
  // Keeps the local time left until x the same by scaling its distance from now. At clock 10, a
  // completion at 14 moves to 12 when speed goes from 1 to 2. Speed 0 can't be divided by, so the
  // distance is multiplied by the old speed alone.
  auto rescale = [&](float& x) { x = speed != 0.0f ? (x - c) * old / speed + c : (x - c) * old + c; };
  uint32_t f = control->Flags;
  if ((f & ControlCompletionCheck) && (f & ControlCompletionFollowsSpeed)) rescale(control->CompletionClock);
  if (f & ControlEaseFollowsSpeed) {
    if (f & ControlEaseIn) {
      rescale(control->EaseInStartClock);
      rescale(control->EaseInEndClock);
    }
    if (f & ControlEaseOut) {
      rescale(control->EaseOutStartClock);
      rescale(control->EaseOutEndClock);
    }
  }
  control->Speed = speed;
}

void GrannySetControlCompletionTime(granny_control* control, float clock) {
  control->CompletionClock = clock;
  // The given clock is absolute, so following the speed is switched off;
  // GrannySetControlCompletionFollowsSpeed must be called after this to have an effect.
  control->Flags =
      (control->Flags | ControlCompletionCheck) & ~static_cast<uint32_t>(ControlCompletionFollowsSpeed);
}

bool GrannyIsControlComplete(const granny_control* control) {
  return (control->Flags & ControlCompletionCheck) && control->CompletionClock <= control->CurrentClock;
}

bool GrannyIsControlOn(const granny_control* control) { return control->Flags & ControlActive; }

// The ease factor is not looked at, so a control faded out to 0 still counts as contributing.
bool GrannyIsControlContributing(const granny_control* control) {
  // A weight that is not a number counts as 0.
  return (control->Flags & ControlActive) && control->Weight != 0.0f && !std::isnan(control->Weight);
}

float GrannyComputeControlWeight(const granny_control* control) {
  if (!(control->Flags & ControlActive)) return 0.0f;
  return GrannyComputeControlEaseFactor(control) * control->Weight;
}

float GrannyComputeControlEaseFactor(const granny_control* control) {
  const float c = control->CurrentClock;
  const uint32_t f = control->Flags;
  const float si = control->EaseInStartClock, ei = control->EaseInEndClock;
  const float so = control->EaseOutStartClock, eo = control->EaseOutEndClock;
  if ((f & ControlEaseIn) && (f & ControlEaseOut) && si >= so) {
    // The fade-out comes first, then a straight line to where the fade-in starts.
    if (c <= eo) return EaseCurve(so, eo, control->EaseOutCurve, c);
    if (c <= si) {
      // Here c is past eo and not past si, so the divisor is positive. If the fade-out ends at
      // level 0.2 and the fade-in starts at 0.4, halfway between them gives 0.3.
      float u = (c - eo) / (si - eo);
      return u * Level(control->EaseInCurve, 0) + (1.0f - u) * Level(control->EaseOutCurve, 3);
    }
    if (c <= ei) return EaseCurve(si, ei, control->EaseInCurve, c);
    return 1.0f;
  }
  float factor = 1.0f;
  if ((f & ControlEaseOut) && c >= so) factor = EaseCurve(so, eo, control->EaseOutCurve, c);
  // The fade-in is tested last and so wins where the two overlap. Before its start the clamped
  // curve holds level 0.
  if ((f & ControlEaseIn) && c <= ei) factor = EaseCurve(si, ei, control->EaseInCurve, c);
  return factor;
}

static void SetFlag(granny_control* control, uint32_t flag, bool on) {
  control->Flags = on ? control->Flags | flag : control->Flags & ~flag;
}

// These switches leave the clocks alone. A new control's ease-out clocks are both 0, so enabling
// ease-out before defining its curve gives factor 0 from clock 0 on.
void GrannyEnableControlEaseIn(granny_control* control, bool on) { SetFlag(control, ControlEaseIn, on); }
void GrannyEnableControlEaseOut(granny_control* control, bool on) { SetFlag(control, ControlEaseOut, on); }

void GrannyDefineControlEaseInCurve(granny_control* control, float start, float end, float level0,
                                    float level1, float level2, float level3) {
  control->EaseInStartClock = start;
  control->EaseInEndClock = end;
  control->EaseInCurve = PackEaseCurve(level0, level1, level2, level3);
}

void GrannyDefineControlEaseOutCurve(granny_control* control, float start, float end, float level0,
                                     float level1, float level2, float level3) {
  control->EaseOutStartClock = start;
  control->EaseOutEndClock = end;
  control->EaseOutCurve = PackEaseCurve(level0, level1, level2, level3);
}

float GrannyStartControlEaseIn(granny_control* control, float duration, bool fromCurrent) {
  // The factor depends on the ease flags, so it must be read before they change. Starting the new
  // curve at that level avoids a jump in weight.
  float from = fromCurrent ? GrannyComputeControlEaseFactor(control) : 0.0f;
  control->Flags = (control->Flags | ControlEaseIn) & ~static_cast<uint32_t>(ControlEaseOut);
  float end = control->CurrentClock + duration;
  GrannyDefineControlEaseInCurve(control, control->CurrentClock, end, from, from, 1, 1);
  return end;
}

float GrannyStartControlEaseOut(granny_control* control, float duration) {
  float from = GrannyComputeControlEaseFactor(control);
  control->Flags = (control->Flags | ControlEaseOut) & ~static_cast<uint32_t>(ControlEaseIn);
  float end = control->CurrentClock + duration;
  GrannyDefineControlEaseOutCurve(control, control->CurrentClock, end, from, from, 0, 0);
  return end;
}

void GrannySetControlClampedEnds(granny_control* control, bool on) {
  SetFlag(control, ControlClampedEnds, on);
}
void GrannySetControlCompletionFollowsSpeed(granny_control* control, bool on) {
  SetFlag(control, ControlCompletionFollowsSpeed, on);
}
void GrannySetControlEaseFollowsSpeed(granny_control* control, bool on) {
  SetFlag(control, ControlEaseFollowsSpeed, on);
}

}  // namespace animation
