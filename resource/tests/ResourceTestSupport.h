#pragma once
// A resource that keeps the bytes it was built from, a synchronous loader and a hand-driven clock.
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "resource/ResourceManager.h"
#include "resource/TivorPackManager.h"

namespace restest {

class CTestResource : public CResource {
 public:
  explicit CTestResource(const char* name, bool allowDownload = false) : CResource(name, allowDownload) { ++s_alive; }
  ~CTestResource() override { --s_alive; }

  static uint32_t Type() {
    static const uint32_t s_id = StringCRC32("CTestResource");
    return s_id;
  }
  std::string bytes;
  bool loaded = false;
  int loads = 0;
  // Runs inside OnLoad, before the bytes are taken (e.g. to reference other resources or move a clock).
  std::function<void()> onLoad;
  bool failEmpty = false;  // a missing file (0 bytes, no data) fails the load
  uint32_t extraType = 0;  // one more type the resource answers to
  static int s_alive;

 protected:
  bool OnLoad(uint32_t size, const void* data) override {
    ++loads;
    if (onLoad) onLoad();
    if (!data && failEmpty) return false;
    if (data && size >= 4 && std::string(static_cast<const char*>(data), 4) == "FAIL") return false;
    bytes.assign(static_cast<const char*>(data ? data : ""), size);
    loaded = true;
    return true;
  }
  void OnClear() override {
    bytes.clear();
    loaded = false;
  }
  bool OnIsEmpty() const override { return !loaded; }
  bool OnIsType(uint32_t type) const override {
    return type == Type() || (extraType && type == extraType) || MatchesType(type);
  }
};

// Reads what it is asked for through the pack manager on Complete(), on the calling thread.
class CSyncLoader : public IFileLoader {
 public:
  bool Request(const std::string& path, bool prefetch, uint8_t priority) override {
    if (refuse) return false;
    auto r = std::make_unique<SFileLoadRequest>();
    r->path = path;
    r->prefetch = prefetch;
    r->priority = priority;
    r->requestTime = clockNow ? clockNow() : 0;
    requested.push_back(std::move(r));
    return true;
  }
  bool RaisePriority(const std::string& path, uint8_t priority) override {
    raised.emplace_back(path, priority);
    return true;
  }
  bool PopFinished(std::unique_ptr<SFileLoadRequest>& out) override {
    if (finished.empty()) return false;
    out = std::move(finished.front());
    finished.pop_front();
    return true;
  }
  bool HasFinished() override { return !finished.empty(); }
  void SetThreadsPriority(int priority) override { threadPriority = priority; }

  // Reads every request handed over so far (or only the first n) and puts it on the finished queue.
  void Complete(size_t n = SIZE_MAX);

  bool refuse = false;
  int threadPriority = -99;
  std::function<uint32_t()> clockNow;
  std::deque<std::unique_ptr<SFileLoadRequest>> requested;
  std::deque<std::unique_ptr<SFileLoadRequest>> finished;
  std::vector<std::pair<std::string, uint8_t>> raised;
};

// The manager with its loader, clock, fake files and a factory for ".tst" and ".tga".
class CResourceFixture {
 public:
  CResourceFixture();
  ~CResourceFixture();
  CTestResource* Get(const char* path) { return static_cast<CTestResource*>(manager->GetResourcePointer(path)); }

  uint32_t now = 1000;
  std::map<std::string, std::string> files;  // by pack path
  std::unique_ptr<CTivorPackManager> packs;
  CSyncLoader loader;
  std::unique_ptr<CResourceManager> manager;
  std::map<std::string, std::function<void(CTestResource*)>> onCreate;  // by normalised name
};

}  // namespace restest
