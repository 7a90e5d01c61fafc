// Skinning with the four-bone routine with normals against a plain scalar loop and a memcpy of the same
// bytes, on one core and on a pool of eight long-lived workers; pose sampling of a 60-bone skeleton with two
// blended animations.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <deque>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "animation/ControlledAnimation.h"
#include "animation/Curve.h"
#include "animation/MeshDeformer.h"

namespace {

using namespace animation;
using clock_type = std::chrono::steady_clock;

constexpr int32_t VertexCount = 4096;      // a character's mesh, cache resident
// The byte offsets are position 0, weights 12, bone indices 16, normal 20 and UV 32. The
// constructor below and ScalarSkin both write these offsets out by hand, so a layout change has to
// reach them all.
constexpr int32_t SourceStride = 40;       // P, W4, I4, N, UV
constexpr int32_t DestinationStride = 32;  // P, N, UV
// 40 bytes read plus 32 written make 72 per vertex, or 288 KiB for the whole mesh.
constexpr double BytesPerVertex = SourceStride + DestinationStride;

struct mesh_data {
  std::vector<uint8_t> Source = std::vector<uint8_t>(static_cast<size_t>(SourceStride) * VertexCount);
  // 64 matrices of 16 floats each. Their values are random, not real bone transforms, which is
  // enough for timing arithmetic.
  std::vector<float> Matrices = std::vector<float>(16 * 64);
  mesh_data() {
    std::mt19937 random(1);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (float& m : Matrices) m = value(random);
    for (int32_t v = 0; v < VertexCount; ++v) {
      uint8_t* at = &Source[static_cast<size_t>(v) * SourceStride];
      float p[3] = {value(random), value(random), value(random)}, n[3] = {0, 0, 1}, uv[2] = {0.5f, 0.5f};
      std::memcpy(at, p, 12);
      // The weights add up to 255, so they sum to one when each byte is divided by 255.
      uint8_t w[4] = {128, 64, 48, 15}, i[4];
      // The remainder keeps every index below 64, the number of matrices; a larger one would read
      // past the end of Matrices.
      for (uint8_t& x : i) x = static_cast<uint8_t>(random() % 64);
      std::memcpy(at + 12, w, 4);
      std::memcpy(at + 16, i, 4);
      std::memcpy(at + 20, n, 12);
      std::memcpy(at + 32, uv, 8);
    }
  }
};

const mesh_data& Mesh() {
  static const mesh_data data;
  return data;
}

granny_mesh_deformer* Deformer() {
  // Created on first use and kept for the life of the process. Several workers may arrive here at
  // once, and the language guarantees that a local static is initialised only once.
  static granny_mesh_deformer* d = GrannyCreateMeshDeformer(SkinnedVertexLayout, PlainVertexLayout, 2, 1);
  return d;
}

// The same work written as a plain loop.
void ScalarSkin(const uint8_t* in, uint8_t* out, const float* matrices, int32_t count) {
  for (int32_t v = 0; v < count; ++v, in += SourceStride, out += DestinationStride) {
    // Blends the four bone matrices first and then transforms the vertex once. Only the first
    // three columns of each 4x4 matrix are kept, so element r * 4 + c of a bone lands in r * 3 + c
    // here.
    float m[12] = {};
    for (int k = 0; k < 4; ++k) {
      float w = in[12 + k] / 255.0f;
      const float* b = matrices + 16 * in[16 + k];
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) m[r * 3 + c] += w * b[r * 4 + c];
    }
    float p[3], n[3], o[6];
    std::memcpy(p, in, 12);
    std::memcpy(n, in + 20, 12);
    for (int c = 0; c < 3; ++c) {
      // Vectors are rows, so the translation sits in the fourth row, m[9] to m[11]. The normal
      // below leaves it out, since a direction does not move, and it is not brought back to unit
      // length.
      o[c] = p[0] * m[c] + p[1] * m[3 + c] + p[2] * m[6 + c] + m[9 + c];
      o[3 + c] = n[0] * m[c] + n[1] * m[3 + c] + n[2] * m[6 + c];
    }
    std::memcpy(out, o, 24);
    // The UV passes through unchanged, from offset 32 of the source to offset 24 of the
    // destination, right after position and normal.
    std::memcpy(out + 24, in + 32, 8);
  }
}

