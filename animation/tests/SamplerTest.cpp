// The samplers chosen per bound track, each against the general one (sample the transform, compose it)
// on a table of curves of every kind and several stored formats.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "animation/AnimationBinding.h"
#include "animation/WorldPose.h"
#include "animation/tests/BuiltCurve.h"

namespace animation {
namespace {

// One row of a curve table. Controls holds one group of values per knot, as many as the curve's
// dimension, so five knots of a position need 15 floats. Identity rows leave both lists empty.
struct curve_case {
  const char* Name;
  int32_t Kind;  // 0 identity, 1 constant, 2 evaluated
  uint8_t Format;
  uint8_t Degree;
  std::vector<float> Knots;
  std::vector<float> Controls;
};

// Ends at 1.0, the Duration given to the table's animation. Each evaluated row uses these knots
// and so must bring exactly five groups of controls.
const std::vector<float> Knots5 = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};

// Unit quaternions that turn about a changing axis, the middle one in the other hemisphere.
std::vector<float> Quaternions() {
  std::vector<float> q;
  for (int i = 0; i < 5; ++i) {
    float angle = 0.4f + 0.5f * static_cast<float>(i);
    float axis[3] = {std::sin(0.3f * static_cast<float>(i)), 0.6f, std::cos(0.7f * static_cast<float>(i))};
    float length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    // Dividing by the axis length makes the quaternion unit: the vector part has length
    // sin(angle/2) and the scalar part is cos(angle/2). The length is at least 0.6 because of the
    // fixed y, so it cannot be zero. Negating all four values at i == 2 keeps the same rotation
    // but makes the neighbours differ in sign.
    float s = (i == 2 ? -1.0f : 1.0f) * std::sin(angle / 2) / length;
    q.insert(q.end(), {axis[0] * s, axis[1] * s, axis[2] * s, (i == 2 ? -1.0f : 1.0f) * std::cos(angle / 2)});
  }
  return q;
}

std::vector<float> Stretches() {
  std::vector<float> m;
  for (int i = 0; i < 5; ++i) {
    float a = 1.0f + 0.2f * static_cast<float>(i), b = 0.1f * static_cast<float>(i);
    // Nine values per knot, a 3x3 matrix. Knot 0 is diagonal (1, 1.5, 0.8); from knot 1 on, b puts
    // values off the diagonal, so shear is covered as well as scale.
    m.insert(m.end(), {a, b, 0.0f, 0.0f, 1.5f - b, 0.0f, b, 0.0f, 0.8f + b});
  }
  return m;
}

std::vector<curve_case> PositionCases() {
  std::vector<float> points = {0, 0, 0, 1, 2, -1, 2, 1, 0.5f, 0.5f, -3, 2, 4, 1, 1};
  std::vector<float> line;  // points on one line for the single-value format
  // Runs from (1, 2, 0) to (5, 0, 1) in equal steps of (1, -0.5, 0.25), so a single parameter
  // describes every point.
  for (int i = 0; i < 5; ++i) line.insert(line.end(), {1.0f + i, 2.0f - 0.5f * i, 0.25f * i});
  return {
      {"identity", 0, CurveDaIdentity, 0, {}, {}},
      {"three floats", 1, CurveD3Constant32f, 0, {0}, {1, -2, 3}},
      {"one knot", 1, CurveDaK32fC32f, 0, {0}, {0.5f, 0.25f, -4}},
      {"linear floats", 2, CurveDaK32fC32f, 1, Knots5, points},
      {"cubic floats", 2, CurveDaK32fC32f, 3, Knots5, points},
      {"quadratic 16-bit", 2, CurveD3K16uC16u, 2, Knots5, points},
      {"linear 8-bit", 2, CurveDaK8uC8u, 1, Knots5, points},
      {"line 16-bit", 2, CurveD3I1K16uC16u, 2, Knots5, line},
  };
}

// The two constant rows are unit quaternions already, for example 0.6² + 0.8² = 1.
std::vector<curve_case> OrientationCases() {
  std::vector<float> q = Quaternions();
  return {
      {"identity", 0, CurveDaIdentity, 0, {}, {}},
      {"four floats", 1, CurveD4Constant32f, 0, {0}, {0.0f, 0.6f, 0.0f, 0.8f}},
      {"one knot", 1, CurveDaK32fC32f, 0, {0}, {0.48f, 0.0f, -0.6f, 0.64f}},
      {"cubic floats", 2, CurveDaK32fC32f, 3, Knots5, q},
      {"quadratic 15-bit", 2, CurveD4nK16uC15u, 2, Knots5, q},
      {"linear 7-bit", 2, CurveD4nK8uC7u, 1, Knots5, q},
  };
}

// The nine-float row is a constant with shear, while the uniform row gets multiples of the
// identity from 1.0 to 2.2. The test compares two samplers on the same stored curve, so precision
// lost in storing a row affects both sides alike.
std::vector<curve_case> ScaleShearCases() {
  std::vector<float> m = Stretches();
  std::vector<float> uniform;
  for (int i = 0; i < 5; ++i) {
    float s = 1.0f + 0.3f * static_cast<float>(i);
    uniform.insert(uniform.end(), {s, 0, 0, 0, s, 0, 0, 0, s});
  }
  return {
      {"identity", 0, CurveDaIdentity, 0, {}, {}},
      {"nine floats", 1, CurveDaConstant32f, 0, {0}, {2, 0, 0, 0.5f, 1, 0, 0, 0, 3}},
      {"linear floats", 2, CurveDaK32fC32f, 1, Knots5, m},
      {"uniform 16-bit", 2, CurveD9I1K16uC16u, 1, Knots5, uniform},
      {"diagonal 8-bit", 2, CurveD9I3K8uC8u, 2, Knots5, m},
  };
}

// Every combination of the three tables, one bone and one track each, bound to one model.
struct combinations {
  // Held by pointer so that growth of the vector never moves a curve whose Handle has already been
  // copied out.
  std::vector<std::unique_ptr<built_curve>> Curves;
  std::vector<granny_curve2> Positions, Orientations, ScaleShears;
  std::vector<std::string> Names;
  std::vector<granny_transform_track> Tracks;
  std::vector<granny_bone> Bones;
  std::vector<int32_t> Index;  // 9 x position kind + 3 x orientation kind + scale-shear kind, per bone
  std::vector<std::string> Labels;
  granny_skeleton Skeleton{};
  granny_model Model{};
  granny_track_group Group{};
  // The animation takes an array of group pointers, and this member is that array of one. It and
  // Model.Skeleton point into this same object, so a combinations must stay where it was
  // constructed.
  granny_track_group* GroupPointer = &Group;
  granny_animation Animation{};

