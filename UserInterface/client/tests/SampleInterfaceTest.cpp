// The sample installation's interface scripts from its packs, run with the game's modules and window
// manager: where the game's interface draws, a click is the interface's and never the world's behind it;
// and the login window's "Remember login" box keeps the login in the client's settings, never the
// password.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "UserInterface/Locale.h"
#include "UserInterface/client/InterfaceWindowManager.h"
#include "UserInterface/client/PythonApplication.h"
#include "UserInterface/client/Startup.h"
#include "UserInterface/client/tests/ShellTestSupport.h"
#include "UserInterface/client/tests/UiDraws.h"
#include "core/ErrorLog.h"
#include "core/KeySettings.h"
#include "core/PythonUtils.h"
#include "platform/bgfx/recording.h"
#include "render/Renderer.h"
#include "render/tests/RecordingDevice.h"
#include "resource/TivorPackManager.h"
#include "tests/TestPaths.h"
#include "tests/python_harness/PythonHarness.h"
#include "ui/FontTexture.h"
#include "ui/IME.h"
#include "ui/TextInstance.h"
#include "ui/WindowManager.h"

namespace {

namespace fs = std::filesystem;
using shelltest::ScopedWorkFolder;

constexpr int32_t kWidth = 1024, kHeight = 640;

::testing::AssertionResult Steps(const std::string& lines) {
  return RunPythonTestText("import sample_interface as s\n" + lines, "steps.py");
}

// An attribute of the test script's module: a number, or a pair of numbers.
PyObject* Attribute(const char* name) {
  PyObject* module = PyImport_ImportModule("sample_interface");
  PyObject* value = module ? PyObject_GetAttrString(module, name) : nullptr;
  Py_XDECREF(module);
  PyErr_Clear();
  return value;
}
uint64_t Number(const char* name) {
  PyObject* value = Attribute(name);
  const uint64_t number = value ? PyLong_AsUnsignedLongLong(value) : 0;
  Py_XDECREF(value);
  PyErr_Clear();
  return number;
}
std::pair<int32_t, int32_t> Point(const char* name) {
  PyObject* value = Attribute(name);
  std::pair<int32_t, int32_t> point{-1, -1};
  if (value && PyTuple_Check(value) && PyTuple_Size(value) == 2)
    point = {int32_t(PyLong_AsLong(PyTuple_GetItem(value, 0))),
             int32_t(PyLong_AsLong(PyTuple_GetItem(value, 1)))};
  Py_XDECREF(value);
  PyErr_Clear();
  return point;
}

// One place a frame of the interface drew at: the middle of a triangle it filled or of a line it drew,
// within the draw's scissor; with the draw it came from.
struct SDrawn {
  int32_t x, y;
  size_t draw;
};

std::vector<SDrawn> DrawnPlaces(const bgfx::recording::Frame& frame) {
  std::vector<SDrawn> places;
  std::set<std::pair<int32_t, int32_t>> seen;
  for (const shelltest::SUiPrimitive& primitive : shelltest::UiPrimitives(frame)) {
    float x = 0, y = 0;
    for (size_t k = 0; k < primitive.corners; ++k) {
      x += primitive.x[k] / float(primitive.corners);
      y += primitive.y[k] / float(primitive.corners);
    }
    const bgfx::recording::Draw& draw = *primitive.draw;
    const int32_t px = int32_t((x + 1.0f) * kWidth / 2.0f), py = int32_t((1.0f - y) * kHeight / 2.0f);
    if (draw.scissor[2] > 0 && (px < draw.scissor[0] || px >= draw.scissor[0] + draw.scissor[2] ||
                                py < draw.scissor[1] || py >= draw.scissor[1] + draw.scissor[3]))
      continue;
    if (px < 0 || py < 0 || px >= kWidth || py >= kHeight) continue;
    if (seen.insert({px, py}).second) places.push_back({px, py, primitive.drawIndex});
  }
  return places;
}

class SampleInterface : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    PythonHarnessInitialize();
    RegisterEngineModules();
  }
  void SetUp() override {
    const fs::path sample = QV_SAMPLE_INSTALLATION;
    ASSERT_TRUE(fs::exists(sample / "pack" / "root.qvp")) << "the build makes the sample installation";
    // The client's settings the installation comes with.
    fs::create_directories("configs");
    fs::copy_file(sample / "configs" / "client", "configs/client");
    StartLogging(false);
    CKeySettings::Instance().Clear();
    ASSERT_TRUE(CKeySettings::Instance().LoadFile((sample / "configs" / "keys").string()));
    packs = std::make_unique<CTivorPackManager>();
    packs->SetSearchMode(1, false);
    ASSERT_TRUE(packs->InitializePackKey());
    for (const char* name : {"root", "ui", "icon", "locale"})
      ASSERT_TRUE(packs->RegisterPack((sample / "pack" / (std::string(name) + ".qvp")).c_str())) << name;
    StartGame();
    ASSERT_TRUE(RunPythonTestScript(std::string(QV_CLIENT_TEST_SCRIPTS) + "/sample_interface.py"));
  }
  void TearDown() override {
    EndGame();
    packs.reset();
    CKeySettings::Instance().Clear();
    StopLoggingForTest();
  }

  // The application and its windows, as the start-up makes them, over a window of the game's size; the
  // application reads the client's settings from the working folder as it starts.
  void StartGame() {
    app = std::make_unique<CPythonApplication>();
    windows = std::make_unique<CInterfaceWindowManager>();
    app->SetWindowManager(windows.get());
    app->OnSizeChange(kWidth, kHeight);
  }
  void EndGame() {
    if (app) app->SetWindowManager(nullptr);
    windows.reset();
    DefaultFont_Release();
    app.reset();
  }

  // The interface drawn in a frame of the recording back end.
  std::vector<SDrawn> DrawInterface() {
    quorvan::bgfx_ui::BeginFrame(kWidth, kHeight, false, 0);
    windows->RenderTree();
    quorvan::bgfx_ui::EndFrame();
    if (bgfx::recording::frames().empty()) return {};
    return DrawnPlaces(bgfx::recording::frames().back());
  }

  // Every place drawn that the window manager gives to the world window (or to no window at all).
  std::vector<std::string> PlacesTheWorldTakes(const std::vector<SDrawn>& drawn) {
    const uint64_t world = Number("world");
    std::vector<std::string> taken;
    std::set<size_t> draws;
    for (const SDrawn& place : drawn) {
      const UI::CWindow* picked = UI::CWindowManager::Instance().FindWindowAt(place.x, place.y);
      if ((picked && picked->GetHandle() != world) || !draws.insert(place.draw).second) continue;
      taken.push_back("(" + std::to_string(place.x) + ", " + std::to_string(place.y) + ") of draw " +
                      std::to_string(place.draw));
    }
    return taken;
  }

  ScopedWorkFolder folder;
  shelltest::DrivenClock clock;
  std::unique_ptr<CTivorPackManager> packs;
  std::unique_ptr<CPythonApplication> app;
  std::unique_ptr<CInterfaceWindowManager> windows;
};

