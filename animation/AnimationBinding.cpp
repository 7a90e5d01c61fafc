/*
 * Matches a model's bones to the transform tracks of one animation track group and samples the
 * matched curves into bone matrices. Building a binding finds a track for each bone, sorts its
 * three curves into kinds, stores a first-key transform and picks a sampler function from those
 * kinds. Finished bindings sit in a set ordered by identifier, so equal requests share one record
 * with a use count. Records without users are also chained in an unused list until they are
 * trimmed or flushed. The set, the list and the counters change together and without a lock, so
 * two threads must not enter the cache functions at once.
 */
#include "animation/AnimationBinding.h"

#include <array>
#include <cmath>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "animation/Allocators.h"
#include "animation/Curve.h"
#include "animation/Mirror.h"

namespace animation {

// ---- Track groups and masks ----

float GetTrackMaskWeight(const granny_track_mask* mask, int32_t index) {
  // Indices at or past WeightCount fall back to the default, so a mask may store weights for its
  // first entries only. With two stored weights, index 1 reads Weights[1] and index 2 gives
  // DefaultWeight.
  return index < mask->WeightCount ? mask->Weights[index] : mask->DefaultWeight;
}

// Splits one 32-bit word into halves. The upper half passes through int16_t and so comes back
// signed: 0xFFFF0003 gives 3 in low and -1 in high.
void GetTrackGroupFlags(const granny_track_group* group, uint32_t* low, int32_t* high) {
  uint32_t flags = static_cast<uint32_t>(group->AccumulationFlags);
  *low = flags & 0xFFFF;
  *high = static_cast<int16_t>(flags >> 16);
}

// Scans from the front, so the lowest index wins when several groups share a name. Null entries
// and groups with bit 0x8 set are passed over even if the name would match. The index is written
// in both outcomes, as -1 on failure.
bool FindTrackGroupForModel(const granny_animation* animation, const char* modelName, int32_t* index) {
  for (int32_t i = 0; i < animation->TrackGroupCount; ++i) {
    const granny_track_group* group = LoadAt<granny_track_group*>(animation->TrackGroups + i);
    if (group && !(group->AccumulationFlags & 0x8) && NamesEqual(group->Name, modelName)) {
      *index = i;
      return true;
    }
  }
  *index = -1;
  return false;
}

// Bit 0x2 selects the binary search, so it may only be set on a group whose tracks are sorted in
// the order CompareNamesForSearch uses; in any other order an existing name could be missed. Among
// duplicate names the binary search may land on any of them, while the plain scan returns the
// first.
bool FindTrackByName(const granny_track_group* group, const char* name, int32_t* index) {
  *index = -1;
  if (!group) return false;
  const granny_transform_track* tracks = group->TransformTracks;
  if (group->AccumulationFlags & 0x2) {
    // Sorted by name: the search range halves at each probe.
    search_range range;
    SearchRangeInit(&range, group->TransformTrackCount);
    while (SearchRangeNotEmpty(&range)) {
      const int32_t probe = SearchRangeMiddle(&range);
      const int32_t order = CompareNamesForSearch(name, tracks[probe].Name);
      if (order == 0) {
        *index = probe;
        return true;
      }
      if (order > 0)
        SearchRangeAbove(&range, probe);
      else
        SearchRangeBelow(&range, probe);
    }
    return false;
  }
  for (int32_t i = 0; i < group->TransformTrackCount; ++i) {
    if (NamesEqualExact(tracks[i].Name, name)) {
      *index = i;
      return true;
    }
  }
  return false;
}

// Captures a part of each track name through the pattern and compares that part with the given
// name, which BuildAnimationBinding has already captured from the bone name. The scan is linear
// even for a sorted group, because the order of whole names says nothing about the order of their
// captured parts. A null name matches nothing.
bool FindTrackByRule(const granny_track_group* group, const char* name, const char* trackPattern,
                     int32_t* index) {
  *index = -1;
  if (!group) return false;
  char rewritten[512];
  for (int32_t i = 0; i < group->TransformTrackCount; ++i) {
    if (!WildcardCapture(group->TransformTracks[i].Name, trackPattern, rewritten, sizeof(rewritten)))
      continue;
    if (name && std::strcmp(rewritten, name) == 0) {
      *index = i;
      return true;
    }
  }
  return false;
}

bool FindVectorTrack(const granny_track_group* group, const char* name, uint32_t trackKey, int32_t* index) {
  *index = -1;
  if (!group) return false;
  for (int32_t i = 0; i < group->VectorTrackCount; ++i) {
    const granny_vector_track& track = group->VectorTracks[i];
    // Key and name must both agree, so tracks that share a name but carry different keys stay
    // distinct. The cheap integer test comes first and spares most string compares.
    if (track.TrackKey == trackKey && NamesEqualExact(track.Name, name)) {
      *index = i;
      return true;
    }
  }
  return false;
}

bool TrackHasKeyframedCurve(const granny_transform_track* track) {
  return GrannyCurveIsKeyframed(&track->PositionCurve) || GrannyCurveIsKeyframed(&track->OrientationCurve) ||
         GrannyCurveIsKeyframed(&track->ScaleShearCurve);
}

// ---- Identifiers ----

void InitBindingIdentifier(granny_animation_binding_identifier* id, const granny_animation* animation,
                           int32_t trackGroupIndex) {
  id->Animation = animation;
  id->SourceTrackGroupIndex = trackGroupIndex;
  // With these patterns and no mapping, BuildAnimationBinding looks tracks up directly by bone
  // name.
  id->TrackPattern = "*";
  id->BonePattern = "*";
  id->TrackMapping = nullptr;
  // The model must be filled in before the identifier is used to acquire a binding, since building
  // fails without a model and its skeleton. The two bases may stay as they are: equal bases,
  // including two nulls, mean that no retargeter is acquired.
  id->OnModel = nullptr;
  id->FromBasis = nullptr;
  id->ToBasis = nullptr;
}

namespace {

// Relies on operator< alone, so it serves integers, addresses and bools alike. False orders before
// true, which OrderStrings uses for its null test.
template <typename T>
int32_t Order(T a, T b) {
  return a < b ? -1 : b < a ? 1 : 0;
}

// Two null strings are equal, and a null sorts before a string that is present: null against "a"
// becomes Order(false, true), which is -1.
int32_t OrderStrings(const char* a, const char* b) {
  if (!a || !b) return Order(a != nullptr, b != nullptr);
  int c = std::strcmp(a, b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

}  // namespace

// Defines the order of the cache set; the first field that differs decides. Animation has to stay
// the first field, because FirstBindingOfAnimation and NextBindingOfAnimation depend on all
// bindings of one animation being neighbours. Patterns are compared by their text, but mappings by
// address, so two mappings with equal contents in different arrays make different identifiers.
int32_t CompareBindingIdentifiers(const granny_animation_binding_identifier& a,
                                  const granny_animation_binding_identifier& b) {
  // Addresses are compared as integers because the result of < on pointers to unrelated objects is
  // unspecified.
  auto address = [](const void* p) { return reinterpret_cast<uintptr_t>(p); };
  if (int32_t c = Order(address(a.Animation), address(b.Animation))) return c;
  if (int32_t c = Order(a.SourceTrackGroupIndex, b.SourceTrackGroupIndex)) return c;
  if (int32_t c = Order(address(a.OnModel), address(b.OnModel))) return c;
  if (int32_t c = Order(address(a.FromBasis), address(b.FromBasis))) return c;
  if (int32_t c = Order(address(a.ToBasis), address(b.ToBasis))) return c;
  if (int32_t c = OrderStrings(a.TrackPattern, b.TrackPattern)) return c;
  if (int32_t c = OrderStrings(a.BonePattern, b.BonePattern)) return c;
  return Order(address(a.TrackMapping), address(b.TrackMapping));
}

// ---- Sampling ----

namespace {

const float IdentityPosition[3] = {0, 0, 0};
const float IdentityOrientation[4] = {0, 0, 0, 1};
const float IdentityScaleShear[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// The first test that holds decides, and a curve that passes none of them counts as a spline.
uint8_t KindOf(const granny_curve2* curve) {
  if (GrannyCurveIsIdentity(curve)) return CurveKindIdentity;
  if (GrannyCurveIsConstantNotIdentity(curve)) return CurveKindConstant;
  if (GrannyCurveIsKeyframed(curve)) return CurveKindKeyframed;
  return CurveKindSpline;
}

// A curve a file gives that cannot be sampled safely (unknown format, wrong dimension, arrays that do not
// fit) plays as the identity.
bool Usable(const granny_curve2* curve, int32_t dimension) {
  if (!CurveIsSafeToSample(curve, dimension)) return false;
  // An identity curve passes whatever dimension it reports, since its values are never read.
  // Another curve must match the part exactly, because the evaluator writes that many floats into
  // a buffer of that size.
  return GrannyCurveIsIdentity(curve) || GrannyCurveGetDimension(curve) == dimension;
}

// Writes dimension floats to out by the shortest route for the kind. The curve is not checked
// again here, so the kind has to come from KindOf on a curve that passed Usable, or be the
// identity, which leaves the curve untouched.
void EvaluateTrackCurve(const granny_sample_context& context, int32_t dimension, const granny_curve2* curve,
                        uint8_t kind, float* out, const float* identity, bool normalize) {
  switch (kind) {
    case CurveKindIdentity:
      std::memcpy(out, identity, 4 * static_cast<size_t>(dimension));
      return;
    case CurveKindConstant:
      GrannyCurveExtractKnotValue(curve, 0, out, identity);
      return;
    case CurveKindKeyframed: {
      int32_t keys = GrannyCurveGetKnotCount(curve);
      // Holds the frame within the existing keys: with 10 keys, frame -1 reads key 0 and frame 12
      // reads key 9. With no keys a frame of 0 or more becomes -1 here, which the next line turns
      // back into 0.
      int32_t frame = context.FrameIndex < 0 ? 0 : context.FrameIndex >= keys ? keys - 1 : context.FrameIndex;
      GrannyCurveExtractKnotValue(curve, frame < 0 ? 0 : frame, out, identity);
      return;
    }
    default:
      break;
  }
  float t = context.LocalClock;
  int32_t knot = GrannyCurveFindKnot(curve, t);
  // Room for eight knots and eight controls of up to nine floats each, nine being the scale-shear
  // dimension.
  float knotBuffer[8], controlBuffer[8 * 9];
  const float* K = nullptr;
  const float* P = nullptr;
  // For a looping end the curve is passed as its own neighbour, one LocalDuration away, so that a
  // window near that end can draw on the opposite one.
  const granny_curve2* before = context.UnderflowLoop ? curve : nullptr;
  const granny_curve2* after = context.OverflowLoop ? curve : nullptr;
  float d = context.LocalDuration;
  GrannyBuildBSplineWindow(dimension, before, curve, after, d, d, d, knot, knotBuffer, controlBuffer, &K, &P,
                           identity);
  int32_t degree = GrannyCurveGetDegree(curve);
  if (dimension == 4 && normalize) {
    // Neighbouring controls in opposite hemispheres would blend through zero: make them agree first.
    float controls[4 * 4];
    // P points at the last control in use, with the earlier ones in front of it. For degree 2 the
    // copy takes 12 floats starting at P - 8, and passing controls + 4 * degree below restores the
    // same layout. The copy is needed because the signs are changed in place while P is read-only.
    // The buffer holds four quaternions, enough for degree 3.
    std::memcpy(controls, P - 4 * degree, sizeof(float) * 4 * (degree + 1));
    GrannyMakeQuaternionsContinuous(degree + 1, controls);
    GrannyEvaluateBSpline(degree, 4, true, K, controls + 4 * degree, t, out);
    return;
  }
  GrannyEvaluateBSpline(degree, dimension, normalize, K, P, t, out);
}

// Each part takes two bits, position lowest, then orientation, then scale-shear. A CurveKinds of
// 0x24, binary 100100, gives 0 for part 0, 1 for part 1 and 2 for part 2.
uint8_t PartKind(const granny_bound_transform_track& b, int part) { return (b.CurveKinds >> (2 * part)) & 3; }

// Decides on the kinds at run time and goes through a complete transform, so it also takes
// keyframed curves, which the specialised samplers cannot.
void GeneralSampler(const granny_sample_context& context, const granny_bound_transform_track& bound,
                    const granny_transform&, const float* parent, float* world) {
  granny_transform t;
  SampleTrackTransform(context, bound, &t);
  ComposeBoneMatrix(t, parent, world);
}

// Samplers specialised on the kinds of a track's three curves (0 identity, 1 constant, 2 evaluated): an
// identity part is skipped, a constant part comes from the stored first-key transform, and the world
// matrix is composed by the cheapest product the present parts allow. Each gives the general sampler's
// result.
template <int PositionKind, int OrientationKind, int ScaleShearKind>
void KindSampler(const granny_sample_context& context, const granny_bound_transform_track& bound,
                 const granny_transform&, const float* parent, float* world) {
  // Known at compile time, so each instantiation keeps only the branches its own kinds need.
  constexpr uint32_t flags = (PositionKind ? GrannyHasPosition : 0u) |
                             (OrientationKind ? GrannyHasOrientation : 0u) |
                             (ScaleShearKind ? GrannyHasScaleShear : 0u);
  if constexpr (flags == 0) {
    std::memcpy(world, parent, 16 * sizeof(float));
  } else {
    const granny_transform_track* track = bound.SourceTrack;
    const granny_transform& lod = bound.LODTransform;
    float position[3], orientation[4];
    const float* p = IdentityPosition;
    const float* q = IdentityOrientation;
    // A constant part costs no evaluation: the pointer goes straight to the value
    // ComputeLODTransform stored, where the orientation is already normalised.
    if constexpr (PositionKind == 1) p = lod.Position;
    if constexpr (PositionKind == 2) {
      // The kind can be fixed as spline because ChooseTrackSampler sends any track with a
      // keyframed curve to GeneralSampler, so none arrives here.
      EvaluateTrackCurve(context, 3, &track->PositionCurve, CurveKindSpline, position, IdentityPosition, false);
      p = position;
    }
    if constexpr (OrientationKind == 1) q = lod.Orientation;
    if constexpr (OrientationKind == 2) {
      EvaluateTrackCurve(context, 4, &track->OrientationCurve, CurveKindSpline, orientation, IdentityOrientation,
                         true);
      q = orientation;
    }
    if constexpr (flags == GrannyHasPosition) {
      MatrixRoutineTable.PreTranslate(p, parent, world);
    } else if constexpr (ScaleShearKind == 0) {
      // Without a position part, p still points at the identity position, so one routine serves
      // both cases.
      MatrixRoutineTable.PositionOrientationTimes(p, q, parent, world);
    } else {
      granny_transform t;
      t.Flags = flags;
      // TransformTimes takes a whole transform, so position and orientation are filled in even
      // when absent, then with the identity values, while Flags tells which parts are present.
      std::memcpy(t.Position, p, sizeof(t.Position));
      std::memcpy(t.Orientation, q, sizeof(t.Orientation));
      if constexpr (ScaleShearKind == 1) std::memcpy(t.ScaleShear, lod.ScaleShear, sizeof(t.ScaleShear));
      if constexpr (ScaleShearKind == 2)
        EvaluateTrackCurve(context, 9, &track->ScaleShearCurve, CurveKindSpline, &t.ScaleShear[0][0],
                           IdentityScaleShear, false);
      MatrixRoutineTable.TransformTimes(&t, parent, world);
    }
  }
}

// Reads the index as three base-3 digits. Index 15 gives 15 / 9 = 1, 15 / 3 % 3 = 2 and 15 % 3 =
// 0: constant position, evaluated orientation, identity scale-shear. ChooseTrackSampler must build
// its index with the same digit order.
template <int Index>
constexpr track_sampler KindSamplerAt = KindSampler<Index / 9, Index / 3 % 3, Index % 3>;

template <int... Index>
constexpr std::array<track_sampler, sizeof...(Index)> MakeSamplerTable(std::integer_sequence<int, Index...>) {
  return {KindSamplerAt<Index>...};
}

// Indexed by 9 x position kind + 3 x orientation kind + scale-shear kind.
constexpr std::array<track_sampler, 27> SamplerTable = MakeSamplerTable(std::make_integer_sequence<int, 27>());

// Used for bones without a track. The pose comes from the caller's rest argument, and neither the
// clock nor the binding is looked at.
void RestSampler(const granny_sample_context&, const granny_bound_transform_track&,
                 const granny_transform& rest, const float* parent, float* world) {
  ComposeBoneMatrix(rest, parent, world);
}

// Stores the first key of each part that is not the identity and marks it in Flags. The samplers
// read constant parts from here, so this has to run after CurveKinds and SourceTrack are set and
// before the binding is sampled.
void ComputeLODTransform(granny_bound_transform_track* b) {
  granny_transform& t = b->LODTransform;
  MakeIdentityTransform(&t);
  const granny_transform_track* track = b->SourceTrack;
  if (PartKind(*b, 0) != CurveKindIdentity) {
    GrannyCurveExtractKnotValue(&track->PositionCurve, 0, t.Position, IdentityPosition);
    t.Flags |= GrannyHasPosition;
  }
  if (PartKind(*b, 1) != CurveKindIdentity) {
    GrannyCurveExtractKnotValue(&track->OrientationCurve, 0, t.Orientation, IdentityOrientation);
    // Constant orientations are later copied from here as they stand, so this one normalisation
    // serves every sample.
    NormalizeQuaternion(t.Orientation);
    t.Flags |= GrannyHasOrientation;
  }
  if (PartKind(*b, 2) != CurveKindIdentity) {
    GrannyCurveExtractKnotValue(&track->ScaleShearCurve, 0, &t.ScaleShear[0][0], IdentityScaleShear);
    t.Flags |= GrannyHasScaleShear;
  }
}

float Dot4(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]; }

}  // namespace

void SampleTrackTransform(const granny_sample_context& context, const granny_bound_transform_track& bound,
                          granny_transform* out) {
  // Parts of identity kind are skipped in the loop below, so their values have to be in place
  // beforehand; their flags stay clear.
  MakeIdentityTransform(out);
  const granny_transform_track* track = bound.SourceTrack;
  struct part {
    const granny_curve2* Curve;
    int32_t Dimension;
    float* Out;
    const float* Identity;
    const float* Lod;
    uint32_t Flag;
  } parts[3] = {
      {&track->PositionCurve, 3, out->Position, IdentityPosition, bound.LODTransform.Position,
       GrannyHasPosition},
      {&track->OrientationCurve, 4, out->Orientation, IdentityOrientation, bound.LODTransform.Orientation,
       GrannyHasOrientation},
      {&track->ScaleShearCurve, 9, &out->ScaleShear[0][0], IdentityScaleShear,
       &bound.LODTransform.ScaleShear[0][0], GrannyHasScaleShear},
  };
  for (int i = 0; i < 3; ++i) {
    uint8_t kind = PartKind(bound, i);
    if (kind == CurveKindIdentity) continue;
    // Copied from the stored transform and not from the curve, which gives a constant orientation
    // in its normalised form.
    if (kind == CurveKindConstant)
      std::memcpy(parts[i].Out, parts[i].Lod, 4 * static_cast<size_t>(parts[i].Dimension));
    else
      EvaluateTrackCurve(context, parts[i].Dimension, parts[i].Curve, kind, parts[i].Out, parts[i].Identity,
                         i == 1);
    out->Flags |= parts[i].Flag;
  }
}

void SampleRootPositionOrientation(const granny_sample_context& context, const granny_transform_track* track,
                                   float* position, float* orientation) {
  granny_sample_context ends = context;
  // Only the local copy stops looping. Neither end of the curve then has a neighbour to blend
  // with, so samples near the ends stay with the curve's own keys.
  ends.UnderflowLoop = ends.OverflowLoop = 0;
  // The track comes without a binding, so there are no stored kinds and each call classifies the
  // curves anew. An unusable curve becomes the identity, just as it does when a binding is built.
  auto kind = [](const granny_curve2* c, int32_t dimension) {
    return Usable(c, dimension) ? KindOf(c) : static_cast<uint8_t>(CurveKindIdentity);
  };
  EvaluateTrackCurve(ends, 3, &track->PositionCurve, kind(&track->PositionCurve, 3), position,
                     IdentityPosition, false);
  EvaluateTrackCurve(ends, 4, &track->OrientationCurve, kind(&track->OrientationCurve, 4), orientation,
                     IdentityOrientation, true);
}

void SampleRootScaleShearOnly(const granny_sample_context& context, const granny_bound_transform_track& bound,
                              const float* parent, float* world) {
  uint8_t kind = PartKind(bound, 2);
  if (kind == CurveKindIdentity) {
    std::memcpy(world, parent, 16 * sizeof(float));
    return;
  }
  granny_transform t;
  MakeIdentityTransform(&t);
  EvaluateTrackCurve(context, 9, &bound.SourceTrack->ScaleShearCurve, kind, &t.ScaleShear[0][0],
                     IdentityScaleShear, false);
  // Position and orientation hold the identity but are flagged as present, so the whole transform
  // is composed while only the scale-shear alters the parent matrix.
  t.Flags = GrannyHasPosition | GrannyHasOrientation | GrannyHasScaleShear;
  ComposeBoneMatrix(t, parent, world);
}

void QuaternionToRotationVector(float* rotation, const float* q) {
  float s = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
  float angle = 2.0f * std::atan2(s, q[3]);
  // A quaternion without a vector part has no axis, so the zero scale avoids a division by zero
  // and gives a zero vector.
  float scale = s != 0.0f ? angle / s : 0.0f;
  for (int i = 0; i < 3; ++i) rotation[i] = q[i] * scale;
}

track_sampler ChooseTrackSampler(const granny_bound_transform_track& bound) {
  if (!bound.SourceTrack) return RestSampler;
  int32_t index = 0;
  for (int part = 0; part < 3; ++part) {
    uint8_t kind = PartKind(bound, part);
    if (kind == CurveKindKeyframed) return GeneralSampler;
    // Adds one base-3 digit for each part. Constant position, spline orientation and identity
    // scale-shear run through 1, then 1 x 3 + 2 = 5, then 5 x 3 + 0 = 15.
    index = index * 3 + (kind == CurveKindSpline ? 2 : kind);
  }
  return SamplerTable[index];
}

track_sampler GeneralTrackSampler() { return GeneralSampler; }

// ---- The cache ----

namespace {

// Reads nothing but ID, so a temporary binding with only that field filled can serve as a search
// key. The ID of a cached binding must not change, or the set could no longer find it.
struct identifier_order {
  bool operator()(const granny_animation_binding* a, const granny_animation_binding* b) const {
    return CompareBindingIdentifiers(a->ID, b->ID) < 0;
  }
};

// Holds plain pointers: erasing an entry does not free the record, which FreeAnimationBinding does
// as a separate step.
std::set<granny_animation_binding*, identifier_order> g_cache;
granny_animation_binding* g_unusedHead = nullptr;
granny_animation_binding* g_unusedTail = nullptr;
// Built and Freed only grow, while Bindings is the number now cached or just built, so Bindings
// equals Built minus Freed. InUse counts the bindings whose UsedBy is above zero.
animation_binding_cache_counts g_counts{};
int32_t g_maximumUnused = 0;

// The binding must not be on the list already, because both of its links are overwritten.
void AppendUnused(granny_animation_binding* b) {
  b->NextUnused = nullptr;
  b->PreviousUnused = g_unusedTail;
  if (g_unusedTail)
    g_unusedTail->NextUnused = b;
  else
    g_unusedHead = b;
  g_unusedTail = b;
}

// A binding that has no predecessor and is not the head counts as unlinked and is left alone,
// which lets FreeAnimationBinding call this for any binding. The test only works if unlinked
// bindings keep null links, hence the clearing at the end.
void RemoveUnused(granny_animation_binding* b) {
  if (b->PreviousUnused)
    b->PreviousUnused->NextUnused = b->NextUnused;
  else if (g_unusedHead == b)
    g_unusedHead = b->NextUnused;
  else
    return;  // not on the list
  if (b->NextUnused)
    b->NextUnused->PreviousUnused = b->PreviousUnused;
  else
    g_unusedTail = b->PreviousUnused;
  b->PreviousUnused = b->NextUnused = nullptr;
}

// Returns a record with no users that is in neither the set nor the unused list;
// AcquireAnimationBinding does both. Null means that the model, skeleton or track group is
// missing, or that the allocation failed.
granny_animation_binding* BuildAnimationBinding(const granny_animation_binding_identifier& id) {
  const granny_track_group* group = GetBindingTrackGroup(id);
  if (!id.OnModel || !id.OnModel->Skeleton || !group) {
    ANIM_PARAMETER_CHECK(AnimationLogMessage);
    return nullptr;
  }
  const granny_skeleton* skeleton = id.OnModel->Skeleton;
  granny_aggr_alloc aggregate;
  AggregateInit(&aggregate, __FILE__, __LINE__);
  AggregateSetAlignment(&aggregate, 8);
  void* record = nullptr;
  uint64_t at = AggregatePushPiece(&aggregate, &record, sizeof(granny_animation_binding));
  // Puts one track binding for each bone in the same block as the record. Allocation fills in the
  // TrackBindings pointer and its count, and a single ANIM_FREE of the record releases both.
  AggregatePushArray(&aggregate, at, offsetof(granny_animation_binding, TrackBindings),
                     offsetof(granny_animation_binding, TrackBindingCount), skeleton->BoneCount,
                     sizeof(granny_bound_transform_track));
  // The code below relies on zeroed memory: CurveKinds is built up with |=, UsedBy counts from 0,
  // the list links must be null, and SourceTrack and Retargeter stay null where nothing sets them.
  AggregateZeroFill(&aggregate);
  if (!AggregateAllocate(&aggregate, SourceStem(__FILE__), __LINE__, GrannyAllocationInstance))
    return nullptr;
  auto* binding = static_cast<granny_animation_binding*>(record);
  // The pointers in the identifier are kept as given, and the set's comparison reads the pattern
  // text, so the strings have to outlive the cached binding.
  binding->ID = id;
  // An installed comparison decides what names are equal; patterns and mappings are then not used.
  bool plainNames = GetStringComparisonCallback() ||
                    (MatchesEverything(id.TrackPattern) && MatchesEverything(id.BonePattern) && !id.TrackMapping);
  bool keyframed = false;
  for (int32_t k = 0; k < skeleton->BoneCount; ++k) {
    granny_bound_transform_track& b = binding->TrackBindings[k];
    const char* boneName = skeleton->Bones[k].Name;
    int32_t t = -1;
    if (plainNames) {
      FindTrackByName(group, boneName, &t);
    } else if (id.TrackMapping) {
      // The mapping is indexed by track and holds bone numbers, so it needs an entry for each
      // transform track. The loop runs to the end and the last match wins: if tracks 2 and 5 both
      // name bone k, track 5 is used.
      for (int32_t l = 0; l < group->TransformTrackCount; ++l)
        if (id.TrackMapping[l] == k) t = l;
    } else {
      char rewritten[512];
      // A bone whose name does not fit BonePattern keeps t at -1 and so stays in its rest pose.
      if (WildcardCapture(boneName, id.BonePattern, rewritten, sizeof(rewritten)))
        FindTrackByRule(group, rewritten, id.TrackPattern, &t);
    }
    b.LODError = LoadAt<float>("\xFF\xFF\x0F\x7F");  // never faded
    if (t < 0) {
      b.SourceTrackIndex = -1;
      b.Sampler = RestSampler;
      MakeIdentityTransform(&b.LODTransform);
      continue;
    }
    // The stored index has 16 bits. A track past 32767 is still sampled through SourceTrack, but
    // its index of -1 makes the functions that apply and store LOD errors skip it.
    b.SourceTrackIndex = t > 32767 ? -1 : static_cast<int16_t>(t);
    if (t > 32767) ANIM_PARAMETER_CHECK(AnimationLogMessage);
    const granny_transform_track* track = &group->TransformTracks[t];
    b.SourceTrack = track;
    const granny_curve2* curves[3] = {&track->PositionCurve, &track->OrientationCurve,
                                      &track->ScaleShearCurve};
    const int32_t dimensions[3] = {3, 4, 9};
    bool anyKeyframed = false, allConstant = true;
    for (int i = 0; i < 3; ++i) {
      uint8_t kind =
          Usable(curves[i], dimensions[i]) ? KindOf(curves[i]) : static_cast<uint8_t>(CurveKindIdentity);
      b.CurveKinds |= static_cast<uint8_t>(kind << (2 * i));
      anyKeyframed = anyKeyframed || kind == CurveKindKeyframed;
      allConstant = allConstant && kind <= CurveKindConstant;
    }
    ComputeLODTransform(&b);
    // With no part that varies over time, the stored first-key transform equals the track at any
    // clock, so using it in place of the curves costs nothing.
    if (allConstant) b.LODError = 0.0f;
    b.Sampler = ChooseTrackSampler(b);
    bool forced = track->Flags & 1;
    if (anyKeyframed) {
      keyframed = true;
      b.QuaternionMode = forced ? QuatBlendNearAccumulated : QuatBlendDirect;
    } else {
      float first[4] = {0, 0, 0, 1}, last[4] = {0, 0, 0, 1};
      if (PartKind(b, 1) != CurveKindIdentity) {
        GrannyCurveExtractKnotValue(curves[1], 0, first, IdentityOrientation);
        int32_t n = GrannyCurveGetKnotCount(curves[1]);
        GrannyCurveExtractKnotValue(curves[1], n > 0 ? n - 1 : 0, last, IdentityOrientation);
      }
      granny_transform rest = BoneRestTransform(skeleton, k);
      // Chosen once, from the first and last orientation keys. If they lie in opposite
      // hemispheres, no single sign suits the whole track and the rest pose guides the blend.
      // Otherwise the first key's side of the rest orientation settles it: (0, 0, 0, 1) against a
      // rest of (0, 0, 0, -1) gives a dot product of -1 and so the inverted mode.
      b.QuaternionMode = forced                               ? QuatBlendNearAccumulated
                         : Dot4(first, last) < 0              ? QuatBlendNearRest
                         : Dot4(first, rest.Orientation) >= 0 ? QuatBlendDirect
                                                              : QuatBlendInverted;
    }
  }
  if (keyframed)
    ANIM_WARNING(
        AnimationLogMessage,
        "The track group \"%s\" has keyframed animation tracks, which are meant for preprocessing only.  "
        "They will be ignored during playback.",
        group->Name);
  if (id.FromBasis != id.ToBasis) {
    binding->Retargeter = AcquireRetargeter(id.FromBasis, id.ToBasis);
    // Failing to get a retargeter is only logged; the binding is still returned, with a null
    // Retargeter.
    if (!binding->Retargeter)
      ANIM_WARNING(AnimationLogMessage, "Out of memory for rebasing track group \"%s\".", group->Name);
  }
  ++g_counts.Built;
  ++g_counts.Bindings;
  return binding;
}

}  // namespace

// A null result means no animation, an index outside 0 to TrackGroupCount - 1, or an array entry
// that is itself null, so callers have to test it.
const granny_track_group* GetBindingTrackGroup(const granny_animation_binding_identifier& id) {
  if (!id.Animation || id.SourceTrackGroupIndex < 0 ||
      id.SourceTrackGroupIndex >= id.Animation->TrackGroupCount)
    return nullptr;
  // File pointer arrays may sit at any alignment.
  return LoadAt<granny_track_group*>(id.Animation->TrackGroups + id.SourceTrackGroupIndex);
}

granny_animation_binding* FindAnimationBinding(const granny_animation_binding_identifier& identifier) {
  granny_animation_binding key{};
  key.ID = identifier;
  auto it = g_cache.find(&key);
  return it == g_cache.end() ? nullptr : *it;
}

granny_animation_binding* AcquireAnimationBinding(const granny_animation_binding_identifier& identifier) {
  if (granny_animation_binding* found = FindAnimationBinding(identifier))
    return AddAnimationBindingUse(found);
  granny_animation_binding* binding = BuildAnimationBinding(identifier);
  if (!binding) return nullptr;
  g_cache.insert(binding);
  // The new binding has no users yet, so it joins the unused list first. AddAnimationBindingUse
  // then takes the same step from 0 to 1 as for a cached binding and counts it in InUse. It is off
  // the list again before the trim, which therefore cannot free it.
  AppendUnused(binding);
  AddAnimationBindingUse(binding);
  TrimUnusedAnimationBindings();
  return binding;
}

granny_animation_binding* AddAnimationBindingUse(granny_animation_binding* binding) {
  if (!binding) return nullptr;
  if (binding->UsedBy++ == 0) {
    RemoveUnused(binding);
    ++g_counts.InUse;
  }
  return binding;
}

// Balances one acquire or added use. The last release may free the binding at once through the
// trim, as happens while g_maximumUnused is 0, so the caller must not touch the pointer
// afterwards.
void ReleaseAnimationBindingUse(granny_animation_binding* binding) {
  if (!binding) return;
  if (--binding->UsedBy == 0) {
    --g_counts.InUse;
    AppendUnused(binding);
    TrimUnusedAnimationBindings();
  }
}

// Each pass frees the tail and so shortens the list. An empty list ends the loop even if the count
// is still above the limit, because bindings in use are not on it.
void TrimUnusedAnimationBindings() {
  while (g_counts.Bindings > g_maximumUnused && g_unusedTail) FreeAnimationBinding(g_unusedTail);
}

void FreeAnimationBinding(granny_animation_binding* binding) {
  if (!binding) return;
  // The set finds the entry by comparing identifiers, so it has to be erased while the record is
  // still alive. InUse is not adjusted in this function, which is why its callers make sure that
  // UsedBy is 0.
  g_cache.erase(binding);
  RemoveUnused(binding);
  ReleaseRetargeter(binding->Retargeter);
  --g_counts.Bindings;
  ++g_counts.Freed;
  ANIM_FREE(binding);
}

void FlushAnimationBinding(granny_animation_binding* binding) {
  if (binding->UsedBy > 0) {
    ANIM_ERROR(AnimationLogMessage, "FlushAnimationBinding() tried to flush an animation still in use (%s)",
               binding->ID.Animation->Name);
    return;
  }
  FreeAnimationBinding(binding);
}

void FlushAllBindingsForAnimation(const granny_animation* animation) {
  // Freeing a binding erases it from g_cache, which would invalidate the iterator of a loop over
  // the set, so the matches are gathered first.
  std::vector<granny_animation_binding*> matching;
  for (granny_animation_binding* b : g_cache)
    if (b->ID.Animation == animation) matching.push_back(b);
  for (granny_animation_binding* b : matching) {
    if (b->UsedBy > 0)
      ANIM_ERROR(AnimationLogMessage,
                 "FlushAllBindingsForAnimation() tried to flush an animation still in use (%s)",
                 animation->Name);
    else
      FreeAnimationBinding(b);
  }
}

void FlushAllUnusedAnimationBindings() {
  granny_animation_binding* b = g_unusedHead;
  while (b) {
    // Read before the free, which clears the links and releases the record.
    granny_animation_binding* next = b->NextUnused;
    if (b->UsedBy == 0) FreeAnimationBinding(b);
    b = next;
  }
}

// Call this while the memory is still readable: the track group test follows the identifier's
// Animation pointer to reach its group array.
void FlushBindingsInMemoryRange(const void* start, uint64_t length) {
  uintptr_t from = reinterpret_cast<uintptr_t>(start);
  auto inside = [&](const void* p) {
    uintptr_t a = reinterpret_cast<uintptr_t>(p);
    // Subtracting after the lower bound check avoids computing an end address that could overflow.
    // From 1000 with length 100, address 1099 is inside and 1100 is not. A null pointer or a zero
    // length never matches.
    return p && a >= from && a - from < length;
  };
  // The track group is tested too: a section holding only tracks may be released on its own.
  granny_animation_binding* b = g_unusedHead;
  while (b) {
    granny_animation_binding* next = b->NextUnused;
    if (inside(b->ID.Animation) || inside(b->ID.OnModel) || inside(GetBindingTrackGroup(b->ID))) {
      if (b->UsedBy > 0)
        ANIM_ERROR(AnimationLogMessage,
                   "FlushBindingsInMemoryRange() tried to flush a binding still in use.");
      else
        FreeAnimationBinding(b);
    }
    b = next;
  }
}

// The identifier itself need not be cached. The result is the next one in order and may belong to
// another animation, so the caller has to check it.
granny_animation_binding* FindFirstBindingAtOrAfter(const granny_animation_binding_identifier& identifier) {
  granny_animation_binding key{};
  key.ID = identifier;
  auto it = g_cache.lower_bound(&key);
  return it == g_cache.end() ? nullptr : *it;
}

granny_animation_binding* FirstBindingOfAnimation(const granny_animation* animation) {
  // The lowest identifier of the animation: every later field at its smallest (null pointers and
  // strings sort first).
  granny_animation_binding_identifier lowest{};
  lowest.Animation = animation;
  lowest.SourceTrackGroupIndex = INT32_MIN;
  granny_animation_binding* first = FindFirstBindingAtOrAfter(lowest);
  return first && first->ID.Animation == animation ? first : nullptr;
}

granny_animation_binding* GrannyFirstAnimationBinding() { return g_cache.empty() ? nullptr : *g_cache.begin(); }

// Looks the position up by identifier at each step, so other bindings may come and go during a
// walk. The binding passed in must still be alive, so take its successor before freeing it.
granny_animation_binding* GrannyNextAnimationBinding(const granny_animation_binding* binding) {
  if (!binding) return nullptr;
  auto it = g_cache.find(const_cast<granny_animation_binding*>(binding));
  if (it == g_cache.end() || ++it == g_cache.end()) return nullptr;
  return *it;
}

granny_animation_binding* NextBindingOfAnimation(const granny_animation* animation,
                                                 const granny_animation_binding* binding) {
  granny_animation_binding* next = GrannyNextAnimationBinding(binding);
  // The bindings of one animation are neighbours in the set, so the first one with another
  // animation ends the walk.
  return next && next->ID.Animation == animation ? next : nullptr;
}

bool IsAnimationBindingInUse(const granny_animation* animation) {
  for (granny_animation_binding* b : g_cache)
    if (b->ID.Animation == animation && b->UsedBy > 0) return true;
  return false;
}

granny_animation_binding* GrannyFirstUnusedAnimationBinding() { return g_unusedHead; }
granny_animation_binding* GrannyNextUnusedAnimationBinding(const granny_animation_binding* b) {
  return b ? b->NextUnused : nullptr;
}
int32_t GrannyGetMaximumUnusedBindings() { return g_maximumUnused; }
animation_binding_cache_counts GetAnimationBindingCacheCounts() { return g_counts; }

// Replaces the errors set at build time with the file's own values times scale, including the zero
// given to constant tracks. Bones without a track keep theirs.
void ApplyTrackGroupLODErrors(granny_animation_binding* binding, float scale) {
  const granny_track_group* group = GetBindingTrackGroup(binding->ID);
  // A file whose error array is shorter than its track array keeps the bindings' own errors.
  if (!group || !group->TransformLODErrors || group->TransformLODErrorCount < group->TransformTrackCount)
    return;
  for (int32_t k = 0; k < binding->TrackBindingCount; ++k) {
    granny_bound_transform_track& b = binding->TrackBindings[k];
    if (!b.SourceTrack || b.SourceTrackIndex < 0) continue;
    b.LODError = scale * LoadAt<float>(group->TransformLODErrors + b.SourceTrackIndex);
    ComputeLODTransform(&b);
  }
}

// The reverse of ApplyTrackGroupLODErrors: writes the errors back into the track group's array, so
// that memory must be writable. To get the same values back, apply with the reciprocal scale.
void StoreBindingLODErrors(const granny_animation_binding* binding, float scale, bool raiseOnly) {
  if (!binding) return;
  const granny_track_group* group = GetBindingTrackGroup(binding->ID);
  // As when applying: an error array shorter than the track array is not written.
  if (!group || !group->TransformLODErrors || group->TransformLODErrorCount < group->TransformTrackCount)
    return;
  for (int32_t k = 0; k < binding->TrackBindingCount; ++k) {
    const granny_bound_transform_track& b = binding->TrackBindings[k];
    if (!b.SourceTrack || b.SourceTrackIndex < 0) continue;
    float* at = group->TransformLODErrors + b.SourceTrackIndex;
    const float error = scale * b.LODError;
    // With raiseOnly the larger value stays, so several bindings or bones that share a track can
    // be stored in turn and leave their maximum. With 0.5 stored, an error of 0.2 at scale 2 gives
    // 0.4 and is not written.
    if (!raiseOnly || error > LoadAt<float>(at)) StoreAt(at, error);
  }
}

// Measures how far the track of bone 0 moves and turns between its first and last keys. Both
// outputs are zeroed first, so a missing track and parts that do not vary report no motion.
void GetRootTrackLoopDelta(const granny_animation_binding* binding, float* translation, float* rotation) {
  if (!binding || !translation || !rotation) {
    ANIM_PARAMETER_CHECK(AnimationLogMessage);
    return;
  }
  for (int i = 0; i < 3; ++i) translation[i] = rotation[i] = 0.0f;
  if (binding->TrackBindingCount == 0 || !binding->TrackBindings[0].SourceTrack) return;
  const granny_bound_transform_track& root = binding->TrackBindings[0];
  // Only keyframed and spline kinds pass, since identity and constant parts cannot change. A
  // position going from x = 1 at the first key to x = 6 at the last gives a translation of 5 in x.
  if (PartKind(root, 0) >= CurveKindKeyframed) {
    const granny_curve2* curve = &root.SourceTrack->PositionCurve;
    float first[3], last[3];
    GrannyCurveExtractKnotValue(curve, 0, first, IdentityPosition);
    GrannyCurveExtractKnotValue(curve, GrannyCurveGetKnotCount(curve) - 1, last, IdentityPosition);
    for (int i = 0; i < 3; ++i) translation[i] = last[i] - first[i];
  }
  if (PartKind(root, 1) >= CurveKindKeyframed) {
    const granny_curve2* curve = &root.SourceTrack->OrientationCurve;
    float first[4], last[4], d[4];
    GrannyCurveExtractKnotValue(curve, 0, first, IdentityOrientation);
    GrannyCurveExtractKnotValue(curve, GrannyCurveGetKnotCount(curve) - 1, last, IdentityOrientation);
    // The turn between the two keys is first formed as a quaternion and then given as axis times
    // angle, so the caller gets three floats in radians.
    MultiplyConjugateQuaternion(d, first, last);
    QuaternionToRotationVector(rotation, d);
  }
}

}  // namespace animation
