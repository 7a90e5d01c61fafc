// Playback controls: the clock, looping, completion and blend weight of one playing source.
#pragma once

#include "animation/ModelInstance.h"

namespace animation {

enum granny_control_flags : uint32_t {
  ControlActive = 0x1,
  ControlCompletionCheck = 0x2,
  ControlFreeWhenUnused = 0x4,
  ControlEaseIn = 0x8,
  ControlEaseOut = 0x10,
  ControlClampedEnds = 0x20,
  ControlCompletionFollowsSpeed = 0x40,
  ControlEaseFollowsSpeed = 0x80,
};

// Controls come from a fixed allocator in whole cache lines, each starting on one.
struct alignas(64) granny_control {
  // Every frame the walk over a model instance's bindings reads, for every playing control, the clock,
  // weight and flags below and the head of the binding that leads to them (its control, next link,
  // operations and the first words of its state). They share the control's first line: the control's
  // first binding is made in the room that follows, the rest come from the binding allocator.
  uint32_t Flags;
  float Weight;
  float CurrentClock;
  float PendingDelta;
  // Room for the control's first binding; free while its Control is null.
  granny_model_control_binding FirstBinding;
  float LocalClock;
  float Speed;
  float LocalDuration;
  int32_t LoopIndex;
  int32_t LoopCount;
  float CompletionClock;
  float EaseInStartClock;
  float EaseInEndClock;
  uint32_t EaseInCurve;
  float EaseOutStartClock;
  float EaseOutEndClock;
  uint32_t EaseOutCurve;
  // Head of the circular list of the control's bindings; only its control-list links are used.
  granny_model_control_binding BindingSentinel;
  void* UserData[4];
  granny_control* GlobalNext;
  granny_control* GlobalPrevious;
};

granny_control* GrannyNewControl(float currentClock, float localDuration);
void GrannyReleaseControl(granny_control* control);
bool GrannyReleaseControlIfComplete(granny_control* control);
bool GrannyReleaseControlIfUnused(granny_control* control);
bool GrannyReleaseControlWhenUnused(granny_control* control);
bool GrannyIsControlUnbound(const granny_control* control);

float GrannySetControlClock(granny_control* control, float clock);
float GrannyAdvanceControlLocalClock(granny_control* control);
void GrannyAssignControlLocalClock(granny_control* control, float localClock);
float GrannyGetControlClampedLocalClock(granny_control* control);
int32_t GrannyReadControlLoopIndex(granny_control* control);
void GrannySetControlLoopIndex(granny_control* control, int32_t index);
void GrannyGetControlLoopState(granny_control* control, bool* underflow, bool* overflow);
float GrannyGetControlLoopDuration(const granny_control* control);
int32_t GrannyReadControlLoopCount(const granny_control* control);
void GrannyChangeControlLoopCount(granny_control* control, int32_t count);
float GrannyReadControlSpeed(const granny_control* control);
void GrannyChangeControlSpeed(granny_control* control, float speed);

void GrannySetControlCompletionTime(granny_control* control, float clock);
bool GrannyIsControlComplete(const granny_control* control);

bool GrannyIsControlOn(const granny_control* control);
bool GrannyIsControlContributing(const granny_control* control);
float GrannyComputeControlWeight(const granny_control* control);
float GrannyComputeControlEaseFactor(const granny_control* control);
void GrannyEnableControlEaseIn(granny_control* control, bool on);
void GrannyEnableControlEaseOut(granny_control* control, bool on);
void GrannyDefineControlEaseInCurve(granny_control* control, float start, float end, float level0,
                                    float level1, float level2, float level3);
void GrannyDefineControlEaseOutCurve(granny_control* control, float start, float end, float level0,
                                     float level1, float level2, float level3);
float GrannyStartControlEaseIn(granny_control* control, float duration, bool fromCurrent);
float GrannyStartControlEaseOut(granny_control* control, float duration);
void GrannySetControlClampedEnds(granny_control* control, bool on);
void GrannySetControlCompletionFollowsSpeed(granny_control* control, bool on);
void GrannySetControlEaseFollowsSpeed(granny_control* control, bool on);

// The four levels of an ease curve, one byte each (level 0 in the low byte).
uint32_t PackEaseCurve(float level0, float level1, float level2, float level3);

}  // namespace animation