// Whatever the game's interface draws over the world (text, images, bars, boards, the tooltip, the
// dialogue, the shop, the chat's lines and the room left in its field, and the loading screen over all of
// it) lies in a window of the interface: the window manager gives a click there to that window, never to
// the world's window under them all (each draw that fails is named once, by a place of it).
TEST_F(SampleInterface, WhatTheInterfaceDrawsTakesTheClicksThere) {
  render_test::RecordingDevice device(kWidth, kHeight, false);
  ASSERT_TRUE(device.started);
  ASSERT_TRUE(Steps("s.build_game()\n"));
  // The pointer rests on the first quick slot, which shows its item's tooltip.
  const auto [slotX, slotY] = Point("first_slot");
  windows->DispatchMouseMove(slotX, slotY);
  ASSERT_TRUE(Steps("s.show_tooltip()\n"));
  const struct {
    const char* scene;
    const char* step;
    size_t least;  // places drawn, at least: the scene was drawn
  } scenes[] = {{"the game", "", 1000}, {"the loading screen over it", "s.show_loading()\n", 1}};
  for (const auto& scene : scenes) {
    SCOPED_TRACE(scene.scene);
    if (*scene.step) {
      ASSERT_TRUE(Steps(scene.step));
    }
    const std::vector<SDrawn> drawn = DrawInterface();
    ASSERT_GE(drawn.size(), scene.least);
    EXPECT_EQ(PlacesTheWorldTakes(drawn), std::vector<std::string>{});
  }
  ASSERT_TRUE(Steps("s.destroy_game()\n"));
}

