// Reads arbitrary bytes as a model file and walks its whole object tree.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "animation/ControlledAnimation.h"
#include "animation/Convert.h"
#include "animation/Curve.h"
#include "animation/FileInfo.h"
#include "animation/Mirror.h"

using namespace animation;

namespace {

// Adds up what the walks and samples read, so that each read has a use; the sum itself is never
// looked at.
uint64_t g_sink = 0;

// Descends by the type description, each nested object or array element one level deeper. Data
// read from a file can refer back to itself, so the limit of 32 is what ends the recursion on a
// cycle; a null object simply ends its branch.
void Walk(const granny_data_type_definition* type, void* object, int depth) {
  if (!object || depth > 32) return;
  granny_member_iterator it;
  for (IterateOverObject(type, object, &it); IteratorIsValid(&it); AdvanceIterator(&it)) {
    switch (it.Member->Kind) {
      case GrannyStringMember: {
        const char* text = static_cast<const char*>(IteratorObjectPointer(&it));
        // Measuring the text reads it through to its terminator, so the characters are touched and
        // not just the pointer.
        if (text) g_sink += std::strlen(text);
        break;
      }
      case GrannyInlineMember:
      case GrannyReferenceMember:
      case GrannyVariantReferenceMember: {
        granny_member_iterator inner;
        // The inner iterator supplies both the type and the address for the next level; one that
        // is not valid ends the branch here.
        IterateIntoMember(&it, &inner);
        if (IteratorIsValid(&inner)) Walk(inner.Member, inner.Address, depth + 1);
        break;
      }
      case GrannyReferenceToArrayMember:
      case GrannyReferenceToVariantArrayMember:
      case GrannyArrayOfReferencesMember: {
        granny_member_iterator elements;
        IterateOverSubMembers(&it, &elements);
        // At most 64 elements of an array are visited: the depth limit bounds how deep the walk
        // goes, not how wide.
        for (int32_t i = 0; IteratorIsValid(&elements) && i < 64; ++i, AdvanceIterator(&elements)) {
          granny_member_iterator element;
          IterateOverElement(&elements, &element);
          // An element that can be entered is walked as an object. Otherwise only its start is
          // read, and only when the array holds objects of a known type and a size above zero.
          if (IteratorIsValid(&element))
            Walk(element.Member, element.Address, depth + 1);
          else if (elements.Mode == IterateArrayOfObjects && elements.ElementSize > 0 && elements.Member)
            g_sink += *elements.Address;
        }
        break;
      }
      default:
        if (GrannyMemberStorageSize(it.Member) > 0) g_sink += *it.Address;
        break;
    }
  }
}

// Samples a curve the way track sampling does, when it passes the checks made before binding.
void Sample(const granny_curve2* curve, int32_t maximumDimension) {
  // Has to come first, since the calls below use the curve's own contents with fixed buffers.
  // Callers pass at most 16 as the maximum, which is the length of identity and result.
  if (!CurveIsSafeToSample(curve, maximumDimension)) return;
  int32_t dimension = GrannyCurveGetDimension(curve);
  float identity[16] = {};
  float result[16];
  if (GrannyCurveIsIdentity(curve) || dimension == 0) return;
  // These curves need no window of neighbouring knots: the value at knot 0 is taken directly.
  if (GrannyCurveIsConstantNotIdentity(curve) || GrannyCurveIsKeyframed(curve)) {
    GrannyCurveExtractKnotValue(curve, 0, result, identity);
    g_sink += static_cast<uint64_t>(result[0] != 0);
    return;
  }
  // Room for eight knots and eight controls of up to 16 components each, 128 floats.
  float knots[8], controls[8 * 16];
  for (float t : {0.0f, 0.3f, 1.7f}) {
    int32_t knot = GrannyCurveFindKnot(curve, t);
    const float* K = nullptr;
    const float* P = nullptr;
    GrannyBuildBSplineWindow(dimension, curve, curve, curve, 1.0f, 1.0f, 1.0f, knot, knots, controls, &K, &P,
                             identity);
    // The flag is set for four components, which covers orientation curves but also a vector track
    // of dimension 4.
    GrannyEvaluateBSpline(GrannyCurveGetDegree(curve), dimension, dimension == 4, K, P, t, result);
    g_sink += static_cast<uint64_t>(result[0] != 0);
  }
}

void SampleTracks(const granny_track_group* group) {
  if (!group) return;
  for (int32_t i = 0; i < group->TransformTrackCount; ++i) {
    const granny_transform_track& track = group->TransformTracks[i];
    // The limits are the component counts: 3 for a position, 4 for a quaternion, 9 for a 3x3 scale
    // and shear matrix.
    Sample(&track.PositionCurve, 3);
    Sample(&track.OrientationCurve, 4);
    Sample(&track.ScaleShearCurve, 9);
  }
  for (int32_t i = 0; i < group->VectorTrackCount; ++i) {
    const granny_vector_track& track = group->VectorTracks[i];
    // The dimension is read from the file, so it is checked against Sample's 16-float buffers
    // before it is used as the limit; a track of 17 is skipped.
    if (track.Dimension > 0 && track.Dimension <= 16) Sample(&track.ValueCurve, track.Dimension);
  }
}

// The same animation mirrored and carried over from the file's first model's skeleton.
void PlayMirroredAndRebased(granny_file_info* info, granny_animation* animation, granny_model_instance* instance,
                            granny_local_pose* pose, granny_world_pose* world) {
  int32_t bones = instance->Skeleton->BoneCount, group = -1;
  // The index found here is used on the builder's entries unchecked, so a failed search must
  // return. At least one bone is needed because bone 0 is read back below.
  if (bones < 1 || !FindTrackGroupForModel(animation, instance->SourceModel->Name, &group)) return;
  granny_mirror_specification* mirror = GrannyCreateMirrorSpecification(bones, 1);
  if (!mirror) return;
  // Pairs the bones from both ends: with five, 0 goes with 4, 1 with 3, and 2 with itself. Play
  // skips skeletons above 4096 bones, so each index fits 16 bits.
  for (int32_t i = 0; i < bones; ++i) mirror->MirrorBones[i] = static_cast<uint16_t>(bones - 1 - i);
  granny_controlled_animation_builder* builder = GrannyOpenAnimationBuilder(0.0f, animation);
  if (builder) {
    GrannyBindBuilderTrackGroup(builder, group, instance);
    builder->TrackGroups[group].MirrorSpecification = mirror;
    // Play calls this from its loop over the models, so there is a first entry to load, though it
    // may be null when a later model is playing. For the first model both bases are the same.
    builder->TrackGroups[group].ID.FromBasis = LoadAt<granny_model*>(info->Models);
    builder->TrackGroups[group].ID.ToBasis = instance->SourceModel;
    if (granny_control* control = GrannyCloseAnimationBuilder(builder)) {
      GrannySetModelInstanceClock(instance, 0.4f);
      GrannySampleModelAnimationsIntoPose(instance, bones, nullptr, pose, world);
      g_sink += static_cast<uint64_t>(GrannyGetWorldPoseBoneMatrix(world, 0)[13] != 0);
      GrannyReleaseControl(control);
    }
  }
  // Freed only after the control is released, because the builder's entry was given this pointer
  // rather than a copy.
  ANIM_FREE(mirror);
}

// Plays every animation on every model the way a character does: instance, bind, sample, move.
void Play(granny_file_info* info) {
  // Four models and four animations bound the work at 16 pairs for each input.
  for (int32_t m = 0; m < info->ModelCount && m < 4; ++m) {
    granny_model* model = LoadAt<granny_model*>(info->Models + m);
    if (!model || !model->Skeleton || model->Skeleton->BoneCount > 4096) continue;
    granny_model_instance* instance = GrannyCreateModelInstance(model);
    if (!instance) continue;
    int32_t bones = model->Skeleton->BoneCount;
    granny_local_pose* pose = GrannyCreateLocalPose(bones);
    granny_world_pose* world = GrannyCreateWorldPose(bones);
    for (int32_t a = 0; a < info->AnimationCount && a < 4; ++a) {
      granny_animation* animation = LoadAt<granny_animation*>(info->Animations + a);
      if (!animation) continue;
      granny_control* control = GrannyStartControlledAnimation(0.0f, animation, instance);
      if (!control) continue;
      // A loop count of 0 keeps the control looping, so the clock at 2.3 still plays a short
      // animation instead of resting at its end.
      GrannyChangeControlLoopCount(control, 0);
      for (float clock : {0.1f, 0.7f, 2.3f}) {
        GrannySetModelInstanceClock(instance, clock);
        GrannySampleModelAnimationsIntoPose(instance, bones, nullptr, pose, world);
        if (bones > 0) g_sink += static_cast<uint64_t>(GrannyGetWorldPoseBoneMatrix(world, 0)[12] != 0);
        float placement[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        GrannyAdvanceModelMatrix(instance, 0.5f, placement, placement, false);
      }
      GrannyReleaseControl(control);
      // Runs once the plain control is released, so the mirrored one plays alone on the instance
      // while reusing its poses.
      PlayMirroredAndRebased(info, animation, instance, pose, world);
    }
    GrannyReleaseLocalPose(pose);
    GrannyReleaseWorldPose(world);
    GrannyReleaseModelInstance(instance);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The 16 MiB limit also keeps the cast of the size to int32_t exact.
  if (size > (1u << 24)) return 0;
  granny_file* file = GrannyReadFileFromMemory(static_cast<int32_t>(size), data);
  if (!file) return 0;
  granny_file_info* info = GrannyGetFileInfoTree(file);
  if (info) {
    Walk(GrannyFileInfoType, info, 0);
    granny_track_group** groups = info->TrackGroups;
    for (int32_t i = 0; i < info->TrackGroupCount; ++i) SampleTracks(LoadAt<granny_track_group*>(groups + i));
    Play(info);
  }
  // The info tree belongs to the file, so the walk, the sampling and the playing all have to be
  // over by now.
  GrannyReleaseFile(file);
  return 0;
}
