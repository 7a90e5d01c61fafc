// The script modules "chat", "event" and "eventMgr", driven from Python test scripts in the embedded
// interpreter over real managers, texts of fixed metrics, recording senders and clocks moved by hand.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/PythonUtils.h"
#include "effect/GameEventManager.h"
#include "features/PythonChat.h"
#include "features/PythonChatModule.h"
#include "features/PythonEventManager.h"
#include "features/PythonEventManagerModule.h"
#include "features/tests/FeatureItems.h"
#include "features/tests/FeatureTestSupport.h"
#include "tests/TestPaths.h"
#include "tests/python_harness/PythonHarness.h"

// The interpreter keeps its process-long allocations until exit.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpython3.11.so\n"; }

namespace {

// Keeps each answer and button press as text, in the order sent, and reports success to the
// caller. Sent hands the list to the scripts.
class CRecordingSenders : public IScriptPacketSenders {
 public:
  bool SendScriptAnswerPacket(uint8_t answer) override {
    m_sent.push_back("answer " + std::to_string(answer));
    return true;
  }
  bool SendScriptButtonPacket(uint32_t index) override {
    m_sent.push_back("button " + std::to_string(index));
    return true;
  }
  std::vector<std::string> m_sent;
};

struct SModuleWorld {
  // The clock functions capture this object's address, so it must stay where it was built; the
  // fixture keeps it on the heap. The second event clock stands still at 17.
  SModuleWorld() {
    chat.SetSteadyClock([this] { return steady.now; });
    events.SetClocks([this] { return milliseconds; }, [] { return 17u; });
    events.SetPacketSenders(&senders);
  }
  // The event sets and chat lines are dropped here, while the texts, senders and items they may
  // use are still alive.
  ~SModuleWorld() {
    events.DestroyAllEventSets();
    chat.ClearAll();
  }
  CFeatureItems items{{1, "Sword"}};
  SManualClock steady;
  uint32_t milliseconds = 50'000;
  // The texts and senders come ahead of the chat and events that refer to them: members are
  // destroyed in reverse order, so the users go first.
  CFixedTextSource texts;
  CRecordingSenders senders;
  CGameEventManager games;
  CPythonChat chat{texts};
  CPythonEventManager events{texts};
};
// Python calls the functions below without any object of ours, so they find the managers through
// this pointer. It is set only between SetUp and TearDown.
SModuleWorld* g_world = nullptr;

// Returns a new reference that the caller owns. PyList_Append takes its own reference to the item,
// so the one made here has to be released or each text would leak.
PyObject* TextList(const std::vector<std::string>& texts) {
  PyObject* list = PyList_New(0);
  for (const std::string& text : texts) {
    PyObject* item = PyStringFromCodePage(text);
    PyList_Append(list, item);
    Py_DECREF(item);
  }
  return list;
}

// Gives the script the texts in the set's showing list, in order, or None when the set does not
// exist.
PyObject* Showing(PyObject*, PyObject* args) {
  int32_t id = 0;
  if (!TupleArgInt(args, 0, &id)) return PyRaiseBadArgument();
  const CPythonChat::SChatSet* set = g_world->chat.GetChatSet(id);
  if (!set) return PyReturnNone();
  std::vector<std::string> texts;
  for (const CPythonChat::SChatLine* line : set->showing) texts.push_back(line->text->GetText());
  return TextList(texts);
}

PyObject* Store(PyObject*, PyObject*) {
  std::vector<std::string> texts;
  for (const CPythonChat::SChatLine* line : g_world->chat.GetStore()) texts.push_back(line->text->GetText());
  return TextList(texts);
}

// Returns width, height, scroll position, the texts and the sum of the render counts over all
// lines, so a script can tell from the growth of the last number how many lines a render call
// drew.
PyObject* Whisper(PyObject*, PyObject* args) {
  std::string name;
  if (!TupleArgString(args, 0, &name)) return PyRaiseBadArgument();
  CWhisper* whisper = g_world->chat.GetWhisper(name);
  if (!whisper) return PyReturnNone();
  std::vector<std::string> texts;
  int rendered = 0;
  for (const CWhisper::SChatLine* line : whisper->GetLines()) {
    texts.push_back(line->text->GetText());
    // The cast inside Fixed holds because every text here comes from the world's CFixedTextSource.
    rendered += Fixed(line->text).m_renders;
  }
  // The "N" in the format passes this reference on to the tuple, so it must not be released here.
  PyObject* list = TextList(texts);
  return Py_BuildValue("(fffNi)", whisper->GetWidth(), whisper->GetHeight(), whisper->GetScrollPosition(),
                       list, rendered);
}

// Moves both clocks by the same time, each in its own unit: 3 seconds add 3,000,000,000
// nanoseconds to the steady clock and 3000 milliseconds to the event clock. The widening comes
// before the multiplication because that first product no longer fits 32 bits.
PyObject* AdvanceSeconds(PyObject*, PyObject* args) {
  int32_t seconds = 0;
  if (!TupleArgInt(args, 0, &seconds)) return PyRaiseBadArgument();
  g_world->steady.now += int64_t(seconds) * 1'000'000'000;
  g_world->milliseconds += uint32_t(seconds) * 1000;
  return PyReturnNone();
}

// Reading empties the record, so each call returns only what was sent since the one before.
PyObject* Sent(PyObject*, PyObject*) {
  PyObject* list = TextList(g_world->senders.m_sent);
  g_world->senders.m_sent.clear();
  return list;
}

// A bad argument and an unknown index both give null, which the Box functions turn into None; no
// Python error is raised for either.
CPythonEventManager::SEventSet* Box(PyObject* args) {
  int32_t index = 0;
  return TupleArgInt(args, 0, &index) ? g_world->events.GetEventSet(index) : nullptr;
}

PyObject* BoxPosition(PyObject*, PyObject* args) {
  CPythonEventManager::SEventSet* set = Box(args);
  return set ? Py_BuildValue("(ii)", set->x, set->y) : PyReturnNone();
}

PyObject* BoxLines(PyObject*, PyObject* args) {
  CPythonEventManager::SEventSet* set = Box(args);
  if (!set) return PyReturnNone();
  std::vector<std::string> texts;
  for (const auto& line : set->lines) texts.push_back(line.text->GetText());
  texts.push_back(set->currentLine ? set->currentLine->GetText() : "<none>");
  return TextList(texts);
}

PyObject* BoxColor(PyObject*, PyObject* args) {
  CPythonEventManager::SEventSet* set = Box(args);
  if (!set || !set->currentLine) return PyReturnNone();
  // Unsigned, so that a colour with a high alpha such as 0xFFFFFFFF does not reach the script as a
  // negative number.
  return PyLong_FromUnsignedLong(Fixed(set->currentLine).m_color);
}

PyObject* GameEventCenter(PyObject*, PyObject*) {
  const Vector3& c = g_world->games.GetCenterPosition();
  return Py_BuildValue("(fff)", c.x, c.y, c.z);
}

PyMethodDef g_methods[] = {{"Showing", Showing, METH_VARARGS, nullptr},
                           {"Store", Store, METH_VARARGS, nullptr},
                           {"Whisper", Whisper, METH_VARARGS, nullptr},
                           {"AdvanceSeconds", AdvanceSeconds, METH_VARARGS, nullptr},
                           {"Sent", Sent, METH_VARARGS, nullptr},
                           {"BoxPosition", BoxPosition, METH_VARARGS, nullptr},
                           {"BoxLines", BoxLines, METH_VARARGS, nullptr},
                           {"BoxColor", BoxColor, METH_VARARGS, nullptr},
                           {"GameEventCenter", GameEventCenter, METH_VARARGS, nullptr},
                           {nullptr, nullptr, 0, nullptr}};
// The -1 says that the module keeps its state in globals and has none per interpreter.
PyModuleDef g_module = {
    PyModuleDef_HEAD_INIT, "featuretest", nullptr, -1, g_methods, nullptr, nullptr, nullptr, nullptr};

class FeatureModuleTest : public ::testing::Test {
 protected:
  // The interpreter has to run before a module can be registered. If an ASSERT fails, the world is
  // never built; TearDown still runs and copes with the empty pointer.
  void SetUp() override {
    PythonHarnessInitialize();
    ASSERT_NE(initchat(), nullptr);
    ASSERT_NE(initevent(), nullptr);
    ASSERT_NE(initeventMgr(), nullptr);
    ASSERT_NE(PyRegisterEngineModule(&g_module), nullptr);
    world = std::make_unique<SModuleWorld>();
    g_world = world.get();
  }
  void TearDown() override {
    // Cleared first, so that the module functions never see a world that is being destroyed.
    g_world = nullptr;
    world.reset();
  }
  std::unique_ptr<SModuleWorld> world;
};

TEST_F(FeatureModuleTest, ChatModule) {
  EXPECT_TRUE(RunPythonTestScript(std::string(QV_FEATURES_TEST_SCRIPTS) + "/chat_module_test.py"));
}

// The script passes even though one of its handlers divides by zero: the exception is printed to
// stderr and does not spread to the caller, so the captured text is the only trace of it.
TEST_F(FeatureModuleTest, EventModules) {
  std::string printed;
  const std::string log = CapturePythonStderr([&] {
    EXPECT_TRUE(RunPythonTestScript(std::string(QV_FEATURES_TEST_SCRIPTS) + "/event_module_test.py"));
  });
  EXPECT_NE(log.find("ZeroDivisionError"), std::string::npos) << "a raising handler is printed: " << log;
}

TEST(FeatureModulesWithoutManagers, CallsDoNothing) {
  PythonHarnessInitialize();
  ASSERT_NE(initchat(), nullptr);
  ASSERT_NE(initevent(), nullptr);
  ASSERT_NE(initeventMgr(), nullptr);
  // The calls below are meaningful only with no chat manager alive, which also means that earlier
  // tests have taken their world down. Each call must then fall back to None, an empty text, -1 or
  // no effect.
  ASSERT_EQ(CPythonChat::InstancePtr(), nullptr);
  EXPECT_TRUE(
      RunPythonTestText("import chat, event, eventMgr\n"
                        "chat.AppendChat(0, 'x')\nassert chat.GetLineCount(0) is None\n"
                        "assert chat.GetLinkFromHyperlink('item:1:0:0:0:0') == ''\n"
                        "assert event.RegisterEventSetFromString('x') == -1\n"
                        "event.QuestButtonClick(1)\nevent.Destroy()\neventMgr.Update(1.0, 2.0, 3.0)\n",
                        "no_managers.py"));
}

}  // namespace