// Every way back to the login window leaves the login window alone: whatever phase the login had reached
// (the login itself, the character selection, the loading screen, the entry, the game, the selection
// shown again after a map that did not load) and however it ended (each failure the sample tells the
// player of, and the connection lost in the game), afterwards the interface draws only the login window,
// the word under it and the backdrop behind them, nothing else takes a click, and Return logs in anew.
TEST_F(SampleInterface, EveryWayBackToTheLoginLeavesOnlyTheLogin) {
  render_test::RecordingDevice device(kWidth, kHeight, false);
  ASSERT_TRUE(device.started);
  // The ends, as the sample's play names them.
  ASSERT_TRUE(Steps("s.build_play()\n"));
  std::vector<std::string> ends;
  {
    PyObject* list = Attribute("ends");
    for (Py_ssize_t i = 0; list && i < PyList_Size(list); ++i)
      ends.push_back(PyUnicode_AsUTF8(PyList_GetItem(list, i)));
    Py_XDECREF(list);
  }
  ASSERT_TRUE(Steps("s.destroy_play()\n"));
  ASSERT_GE(ends.size(), 4u);
  const char* phases[] = {"login", "selection", "loading", "entering", "game", "selection again"};
  for (const char* phase : phases) {
    for (const std::string& end : ends) {
      SCOPED_TRACE(std::string(phase) + ", then " + end);
      ASSERT_TRUE(Steps("s.build_play()\ns.reach('" + std::string(phase) + "')\ns.end('" + end + "')\n"));
      EXPECT_NE(Number("login_shown"), 0u);
      EXPECT_TRUE(Steps("assert s.told, 'no word'\n"));
      // Each place drawn belongs to the login window, its word or the backdrop.
      std::set<uint64_t> allowed;
      {
        PyObject* handles = Attribute("allowed");
        for (Py_ssize_t i = 0; handles && i < PyTuple_Size(handles); ++i)
          allowed.insert(PyLong_AsUnsignedLongLong(PyTuple_GetItem(handles, i)));
        Py_XDECREF(handles);
      }
      std::set<std::string> others;
      for (const SDrawn& place : DrawInterface()) {
        const UI::CWindow* window = UI::CWindowManager::Instance().FindWindowAt(place.x, place.y);
        while (window && !allowed.count(window->GetHandle())) window = window->GetParent();
        if (!window) others.insert("(" + std::to_string(place.x) + ", " + std::to_string(place.y) + ")");
      }
      EXPECT_EQ(others, std::set<std::string>{});
      // Where the selection's first row stood, a click chooses nobody for the login that ended.
      const auto [rowX, rowY] = Point("first_row");
      const UI::CWindow* atRow = UI::CWindowManager::Instance().FindWindowAt(rowX, rowY);
      while (atRow && !allowed.count(atRow->GetHandle())) atRow = atRow->GetParent();
      EXPECT_NE(atRow, nullptr) << "the selection's first row takes the click";
      // The character picked on the way to the loading, if the login came that far.
      const std::string reached = phase;
      const size_t picked = reached == "login" || reached == "selection" ? 0 : 1;
      windows->DispatchMouseLeftButtonDown(rowX, rowY);
      windows->DispatchMouseLeftButtonUp(rowX, rowY);
      EXPECT_TRUE(Steps("assert len(s.picks()) == " + std::to_string(picked) + ", s.picks()\n"));
      // Return in the login window logs in anew, and that login's end is told too, even where it ends
      // before the next frame as the last one did.
      windows->DispatchIMEReturn();
      EXPECT_TRUE(
          Steps("assert len(s.status.started) == 2, s.status.started\n"
                "s.end_at_once('" +
                (end == "disconnected" ? std::string("CLOSED") : end) +
                "')\n"
                "assert s.told, 'the second press has no word'\n"));
      ASSERT_TRUE(Steps("s.destroy_play()\n"));
    }
  }
}

// What the game turns down of the player's tries reaches the sample's game window, which tells it in the
// chat once however often the game raises it for one try (the clock stands still between the two): the
// kiss without a target, raised by the player as a refusal of a shot, is answered, and no callback is left
// unanswered.
TEST_F(SampleInterface, TheGamesRefusalsAreToldInTheChat) {
  ASSERT_TRUE(Steps("s.build_play()\ns.reach('game')\n"));
  UnansweredCallbacks().clear();
  SetScriptsAnswerCallbacks(true);
  EXPECT_TRUE(
      Steps("import player\n"
            "before = s.chat_window.LineCount()\n"
            "player.ActEmotion(player.EMOTION_KISS)\n"
            "s.step()\n"
            "player.ActEmotion(player.EMOTION_KISS)\n"
            "s.step()\n"
            "assert s.chat_window.LineCount() == before + 1, (before, s.chat_window.LineCount())\n"
            "assert s.play.refusals.said[1] == 'Choose a target first: click a character.', "
            "s.play.refusals.said\n"));
  SetScriptsAnswerCallbacks(false);
  EXPECT_EQ(UnansweredCallbacks(), std::set<std::string>{});
  ASSERT_TRUE(Steps("s.destroy_play()\n"));
}