// Processor time of the calling thread: on a shared machine, one thread's work measured by the wall clock
// counts the time other processes held the core.
double ThreadSeconds() {
  timespec now{};
  // This clock covers the calling thread alone, so it cannot time work handed to other threads;
  // the pool benchmark uses the wall clock for that reason.
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// Gives the total for all repeats, not the time of one. Callers pass the benchmark's own iteration
// count, which lets them divide the result directly by the time of the measured loop.
template <typename F>
double SecondsFor(int64_t repeats, F work) {
  double start = ThreadSeconds();
  for (int64_t i = 0; i < repeats; ++i) work();
  return ThreadSeconds() - start;
}

void SkinFourBonesWithNormals(benchmark::State& state) {
  const mesh_data& mesh = Mesh();
  std::vector<uint8_t> destination(static_cast<size_t>(DestinationStride) * VertexCount);
  auto skin = [&] {
    GrannyRunMeshDeformer(Deformer(), nullptr, mesh.Matrices.data(), VertexCount, mesh.Source.data(),
                          destination.data());
    benchmark::DoNotOptimize(destination.data());
  };
  double start = ThreadSeconds();
  for (auto _ : state) skin();
  double ours = ThreadSeconds() - start;
  // The count is read after the loop, when it is final, and the two reference loops then do
  // exactly as many rounds.
  int64_t n = state.iterations();
  double scalar = SecondsFor(n, [&] {
    ScalarSkin(mesh.Source.data(), destination.data(), mesh.Matrices.data(), VertexCount);
    benchmark::DoNotOptimize(destination.data());
  });
  // The copy moves 72 * 4096 = 294912 bytes, as many as skinning reads and writes together.
  std::vector<uint8_t> from(static_cast<size_t>(BytesPerVertex * VertexCount)), to(from.size());
  double copy = SecondsFor(n, [&] {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
  });
  double vertices = static_cast<double>(n) * VertexCount;
  state.SetItemsProcessed(static_cast<int64_t>(vertices));
  state.counters["Mvertices_per_s"] = vertices / ours / 1e6;
  // Counts bytes read and written: 100 million vertices per second would show as 7.2 GB/s.
  state.counters["GB_per_s"] = vertices * BytesPerVertex / ours / 1e9;
  state.counters["vs_scalar_loop"] = scalar / ours;
  // Both comparisons divide the reference's time by the skinning time, so above 1 means skinning
  // was faster. A value of 0.25 here would mean that it took four times as long as the copy.
  state.counters["vs_memcpy"] = copy / ours;
}
BENCHMARK(SkinFourBonesWithNormals)->Unit(benchmark::kMicrosecond);

// Long-lived workers that each run their share of a job when the caller starts one, as the deform pass
// runs skinning: the threads start once, so an iteration pays only for the hand-over and the work.
class worker_pool {
 public:
  using job = std::function<void(int worker)>;
  explicit worker_pool(int count) {
    // The threads start in the constructor's body, when the atomics declared after m_threads
    // already exist. Starting them from the initialiser of m_threads would let a worker use those
    // members too early.
    for (int t = 0; t < count; ++t) m_threads.emplace_back([this, t] { Loop(t); });
  }
  ~worker_pool() {
    // The flag goes up before the generation changes, so a worker woken by the change sees it and
    // returns without running a job. Joining comes last because the workers use the pool's members
    // until they exit.
    m_stop = true;
    m_generation.fetch_add(1);
    m_generation.notify_all();
    for (std::thread& t : m_threads) t.join();
  }
  // Runs job(0..count-1) on the workers and returns when every share is done.
  void Run(const job& work) {
    // The job and the pending count must be in place before the generation moves. A worker that
    // sees the new generation also sees these writes, which is what makes the plain pointer usable
    // without a lock.
    m_job = &work;
    m_pending.store(static_cast<int>(m_threads.size()));
    m_generation.fetch_add(1);
    m_generation.notify_all();
    // wait returns only once the count differs from the value just read, and the loop then reads
    // it again, so an early wake-up does no harm. With no workers the count is zero and the loop
    // ends at once.
    for (int left; (left = m_pending.load()) != 0;) m_pending.wait(left);
  }

 private:
  void Loop(int index) {
    // Matches the generation's starting value. A worker that gets here before the first job
    // sleeps, and one that gets here after it finds 1 and runs the job without having missed it.
    uint32_t seen = 0;
    for (;;) {
      m_generation.wait(seen);
      // No generation can be skipped, because Run does not start another job until every worker
      // has finished the present one.
      seen = m_generation.load();
      if (m_stop) return;
      (*m_job)(index);
      // fetch_sub returns the count before the subtraction, so 1 marks the last worker to finish,
      // and that one alone wakes the caller.
      if (m_pending.fetch_sub(1) == 1) m_pending.notify_one();
    }
  }
  std::vector<std::thread> m_threads;
  std::atomic<uint32_t> m_generation{0};
  std::atomic<int> m_pending{0};
  std::atomic<bool> m_stop{false};
  // Borrowed from the caller of Run, which stays blocked until the last share is done, so the job
  // outlives its use.
  const job* m_job = nullptr;
};

// Many instances skinned by a pool of eight long-lived workers against the same work on one thread. Each
// instance writes its own destination, as each character's deformed vertices go to their own buffer.
void SkinManyInstancesOnEightThreads(benchmark::State& state) {
  const mesh_data& mesh = Mesh();
  constexpr int Threads = 8, InstancesPerThread = 16;
  // 128 separate buffers of 128 KiB, 16 MiB in all, so no two workers write to the same instance.
  std::vector<std::vector<uint8_t>> outputs(
      Threads * InstancesPerThread,
      std::vector<uint8_t>(static_cast<size_t>(DestinationStride) * VertexCount));
  auto work = [&](int first, int count) {
    for (int i = first; i < first + count; ++i)
      GrannyRunMeshDeformer(Deformer(), nullptr, mesh.Matrices.data(), VertexCount, mesh.Source.data(),
                            outputs[i].data());
  };
  worker_pool pool(Threads);
  const worker_pool::job share = [&](int t) { work(t * InstancesPerThread, InstancesPerThread); };
  pool.Run(share);  // the workers' first touch of their destinations stays out of the measure
  work(0, Threads * InstancesPerThread);
  double parallel = 0, serial = 0;
  for (auto _ : state) {
    auto start = clock_type::now();
    pool.Run(share);
    auto middle = clock_type::now();
    work(0, Threads * InstancesPerThread);
    auto end = clock_type::now();
    parallel += std::chrono::duration<double>(middle - start).count();
    serial += std::chrono::duration<double>(end - middle).count();
    // With UseManualTime this is the time the benchmark reports, so the single-thread pass in the
    // same iteration does not count towards it.
    state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
  }
  double vertices = static_cast<double>(state.iterations()) * Threads * InstancesPerThread * VertexCount;
  state.SetItemsProcessed(static_cast<int64_t>(vertices));
  state.counters["Mvertices_per_s"] = vertices / parallel / 1e6;
  // An even split with no hand-over cost would give 8. The hardware thread count is reported
  // beside it because fewer than eight limit what can be reached.
  state.counters["speedup_vs_one_thread"] = serial / parallel;
  state.counters["hardware_threads"] = std::thread::hardware_concurrency();
}
BENCHMARK(SkinManyInstancesOnEightThreads)->Unit(benchmark::kMillisecond)->UseManualTime();

// A 60-bone chain playing two blended animations with cubic position and orientation curves.
struct pose_scene {
  static constexpr int Bones = 60;
  // The curves, tracks and groups hold raw pointers into these containers. Adding at the end of a
  // deque leaves existing elements where they are, so a second animation does not break the first.
  // The scene also points into itself, so it must not be copied or moved, and it has to outlive
  // the instances that play it.
  std::deque<std::vector<float>> Arrays;
  std::deque<curve_data_DaK32fC32f> Records;
  curve_data_DaIdentity Identity9{{CurveDaIdentity, 0}, 9};
  std::vector<granny_bone> BoneArray = std::vector<granny_bone>(Bones);
  std::vector<std::string> Names;
  granny_skeleton Skeleton{};
  granny_model Model{};
  std::deque<std::vector<granny_transform_track>> Tracks;
  std::deque<granny_track_group> Groups;
  std::deque<granny_track_group*> GroupPointers;
  std::deque<granny_animation> Animations;

  granny_curve2 Cubic(int dimension, float phase, int knotCount = 12) {
    std::vector<float> knots, controls;
    for (int k = 0; k < knotCount; ++k) {
      // Twelve knots run from 0 to 11 / 11 = 1, the duration of the animation. A single knot lands
      // at 0.
      knots.push_back(k / 11.0f);
      for (int d = 0; d < dimension; ++d) controls.push_back(std::sin(phase + k * 0.3f + d));
    }
    if (dimension == 4)
      for (size_t k = 0; k < controls.size(); k += 4) {
        // Four-dimensional controls are orientations and are scaled to unit quaternions. The
        // length cannot be zero, as the sines of angles one radian apart are never zero together.
        float l = std::sqrt(controls[k] * controls[k] + controls[k + 1] * controls[k + 1] +
                            controls[k + 2] * controls[k + 2] + controls[k + 3] * controls[k + 3]);
        for (int d = 0; d < 4; ++d) controls[k + d] /= l;
      }
    Arrays.push_back(std::move(knots));
    auto& k = Arrays.back();
    Arrays.push_back(std::move(controls));
    auto& c = Arrays.back();
    Records.emplace_back();
    granny_curve2 curve{};
    // Several knots make a cubic curve, of degree 3; a lone knot gets degree 0, a constant.
    GrannyCurveMakeStaticDaK32fC32f(&curve, &Records.back(), knotCount, knotCount > 1 ? 3 : 0, dimension,
                                    k.data(), c.data());
    return curve;
  }

  // With constant positions, every other bone only turns, as most bones of a character do.
  granny_animation* Animation(float phase, bool constantPositions = false) {
    Tracks.emplace_back();
    for (int b = 0; b < Bones; ++b) {
      granny_transform_track t{};
      t.Name = Names[b].data();
      // When constant positions are asked for, the odd bones get one knot and the even ones keep
      // twelve. Adding or subtracting the bone's index gives each bone a curve of its own.
      t.PositionCurve = Cubic(3, phase + b, constantPositions && b % 2 ? 1 : 12);
      t.OrientationCurve = Cubic(4, phase - b);
      t.ScaleShearCurve.CurveData = {CurveFormatTable[CurveDaIdentity].Type, &Identity9};
      Tracks.back().push_back(t);
    }
    granny_track_group group{};
    group.Name = const_cast<char*>("Bench");
    group.TransformTrackCount = Bones;
    // Taken only after all 60 tracks are in, since the inner vector moves its elements as it
    // grows.
    group.TransformTracks = Tracks.back().data();
    Groups.push_back(group);
    GroupPointers.push_back(&Groups.back());
    granny_animation a{};
    a.Name = const_cast<char*>("Run");
    a.Duration = 1.0f;
    a.TimeStep = 1.0f / 30;
    a.TrackGroupCount = 1;
    a.TrackGroups = &GroupPointers.back();
    Animations.push_back(a);
    return &Animations.back();
  }

  pose_scene() {
    // All names are added before any pointer to their characters is taken. Growing the vector
    // moves the strings, and a short string keeps its characters inside itself, so earlier
    // pointers would dangle.
    for (int b = 0; b < Bones; ++b) Names.push_back("Bone" + std::to_string(b));
    for (int b = 0; b < Bones; ++b) {
      BoneArray[b].Name = Names[b].data();
      // Bone 0 gets parent -1 and is the root, and each later bone hangs from the one before it.
      // This is the deepest hierarchy 60 bones can form, with every parent placed ahead of its
      // child.
      BoneArray[b].ParentIndex = b - 1;
      MakeIdentityTransform(&BoneArray[b].LocalTransform);
      for (int k = 0; k < 4; ++k) BoneArray[b].InverseWorld4x4[k][k] = 1;
    }
    Skeleton.BoneCount = Bones;
    Skeleton.Bones = BoneArray.data();
    Model.Name = const_cast<char*>("Bench");
    Model.Skeleton = &Skeleton;
  }
};

void SamplePoseTwoAnimations(benchmark::State& state) {
  pose_scene scene;
  granny_model_instance* instance = GrannyCreateModelInstance(&scene.Model);
  granny_control* a = GrannyStartControlledAnimation(0.0f, scene.Animation(0.0f), instance);
  granny_control* b = GrannyStartControlledAnimation(0.0f, scene.Animation(1.0f), instance);
  // Zero makes a Granny control loop without end. The clock gains 1/60 s per iteration and passes
  // the one-second duration after about 60 of them, so the controls must keep playing.
  GrannyChangeControlLoopCount(a, 0);
  GrannyChangeControlLoopCount(b, 0);
  b->Weight = 0.5f;
  granny_local_pose* pose = GrannyCreateLocalPose(pose_scene::Bones);
  granny_world_pose* world = GrannyCreateWorldPose(pose_scene::Bones);
  float clock = 0.0f;
  for (auto _ : state) {
    clock += 1.0f / 60;
    GrannySetModelInstanceClock(instance, clock);
    GrannySampleModelAnimationsIntoPose(instance, pose_scene::Bones, nullptr, pose, world);
    benchmark::DoNotOptimize(GrannyGetWorldPoseCompositeArray(world));
  }
  state.SetItemsProcessed(state.iterations() * pose_scene::Bones);
  state.counters["bones_per_s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * pose_scene::Bones, benchmark::Counter::kIsRate);
  // The controls go before the instance they play on, and the scene, a local, is destroyed after
  // all of these.
  GrannyReleaseControl(a);
  GrannyReleaseControl(b);
  GrannyReleaseModelInstance(instance);
  GrannyReleaseLocalPose(pose);
  GrannyReleaseWorldPose(world);
}
BENCHMARK(SamplePoseTwoAnimations)->Unit(benchmark::kMicrosecond);

// One animation alone: the world pose is written straight by the bound tracks' samplers, against the same
// frames with every track sampled by the general sampler.
void SampleOneAnimationDirect(benchmark::State& state) {
  pose_scene scene;
  granny_model_instance* instance = GrannyCreateModelInstance(&scene.Model);
  granny_control* control = GrannyStartControlledAnimation(0.0f, scene.Animation(0.0f, true), instance);
  GrannyChangeControlLoopCount(control, 0);
  granny_animation_binding* binding = GetControlBindingAnimationBinding(ControlBindingsBegin(control));
  granny_local_pose* pose = GrannyCreateLocalPose(pose_scene::Bones);
  granny_world_pose* world = GrannyCreateWorldPose(pose_scene::Bones);
  float clock = 0.0f;
  auto frame = [&] {
    // The clock lives outside the lambda, so the second measurement carries on from where the
    // first stopped, for the same number of frames.
    clock += 1.0f / 60;
    GrannySetModelInstanceClock(instance, clock);
    GrannySampleModelAnimationsIntoPose(instance, pose_scene::Bones, nullptr, pose, world);
    benchmark::DoNotOptimize(GrannyGetWorldPoseCompositeArray(world));
  };
  double start = ThreadSeconds();
  for (auto _ : state) frame();
  double ours = ThreadSeconds() - start;
  // The chosen samplers are saved, replaced by the general one for the second measurement, and put
  // back before anything is released, so the binding ends as it was found.
  std::vector<track_sampler> chosen;
  for (int32_t b = 0; b < binding->TrackBindingCount; ++b) {
    chosen.push_back(binding->TrackBindings[b].Sampler);
    binding->TrackBindings[b].Sampler = GeneralTrackSampler();
  }
  double general = SecondsFor(state.iterations(), frame);
  for (int32_t b = 0; b < binding->TrackBindingCount; ++b) binding->TrackBindings[b].Sampler = chosen[b];
  double bones = static_cast<double>(state.iterations()) * pose_scene::Bones;
  state.SetItemsProcessed(static_cast<int64_t>(bones));
  state.counters["bones_per_s"] = bones / ours;
  // Above 1 when the samplers chosen at binding beat the general one.
  state.counters["vs_general_sampler"] = general / ours;
  GrannyReleaseControl(control);
  GrannyReleaseModelInstance(instance);
  GrannyReleaseLocalPose(pose);
  GrannyReleaseWorldPose(world);
}
BENCHMARK(SampleOneAnimationDirect)->Unit(benchmark::kMicrosecond);

}  // namespace
