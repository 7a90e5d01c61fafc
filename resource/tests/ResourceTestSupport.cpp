#include "resource/tests/ResourceTestSupport.h"

namespace restest {

int CTestResource::s_alive = 0;

void CSyncLoader::Complete(size_t n) {
  CTivorPackManager& packs = CTivorPackManager::Instance();
  while (!requested.empty() && n-- > 0) {
    std::unique_ptr<SFileLoadRequest> r = std::move(requested.front());
    requested.pop_front();
    r->startTime = clockNow ? clockNow() : 0;
    if (r->prefetch) {
      uint32_t size = 0;
      r->success = packs.PrefetchEntry(r->path.c_str(), &size);
      r->size = size;
    } else if (packs.OpenFile(&r->block, r->path.c_str(), &r->data)) {
      r->size = static_cast<uint32_t>(r->block.GetSize());
      r->success = 1;
    }
    r->finishTime = clockNow ? clockNow() : 0;
    finished.push_back(std::move(r));
  }
}

CResourceFixture::CResourceFixture() {
  SetResourceShutdown(false);
  packs = std::make_unique<CTivorPackManager>([this](const std::string& path, CMappedFileBlock* block) {
    auto it = files.find(path);
    if (it == files.end()) return false;
    if (block) block->AttachMemory(static_cast<uint32_t>(it->second.size()), it->second.data());
    return true;
  });
  loader.clockNow = [this] { return now; };
  manager = std::make_unique<CResourceManager>(&loader);
  manager->SetClock([this] { return now; });
  auto create = [this](const char* path) -> CResource* {
    auto* r = new CTestResource(path);
    auto hook = onCreate.find(path);
    if (hook != onCreate.end()) hook->second(r);
    return r;
  };
  manager->RegisterFactory("tst", create);
  manager->RegisterFactory("tga", create);
}

CResourceFixture::~CResourceFixture() {
  manager.reset();
  packs.reset();
  SetResourceShutdown(false);
}

}  // namespace restest