// A click on the stars of the password box gives that box the keys, the caret between the stars
// nearest the pointer, wherever the login field had them.
TEST_F(SampleInterface, AClickOnThePasswordsStarsPutsTheCaretThere) {
  render_test::RecordingDevice device(kWidth, kHeight, false);
  ASSERT_TRUE(device.started);
  ASSERT_TRUE(
      Steps("s.build_play()\ns.end('cannot connect')\ns.password_stars()\n"
            "assert s.typing_into() == ['id'], s.typing_into()\n"));
  ASSERT_EQ(Number("star_count"), 6u) << "the sample's password";
  const auto [x, y] = Point("stars");
  windows->DispatchMouseLeftButtonDown(x, y);
  windows->DispatchMouseLeftButtonUp(x, y);
  EXPECT_TRUE(Steps("assert s.typing_into() == ['password'], s.typing_into()\n"));
  // A third of the way into six stars: after the second.
  EXPECT_EQ(CIME::GetCursorPosition(), 2);
  ASSERT_TRUE(Steps("s.destroy_play()\n"));
}

// The "Remember login" box through a sequence of starts: ticked with a click, it keeps the login given at
// Return in the client's settings, and the login window of the next start (the application made again,
// reading the settings the last one wrote) shows it ticked with the login filled in; unticked, it forgets
// the login. A login with blanks comes back whole; one longer than the settings keep is forgotten rather
// than kept cut short. The password is never written, and a remembered login comes with an empty
// password box.
TEST_F(SampleInterface, RememberLoginKeepsTheLoginAndNeverThePassword) {
  const std::string longest(19, 'q'), tooLong(20, 'q');
  const struct {
    const char* what;
    std::string login;
    bool click;  // on the box, whichever way it stands
    std::string kept;
  } steps[] = {
      {"ticked", "aldren", true, "aldren"},
      {"left ticked, another login", "brenna", false, "brenna"},
      {"left ticked, a login with blanks inside", "ann  lee", false, "ann  lee"},
      {"unticked", "brenna", true, ""},
      {"left unticked", "aldren", false, ""},
      {"ticked, a login as long as the settings keep", longest, true, longest},
      {"left ticked, a login too long to keep", tooLong, false, ""},
  };
  bool ticked = false;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    ASSERT_TRUE(Steps("s.open_login()\n"));
    EXPECT_EQ(Number("remembering") != 0, ticked) << "the box as the last start left it";
    if (step.click) {
      const auto [x, y] = Point("remember_box");
      clock.Advance(1000);
      app->Dispatch({wm::LBUTTONDOWN, 0, MakeLParam(x, y)});
      app->Dispatch({wm::LBUTTONUP, 0, MakeLParam(x, y)});
    }
    ASSERT_TRUE(Steps("s.type_account('" + step.login + "', 'hunter2')\n"));
    // Return, in the field the box gave the keys back to.
    windows->DispatchIMEReturn();
    ASSERT_TRUE(Steps("assert s.logins == [('" + step.login +
                      "', 'hunter2')], s.logins\n"
                      "assert s.kept_login() == '" +
                      step.kept +
                      "', s.kept_login()\n"
                      "s.close_login()\n"));
    const std::string settings = shelltest::ReadFile("configs/client");
    EXPECT_EQ(settings.find("hunter2"), std::string::npos) << settings;
    std::string saved = "(none)";
    if (const size_t at = settings.find("\nSAVE_ID"); at != std::string::npos) {
      const size_t from = settings.find_first_not_of(" \t", at + 8), end = settings.find('\n', at + 1);
      saved = from < end ? settings.substr(from, end - from) : "";
    }
    EXPECT_EQ(saved, step.kept);

    // The next start.
    EndGame();
    StartGame();
    ASSERT_TRUE(Steps("s.open_login()\n"));
    ticked = !step.kept.empty();
    EXPECT_EQ(Number("remembering") != 0, ticked);
    // The sample's account comes with its password; a remembered login with none, whichever it is.
    EXPECT_TRUE(Steps("assert s.login_field == '" + (ticked ? step.kept : "sample") + "', s.login_field\n" +
                      "assert s.password_field == '" + (ticked ? "" : "sample") + "', s.password_field\n"));
    ASSERT_TRUE(Steps("s.close_login()\n"));
  }
}

}  // namespace