  granny_curve2 Build(const curve_case& c, int32_t dimension) {
    Curves.push_back(std::make_unique<built_curve>(c.Format, c.Degree, dimension, c.Knots, c.Controls));
    return Curves.back()->Handle;
  }

  // Builds each of the 19 curves once and lets the 8 x 6 x 5 = 240 tracks share them. Names,
  // Labels, Index, Tracks and Bones run in parallel: entry b of each describes the same
  // combination.
  combinations() {
    std::vector<curve_case> p = PositionCases(), o = OrientationCases(), s = ScaleShearCases();
    for (const curve_case& c : p) Positions.push_back(Build(c, 3));
    for (const curve_case& c : o) Orientations.push_back(Build(c, 4));
    for (const curve_case& c : s) ScaleShears.push_back(Build(c, 9));
    for (size_t i = 0; i < p.size(); ++i)
      for (size_t j = 0; j < o.size(); ++j)
        for (size_t k = 0; k < s.size(); ++k) {
          Names.push_back("bone" + std::to_string(Names.size()));
          Labels.push_back(std::string(p[i].Name) + " / " + o[j].Name + " / " + s[k].Name);
          // A base-three number from 0 to 26: an evaluated position, a constant orientation and an
          // identity scale-shear give 18 + 3 + 0 = 21.
          Index.push_back(9 * p[i].Kind + 3 * o[j].Kind + s[k].Kind);
          granny_transform_track t{};
          t.PositionCurve = Positions[i];
          t.OrientationCurve = Orientations[j];
          t.ScaleShearCurve = ScaleShears[k];
          Tracks.push_back(t);
        }
    Bones.resize(Names.size());
    // Name pointers are taken only now that Names has its final length. Taken in the loops above,
    // they could dangle once a later push_back moved the strings.
    for (size_t b = 0; b < Names.size(); ++b) {
      Tracks[b].Name = Names[b].data();
      Bones[b].Name = Names[b].data();
      Bones[b].ParentIndex = -1;
      MakeIdentityTransform(&Bones[b].LocalTransform);
    }
    Skeleton.BoneCount = static_cast<int32_t>(Bones.size());
    Skeleton.Bones = Bones.data();
    Model.Name = const_cast<char*>("Table");
    Model.Skeleton = &Skeleton;
    Group.Name = const_cast<char*>("Table");
    Group.TransformTrackCount = static_cast<int32_t>(Tracks.size());
    Group.TransformTracks = Tracks.data();
    Animation.Name = const_cast<char*>("Table");
    Animation.Duration = 1.0f;
    Animation.TimeStep = 0.25f;
    Animation.TrackGroupCount = 1;
    Animation.TrackGroups = &GroupPointer;
  }
};

TEST(TrackSamplers, EverySpecialisedSamplerGivesTheGeneralResult) {
  combinations table;
  granny_animation_binding_identifier id;
  InitBindingIdentifier(&id, &table.Animation, 0);
  id.OnModel = &table.Model;
  granny_animation_binding* binding = AcquireAnimationBinding(id);
  ASSERT_NE(binding, nullptr);

  // A parent that turns, stretches and moves.
  alignas(16) const float parent[16] = {0.8f, 0.6f, 0, 0, -0.6f, 0.8f, 0, 0, 0, 0, 2, 0, 5, -1, 3, 1};
  // Clocks 0.0 and 1.0 hit the end knots with both flags off. 0.1 and 0.97 fall in the first and
  // last knot spans with both flags on, and 0.3 and 0.62 lie in inner spans.
  struct clock_case {
    float Clock;
    int32_t Underflow, Overflow;
  } clocks[] = {{0.0f, 0, 0}, {0.3f, 0, 0}, {0.62f, 1, 1}, {0.1f, 1, 1}, {0.97f, 1, 1}, {1.0f, 0, 0}};
  // One set per value of Index. Rows of the same kind but different formats land in the same set,
  // which shows whether the stored format influenced the choice.
  std::set<track_sampler> chosen[27];
  for (int32_t bone = 0; bone < binding->TrackBindingCount; ++bone) {
    const granny_bound_transform_track& bound = binding->TrackBindings[bone];
    const std::string& label = table.Labels[bone];
    // Falling back to the general sampler would make the comparison below prove nothing about a
    // specialised one.
    ASSERT_NE(bound.Sampler, GeneralTrackSampler()) << label;
    chosen[table.Index[bone]].insert(bound.Sampler);
    for (const clock_case& c : clocks) {
      granny_sample_context context{c.Clock, 1.0f, c.Underflow, c.Overflow, 0};
      granny_transform t;
      SampleTrackTransform(context, bound, &t);
      alignas(16) float want[16], got[16];
      ComposeBoneMatrix(t, parent, want);
      bound.Sampler(context, bound, table.Bones[bone].LocalTransform, parent, got);
      // The tolerance grows with the element: 1e-5 where 0 is wanted, 1e-4 where 9 is wanted.
      for (int i = 0; i < 16; ++i)
        ASSERT_NEAR(got[i], want[i], 1e-5f * (1.0f + std::fabs(want[i])))
            << label << " at " << c.Clock << ", element " << i;
    }
  }
  // Each of the 27 kind combinations has one sampler of its own.
  std::set<track_sampler> all;
  for (const std::set<track_sampler>& samplers : chosen) {
    // Also fails for an empty set, so a binding with too few tracks cannot pass unnoticed.
    EXPECT_EQ(samplers.size(), 1u);
    all.insert(samplers.begin(), samplers.end());
  }
  // Needed besides the size checks: if two kind combinations shared a sampler, each set would
  // still hold one entry, but the union would hold only 26.
  EXPECT_EQ(all.size(), 27u);
  ReleaseAnimationBindingUse(binding);
}

TEST(TrackSamplers, KeyframedTracksAndBonesWithoutTracks) {
  std::vector<float> keys = {1, 2, 3, 4, 5, 6};
  curve_data_DaKeyframes32f keyframed{{CurveDaKeyframes32f, 0}, 3, 6, keys.data()};
  built_curve none(CurveDaIdentity, 0, 4, {}, {}), still(CurveDaIdentity, 0, 9, {}, {});
  granny_transform_track track{};
  track.Name = const_cast<char*>("Root");
  track.PositionCurve.CurveData = {CurveFormatTable[CurveDaKeyframes32f].Type, &keyframed};
  track.OrientationCurve = none.Handle;
  track.ScaleShearCurve = still.Handle;
  granny_bound_transform_track bound{};
  bound.SourceTrack = &track;
  // CurveKinds is written by hand here, without acquiring a binding. One keyframed curve is enough
  // to require the general sampler.
  bound.CurveKinds = CurveKindKeyframed;
  EXPECT_EQ(ChooseTrackSampler(bound), GeneralTrackSampler());
  // Each curve has its own two-bit field, the second one shifted by 2. The track still holds
  // keyframed data, yet the answer must change, so the choice depends on CurveKinds and not on the
  // curves.
  bound.CurveKinds = CurveKindSpline | CurveKindConstant << 2;
  EXPECT_NE(ChooseTrackSampler(bound), GeneralTrackSampler());

  // A bone without a track composes its rest transform.
  granny_bound_transform_track empty{};
  granny_transform rest;
  MakeIdentityTransform(&rest);
  rest.Position[2] = 7;
  // The flag has to accompany the Position written by hand, since the transform started as an
  // identity.
  rest.Flags = GrannyHasPosition;
  alignas(16) const float parent[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 0, 1};
  alignas(16) float world[16];
  ChooseTrackSampler(empty)(granny_sample_context{}, empty, rest, parent, world);
  // Elements 12 to 14 hold the translation. The 1 comes from the parent and the 7 from the rest
  // transform, on different axes so that losing either one shows.
  EXPECT_EQ(world[13], 1.0f);
  EXPECT_EQ(world[14], 7.0f);
}

}  // namespace
}  // namespace animation
