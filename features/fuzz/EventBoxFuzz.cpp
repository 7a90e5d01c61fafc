// Dialogue scripts as the server sends them, played through a dialogue box to their end: every command,
// closing tags, waits skipped, fades ended, answers given, with whatever numbers the script holds.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "features/PythonEventManager.h"
#include "features/tests/FeatureItems.h"
#include "features/tests/FeatureTestSupport.h"

namespace {

class CQuietCallback : public IScriptCallback {
 public:
  explicit CQuietCallback(CPythonEventManager& events, int32_t& index) : m_events(events), m_index(index) {}
  // A dialogue window that closes its box when the script is done with it, as the interface does.
  void Call(const char* method, const std::vector<ScriptCallbackArg>&) override {
    if (std::string(method) == "CloseSelf") m_events.ClearEventSet(m_index);
  }

 private:
  CPythonEventManager& m_events;
  int32_t& m_index;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The item table's records are pooled: the pool is emptied after every input, so nothing stays behind.
  struct SItemPoolCleanup {
    ~SItemPoolCleanup() { CItemData::DestroyPool(); }
  } cleanup;
  CFeatureItems items({{1, "Sword"}, {27001, "Red Potion"}});
  CFixedTextSource texts;
  CPythonEventManager events(texts);
  uint32_t now = 5000;
  const uint32_t step = 1 + data[0] % 40;
  events.SetClocks([&now] { return now; }, [step] { return step; });
  const std::string script(reinterpret_cast<const char*>(data + 1), size - 1);

  int32_t index = events.RegisterEventSetFromString(script);
  if (index < 0) return 0;
  events.SetEventHandler(index, std::make_shared<CQuietCallback>(events, index));
  events.SetInterfaceWindow(std::make_shared<CQuietCallback>(events, index));
  events.SetEventSetWidth(index, 300);
  for (int frame = 0; frame < 2000 && events.CheckEventSetIndex(index); ++frame) {
    events.UpdateEventSet(index, 10, -20);
    events.RenderEventSet(index);
    now += step;
    CPythonEventManager::SEventSet* set = events.GetEventSet(index);
    if (!set) break;
    if (set->lock) events.EndEventProcess(index);
    if (set->wait) {
      if (set->reader.m_commands.empty()) break;
      events.Skip(index);
    }
    if (frame % 7 == 0) events.SetVisibleStartLine(index, events.GetProcessedLineCount(index) / 2);
  }
  events.GetLineHeight(index);
  events.AllProcessEventSet(index);
  events.ClearEventSet(index);
  return 0;
}
