// CResourceManager::Update with 10,000 resources waiting in the deferred unloading and 10,000 queued
// background requests. "Idle": the loader keeps its 16 requests and finishes none. "Busy": the loader
// finishes every request at once (as failed prefetches), so each step feeds 16 new requests, choosing
// each among the whole queue, and drains 16. The frame budget of this work is 2 ms.
#include <benchmark/benchmark.h>

#include <deque>
#include <memory>
#include <string>

#include "resource/ResourceManager.h"
#include "resource/TivorPackManager.h"

namespace {

class CEmptyResource : public CResource {
 public:
  using CResource::CResource;

 protected:
  bool OnLoad(uint32_t, const void*) override { return true; }
  void OnClear() override {}
  bool OnIsEmpty() const override { return true; }
  bool OnIsType(uint32_t type) const override { return MatchesType(type); }
};

class CBenchLoader : public IFileLoader {
 public:
  bool Request(const std::string& path, bool prefetch, uint8_t priority) override {
    if (!finishAtOnce) return true;
    auto r = std::make_unique<SFileLoadRequest>();
    r->path = path;
    r->prefetch = prefetch;
    r->priority = priority;
    finished.push_back(std::move(r));
    return true;
  }
  bool RaisePriority(const std::string&, uint8_t) override { return false; }
  bool PopFinished(std::unique_ptr<SFileLoadRequest>& out) override {
    if (finished.empty()) return false;
    out = std::move(finished.front());
    finished.pop_front();
    return true;
  }
  bool HasFinished() override { return !finished.empty(); }
  void SetThreadsPriority(int) override {}

  bool finishAtOnce = false;
  std::deque<std::unique_ptr<SFileLoadRequest>> finished;
};

void RunUpdate(benchmark::State& state, bool busy) {
  CTivorPackManager packs([](const std::string&, CMappedFileBlock*) { return true; });  // every file exists
  CBenchLoader loader;
  loader.finishAtOnce = busy;
  CResourceManager manager(&loader);
  uint32_t now = 1000;
  manager.SetClock([&] { return now; });
  manager.RegisterFactory("img", [](const char* path) { return new CEmptyResource(path); });
  for (int i = 0; i < 10000; ++i) {
    CResource* r = manager.GetResourcePointer(("ui/bench/" + std::to_string(i) + ".img").c_str());
    manager.QueueForUnload(r);
  }
  for (int i = 0; i < 10000; ++i)
    manager.PrefetchFile(("maps/bench/" + std::to_string(i) + ".bin").c_str(), static_cast<uint32_t>(i % 4));
  // Requests that fail are not asked for again, so the busy loop keeps the queue topped up.
  int next = 10000;
  for (auto _ : state) {
    manager.Update();
    if (busy) {
      state.PauseTiming();
      for (int i = 0; i < 16; ++i)
        manager.PrefetchFile(("maps/bench/" + std::to_string(next++) + ".bin").c_str(), 0);
      state.ResumeTiming();
    }
    now += 16;
  }
  state.counters["resources"] = manager.GetResourceCount();
}

void BM_ResourceManagerUpdateIdle(benchmark::State& state) { RunUpdate(state, false); }
void BM_ResourceManagerUpdateBusy(benchmark::State& state) { RunUpdate(state, true); }

BENCHMARK(BM_ResourceManagerUpdateIdle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ResourceManagerUpdateBusy)->Unit(benchmark::kMicrosecond);

}  // namespace
