// Bindings between controls and model instances, and what an instance asks of its bindings: sampling
// into poses and root motion.
#include <cmath>
#include <cstring>

#include "animation/Allocators.h"
#include "animation/Control.h"

namespace animation {

namespace {

// Serves the bindings a control makes while its own room is taken.
granny_fixed_allocator g_bindingAllocator{static_cast<int32_t>(sizeof(granny_model_control_binding)), 0, {}};

// The sentinel is a node like the rest, so the ends of the list need no special case. Linking b to
// itself makes a second unlink change nothing but b.
void UnlinkFromControl(granny_model_control_binding* b) {
  b->ControlPrevious->ControlNext = b->ControlNext;
  b->ControlNext->ControlPrevious = b->ControlPrevious;
  b->ControlNext = b->ControlPrevious = b;
}

void UnlinkFromInstance(granny_model_control_binding* b) {
  b->InstancePrevious->InstanceNext = b->InstanceNext;
  b->InstanceNext->InstancePrevious = b->InstancePrevious;
  b->InstanceNext = b->InstancePrevious = b;
}

// The sampling and root motion walks stop at the first binding that does not contribute, so
// position matters. Adding X to A, B gives X, A, B at the front and A, B, X at the back.
void LinkIntoInstance(granny_model_control_binding* b, granny_model_instance* instance, bool front) {
  granny_model_control_binding* head = &instance->BindingSentinel;
  granny_model_control_binding* before = front ? head : head->InstancePrevious;
  b->InstancePrevious = before;
  b->InstanceNext = before->InstanceNext;
  before->InstanceNext->InstancePrevious = b;
  before->InstanceNext = b;
}

// A control's first binding lives in the control's room, the others in the binding allocator.
granny_model_control_binding* AllocateBinding(granny_control* control) {
  // A null Control marks the room as free. CreateModelControlBinding must therefore set Control
  // before another binding is asked for, and FreeBinding clears it to give the room back.
  if (!control->FirstBinding.Control) return &control->FirstBinding;
  return static_cast<granny_model_control_binding*>(FixedAllocate(&g_bindingAllocator));
}

// The address tells where the binding came from. Memory inside the control must never reach the
// binding allocator, which did not hand it out.
void FreeBinding(granny_control* control, granny_model_control_binding* b) {
  if (b == &control->FirstBinding)
    b->Control = nullptr;
  else
    FixedFree(&g_bindingAllocator, b);
}

bool Contributing(const granny_model_instance* instance, const granny_model_control_binding* b) {
  // The sentinel test comes first because the sentinel stands for no control and its Control must
  // not be followed. One test thus ends a walk at the list's end or at the first binding that
  // doesn't contribute.
  return b != &instance->BindingSentinel && GrannyIsControlContributing(b->Control);
}

}  // namespace

// Makes a binding and puts it on both lists, at the instance's front when active is true. Returns
// null, with both lists as they were, when no memory is left or Initialize refuses.
granny_model_control_binding* CreateModelControlBinding(const granny_model_control_callbacks* callbacks,
                                                        granny_control* control,
                                                        granny_model_instance* instance, bool active,
                                                        void* argument) {
  granny_model_control_binding* b = AllocateBinding(control);
  if (!b) return nullptr;
  // The memory may have held an earlier binding, so its state is cleared too. This must come
  // before the fields are set.
  std::memset(static_cast<void*>(b), 0, sizeof(*b));
  b->Control = control;
  b->ModelInstance = instance;
  b->Callbacks = callbacks;
  granny_model_control_binding* head = &control->BindingSentinel;
  b->ControlPrevious = head;
  b->ControlNext = head->ControlNext;
  head->ControlNext->ControlPrevious = b;
  head->ControlNext = b;
  LinkIntoInstance(b, instance, active);
  // The binding is already on both lists when Initialize runs, so the callback can walk from it. A
  // missing Initialize counts as success.
  if (callbacks->Initialize && !callbacks->Initialize(b, argument, instance, active)) {
    ANIM_ERROR(ControlLogMessage, "CreateModelControlBinding: unable to initialize binding");
    // After a refusal the links are undone by hand rather than through ReleaseModelControlBinding,
    // so Cleanup is not called and the control is not released, even if it is now unused.
    UnlinkFromControl(b);
    UnlinkFromInstance(b);
    FreeBinding(control, b);
    return nullptr;
  }
  return b;
}

void ReleaseModelControlBinding(granny_model_control_binding* binding) {
  // Control is read up front because FreeBinding may clear it or give the binding's memory back.
  granny_control* control = binding->Control;
  UnlinkFromControl(binding);
  UnlinkFromInstance(binding);
  // Cleanup runs when the binding is off both lists but still holds its control, instance and
  // state.
  if (binding->Callbacks && binding->Callbacks->Cleanup) binding->Callbacks->Cleanup(binding);
  FreeBinding(control, binding);
  // This may free the control, so it comes last, and callers must not use the control afterwards
  // unless they know it survives.
  GrannyReleaseControlIfUnused(control);
}

// Takes the first binding again each time, since releasing it changes the list.
// ControlFreeWhenUnused must be clear on entry, or the last release would free the control that
// the loop test reads next.
void ReleaseControlBindings(granny_control* control) {
  while (!GrannyIsControlUnbound(control)) ReleaseModelControlBinding(control->BindingSentinel.ControlNext);
}

void ReleaseModelInstanceBindings(granny_model_instance* instance) {
  // The loop reads only the instance, so it goes on correctly when a release also frees a control
  // that was waiting to become unused.
  granny_model_control_binding* head = &instance->BindingSentinel;
  while (head->InstanceNext != head) ReleaseModelControlBinding(head->InstanceNext);
}

// Moves the binding to the front or back of its instance's list. The control's own list keeps its
// order.
void RelinkModelControlBinding(granny_model_control_binding* binding, bool active) {
  UnlinkFromInstance(binding);
  LinkIntoInstance(binding, binding->ModelInstance, active);
}

// An empty list has its begin equal to its end, the sentinel itself.
granny_model_control_binding* ControlBindingsBegin(granny_control* c) {
  return c->BindingSentinel.ControlNext;
}
granny_model_control_binding* ControlBindingsEnd(granny_control* c) { return &c->BindingSentinel; }
granny_model_control_binding* InstanceBindingsBegin(granny_model_instance* i) {
  return i->BindingSentinel.InstanceNext;
}
granny_model_control_binding* InstanceBindingsEnd(granny_model_instance* i) { return &i->BindingSentinel; }
granny_model_control_binding* InstanceBindingNext(granny_model_control_binding* b) { return b->InstanceNext; }

// Goes through the whole list, including controls that don't contribute, so their clocks keep up.
// A control bound twice is set twice, but the second call adds a delta of zero.
void GrannySetModelInstanceClock(granny_model_instance* instance, float clock) {
  for (auto* b = InstanceBindingsBegin(instance); b != InstanceBindingsEnd(instance); b = b->InstanceNext)
    GrannySetControlClock(b->Control, clock);
}

void GrannyReleaseCompletedModelControls(granny_model_instance* instance) {
  granny_model_control_binding* b = InstanceBindingsBegin(instance);
  while (b != InstanceBindingsEnd(instance)) {
    // The next link is read first, because releasing the control frees b as well.
    granny_model_control_binding* next = b->InstanceNext;
    GrannyReleaseControlIfComplete(b->Control);
    b = next;
  }
}

// ---- Sampling ----

static void AccumulateBindings(granny_model_instance* instance, int32_t first, int32_t count,
                               granny_local_pose* pose, float allowedError, const int32_t* sparse,
                               granny_control* only, bool* found) {
  // Start and finish run even when no binding contributes, so the pose goes through the finishing
  // step in each case.
  GrannyStartPoseAccumulation(pose);
  for (auto* b = InstanceBindingsBegin(instance); Contributing(instance, b); b = b->InstanceNext) {
    // Other controls are passed over, yet the walk still ends at the first binding that does not
    // contribute.
    if (only && b->Control != only) continue;
    if (found) *found = true;
    if (b->Callbacks->Accumulate) b->Callbacks->Accumulate(b, first, count, pose, allowedError, sparse);
  }
  GrannyFinishPoseAccumulation(pose, first, count, first, count, instance->Skeleton, allowedError, sparse);
}

static bool RangeValid(const granny_model_instance* instance, int32_t first, int32_t count) {
  int64_t bones = instance->Skeleton->BoneCount;
  // The sum is taken in 64 bits so that a huge count can't wrap around. With 10 bones, first 8 and
  // count 2 pass, count 3 fails, and first 10 fails even with count 0.
  return first >= 0 && first < bones && count >= 0 && static_cast<int64_t>(first) + count <= bones;
}

void GrannySampleModelAnimationsRange(granny_model_instance* instance, int32_t firstBone, int32_t boneCount,
                                      granny_local_pose* pose, float allowedError,
                                      const int32_t* sparseBoneArray) {
  // A bad range is reported and leaves the pose untouched.
  if (!pose || !RangeValid(instance, firstBone, boneCount)) {
    ANIM_PARAMETER_CHECK(ModelLogMessage);
    return;
  }
  AccumulateBindings(instance, firstBone, boneCount, pose, allowedError, sparseBoneArray, nullptr, nullptr);
}

// The result says whether the control is bound to this instance, not whether it added anything: a
// bound but inactive control still returns true.
bool GrannySampleSingleModelControl(granny_model_instance* instance, granny_control* control,
                                    int32_t firstBone, int32_t boneCount, granny_local_pose* pose,
                                    float allowedError, const int32_t* sparseBoneArray) {
  if (!pose || !RangeValid(instance, firstBone, boneCount)) {
    ANIM_PARAMETER_CHECK(ModelLogMessage);
    return false;
  }
  bool bound = false;
  for (auto* b = ControlBindingsBegin(control); b != ControlBindingsEnd(control); b = b->ControlNext)
    bound = bound || b->ModelInstance == instance;
  bool contributing = false;
  AccumulateBindings(instance, firstBone, boneCount, pose, allowedError, sparseBoneArray, control,
                     &contributing);
  return bound;
}

bool GrannyHasContributingControl(granny_model_instance* instance) {
  // Looking at the first binding is enough only while contributing bindings are kept ahead of the
  // others.
  return Contributing(instance, InstanceBindingsBegin(instance));
}

void GrannySampleModelAnimationsIntoPose(granny_model_instance* instance, int32_t boneCount,
                                         const float* offset4x4, granny_local_pose* pose,
                                         granny_world_pose* world) {
  if (!pose) {
    ANIM_PARAMETER_CHECK(ModelLogMessage);
    return;
  }
  aligned_offset offset(offset4x4);
  const granny_skeleton* skeleton = instance->Skeleton;
  // Asking for more bones than the skeleton has is cut down to its count.
  int32_t n = boneCount < skeleton->BoneCount ? boneCount : skeleton->BoneCount;
  const float allowedError = 0.0f;
  granny_model_control_binding* first = InstanceBindingsBegin(instance);
  // With nothing playing the world pose is built from the rest pose, and the local pose is left
  // alone.
  if (!GrannyHasContributingControl(instance)) {
    GrannyComputeRestWorldPose(skeleton, 0, n, offset.Matrix, world);
    return;
  }
  int32_t m = GrannyGetBoneCountForError(skeleton, allowedError);
  // One contributing control at full strength builds the world pose straight from its source.
  if (!Contributing(instance, first->InstanceNext) && first->Callbacks->BuildDirect) {
    granny_control* control = first->Control;
    // The first binding is on this list, so two steps from the sentinel lead back to it only when
    // there is no other binding.
    bool alone = control->BindingSentinel.ControlNext->ControlNext == &control->BindingSentinel;
    bool rebased = alone && first->Callbacks->IsRebased && first->Callbacks->IsRebased(first);
    bool mirrored = alone && first->Callbacks->IsMirrored && first->Callbacks->IsMirrored(first);
    if (!rebased && !mirrored &&
        GrannyComputeControlWeight(control) >= GrannyGetLocalPoseFillThreshold(pose)) {
      // The local pose is not passed on here, so a caller can't count on it being filled after
      // this function returns.
      first->Callbacks->BuildDirect(first, n, offset.Matrix, world, allowedError);
      return;
    }
  }
  // The counts differ in use: m bones are sampled into the local pose, while n bones of the world
  // pose are built from it.
  if (m > 0) GrannySampleModelAnimationsRange(instance, 0, m, pose, allowedError, nullptr);
  if (n > 0) GrannyComputeWorldPoseLOD(skeleton, 0, n, 0, m, pose, offset.Matrix, world);
}

// ---- Root motion ----

void GrannyGetModelRootMotion(granny_model_instance* instance, float seconds, float* translation,
                              float* rotation, bool inverse) {
  float total = 0.0f;
  // Clearing the outputs first means no motion is returned when no control contributes.
  for (int i = 0; i < 3; ++i) translation[i] = rotation[i] = 0.0f;
  for (auto* b = InstanceBindingsBegin(instance); Contributing(instance, b); b = b->InstanceNext)
    if (b->Callbacks->AccumulateRootMotion)
      b->Callbacks->AccumulateRootMotion(b, seconds, &total, translation, rotation, inverse);
  // The callbacks add to the sums and to total, and the division makes an average: a sum of 3 with
  // total 1.5 gives 2. A total of 0.001 or less is not divided by, which would blow up tiny sums.
  if (total > 0.001f) {
    for (int i = 0; i < 3; ++i) {
      translation[i] /= total;
      rotation[i] /= total;
    }
  }
}

// The vector's direction is the axis and its length the angle in radians. The quaternion is stored
// with its scalar part last.
void RotationVectorToQuaternion(float* q, const float* r) {
  float angle = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
  if (angle == 0.0f) {
    q[0] = q[1] = q[2] = 0.0f;
    q[3] = 1.0f;
    return;
  }
  // Dividing by the angle here also normalizes the axis. For (0, 0, 1.5708) s is about 0.450,
  // giving (0, 0, 0.707, 0.707).
  float s = std::sin(angle * 0.5f) / angle;
  q[0] = r[0] * s;
  q[1] = r[1] * s;
  q[2] = r[2] * s;
  q[3] = std::cos(angle * 0.5f);
}

void ApplyRootMotionToLocalPose(granny_local_pose* pose, const float* translation, const float* rotation) {
  granny_transform& root = pose->Transforms[0].Transform;
  for (int i = 0; i < 3; ++i) root.Position[i] += translation[i];
  // The translation is already applied by now. Without rotation the orientation is left exactly as
  // it was, free of rounding.
  if (rotation[0] == 0.0f && rotation[1] == 0.0f && rotation[2] == 0.0f) return;
  float q[4];
  RotationVectorToQuaternion(q, rotation);
  MultiplyQuaternions(root.Orientation, q, root.Orientation);
}

void GrannyClipRootMotion(const float* translation, const float* rotation, uint32_t flags,
                          float* allowedTranslation, float* allowedRotation, float* clippedTranslation,
                          float* clippedRotation) {
  for (int i = 0; i < 3; ++i) {
    // Bits 0 to 2 keep translation x, y, z and bits 3 to 5 keep rotation x, y, z. Flags 0x23 allow
    // translation x and y and rotation z, and the rest is clipped.
    bool keepT = flags & (1u << i), keepR = flags & (8u << i);
    allowedTranslation[i] = keepT ? translation[i] : 0.0f;
    // The input is read again after the allowed value is written, so the inputs and outputs must
    // be separate arrays.
    clippedTranslation[i] = keepT ? 0.0f : translation[i];
    allowedRotation[i] = keepR ? rotation[i] : 0.0f;
    clippedRotation[i] = keepR ? 0.0f : rotation[i];
  }
}

void GrannyAdvanceModelMatrix(granny_model_instance* instance, float seconds, const float* matrixIn,
                              float* matrixOut, bool inverse) {
  float t[3], r[3];
  GrannyGetModelRootMotion(instance, seconds, t, r, inverse);
  // Starts as the identity with the translation in the last row, as row vectors need. It stays a
  // pure translation when the angle is zero.
  alignas(16) float delta[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, t[0], t[1], t[2], 1};
  float angle = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
  if (angle > 0.0f) {
    // Rodrigues' rotation about a = r / |r|, stored transposed for row vectors.
    float a[3] = {r[0] / angle, r[1] / angle, r[2] / angle};
    float c = std::cos(angle), s = std::sin(angle), k = 1.0f - c;
    float m[3][3] = {{c + k * a[0] * a[0], k * a[0] * a[1] - s * a[2], k * a[0] * a[2] + s * a[1]},
                     {k * a[1] * a[0] + s * a[2], c + k * a[1] * a[1], k * a[1] * a[2] - s * a[0]},
                     {k * a[2] * a[0] - s * a[1], k * a[2] * a[1] + s * a[0], c + k * a[2] * a[2]}};
    // Swapping row and column makes the transpose. A quarter turn about z gives a first row of 0,
    // 1, 0, so x turns to y.
    for (int row = 0; row < 3; ++row)
      for (int col = 0; col < 3; ++col) delta[row * 4 + col] = m[col][row];
  }
  alignas(16) float in[16], out[16];
  // Working on aligned copies lets the caller pass matrices of any alignment, and the same one for
  // input and output.
  std::memcpy(in, matrixIn, sizeof(in));
  MultiplyAffine(out, delta, in);
  // The fourth column is carried over from the input, whatever the multiplication put there.
  out[3] = in[3];
  out[7] = in[7];
  out[11] = in[11];
  out[15] = in[15];
  std::memcpy(matrixOut, out, sizeof(out));
}

}  // namespace animation
