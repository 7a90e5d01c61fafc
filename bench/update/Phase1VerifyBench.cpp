// The check every start makes: an installation verified against its stored release (warm page cache),
// against sha256sum hashing the same files in the same run. The check spreads its work over worker
// threads while sha256sum hashes on one, so it is also set against the same files read and hashed with
// the check's own SHA-256 on one thread: "cpu_ratio" is that thread's time over the processor time the
// check spent on all its threads together. Four installations: 10,000 and 50,000 files of 1 KB, 4,000 of
// 64 KB and 256 of 1 MB, so that the cost per file, its growth with the number of files and the cost per
// byte all show.
#include <benchmark/benchmark.h>
#include <sodium.h>
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "Shared/src/client_update/Check.h"
#include "Shared/src/client_update/LocalState.h"
#include "Shared/src/lib/Base64.h"
#include "Shared/src/lib/Sha256.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvan::update;

struct Installation {
  fs::path root;
  fs::path game;
  std::string manifest_bytes;
  std::string public_key;
  std::vector<fs::path> paths;  // every file of the release on disk

  size_t file_size, files;

  Installation(size_t size, size_t count) : file_size(size), files(count) {
    std::string tmpl = (fs::temp_directory_path() / "qv-phase1-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
    root = tmpl;
    game = root / "game";
    if (sodium_init() < 0) throw std::runtime_error("sodium");
    uint8_t seed[32];
    for (int i = 0; i < 32; ++i) seed[i] = uint8_t(200 + i);
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_seed_keypair(pk, sk, seed);
    public_key = base64_encode(pk, sizeof pk);

    Manifest m;
    m.schema = 1;
    m.product = "QuorvanGames Orlem2";
    m.channel = "client-direct";
    m.version = 1;
    m.generated_at = "bench";
    m.launch_executable = "app.bin";
    std::mt19937_64 rng(5);
    const size_t each = file_size;
    std::vector<uint64_t> block((each + 7) / 8);
    auto add = [&](const std::string& path, size_t size) {
      fs::path local = game / path;
      fs::create_directories(local.parent_path());
      for (auto& v : block) v = rng();
      std::ofstream(local, std::ios::binary).write(reinterpret_cast<const char*>(block.data()), std::streamsize(size));
      paths.push_back(local);
      PatchFile f;
      f.path = path;
      f.size = size;
      f.compressed_size = size;
      f.sha256 = sha256_hex(block.data(), size);
      f.url = "objects/" + sha256_hex(f.sha256.data(), f.sha256.size()) + ".gz";
      m.files.push_back(f);
    };
    add("app.bin", 1000);
    add("pack/root.qvp", each);
    for (size_t i = 2; i < files; ++i)
      add("bgm/d" + std::to_string(i / 100) + "/f" + std::to_string(i) + ".mp3", each);
    auto signed_manifest = sign_manifest(m, base64_encode(seed, 32));
    manifest_bytes = "{\"manifest\":" + canonical_manifest_json(m) + ",\"signature\":\"" + signed_manifest->signature + "\"}";
    fs::create_directories(update_folder_of(game));
  }
  ~Installation() { fs::remove_all(root); }
};

// One installation on disk at a time: the one asked for.
const Installation& installation(size_t size, size_t count) {
  static std::unique_ptr<Installation> current;
  if (!current || current->file_size != size || current->files != count) {
    current.reset();
    current = std::make_unique<Installation>(size, count);
  }
  return *current;
}

double seconds_of(const std::function<void()>& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One run that finds every file current: the stored release is the prepared one, so no server is asked.
void verify_once(const Installation& inst) {
  const fs::path folder = update_folder_of(inst.game);
  std::ofstream(folder / "pending.json", std::ios::binary) << inst.manifest_bytes;
  auto result = check_and_prepare_update(inst.game / "app.bin", "https://127.0.0.1:1/client-direct", inst.public_key,
                                         nullptr, nullptr);
  if (!result || *result != 1) throw std::runtime_error(result ? "unexpected result" : result.error().full_text());
}

// The same files read and hashed on the calling thread by the library the check hashes with.
void same_library_once(const Installation& inst) {
  for (const fs::path& path : inst.paths) {
    auto digest = sha256_file_hex(path);
    if (!digest) throw std::runtime_error(digest.error().full_text());
    benchmark::DoNotOptimize(digest->data());
  }
}

double process_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

void sha256sum_once(const Installation& inst) {
  const std::string command = "cd '" + inst.game.string() +
                              "' && find . -type f -not -path './.quorvan-update/*' -print0 | xargs -0 sha256sum > /dev/null";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("sha256sum failed");
}

void BM_Phase1VerifyAgainstSha256sum(benchmark::State& state) {
  const Installation& inst =
      installation(static_cast<size_t>(state.range(0)), static_cast<size_t>(state.range(1)));
  verify_once(inst);  // warms the page cache
  sha256sum_once(inst);
  double ours = 0, ours_cpu = 0, reference = 0, one_thread = 0;
  for (auto _ : state) {
    const double cpu = process_cpu_seconds();
    ours += seconds_of([&] { verify_once(inst); });
    ours_cpu += process_cpu_seconds() - cpu;
    reference += seconds_of([&] { sha256sum_once(inst); });
    one_thread += seconds_of([&] { same_library_once(inst); });
  }
  const double files = double(inst.files) * double(state.iterations());
  const double gigabytes = files * double(inst.file_size) / 1e9;
  state.counters["ours_us_per_file"] = ours * 1e6 / files;
  state.counters["sha256sum_us_per_file"] = reference * 1e6 / files;
  state.counters["one_thread_us_per_file"] = one_thread * 1e6 / files;
  state.counters["ours_GBps"] = gigabytes / ours;
  state.counters["one_thread_GBps"] = gigabytes / one_thread;
  state.counters["ratio"] = reference / ours;  // above 1: faster than sha256sum
  state.counters["cpu_ratio"] = one_thread / ours_cpu;  // above 1: less processor time than one thread
}
BENCHMARK(BM_Phase1VerifyAgainstSha256sum)
    ->Unit(benchmark::kMillisecond)
    ->ArgNames({"file_bytes", "files"})
    ->Args({1024, 10000})
    ->Args({1024, 50000})
    ->Args({65536, 4000})
    ->Args({1 << 20, 256})
    ->Iterations(5);

}  // namespace
