// The script host and the modules "app", "pack" and "dbg" from Python test scripts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "UserInterface/Locale.h"
#include "UserInterface/NetworkGameLayer.h"
#include "UserInterface/NetworkKeys.h"
#include "UserInterface/PythonLauncher.h"
#include "UserInterface/client/PythonApplication.h"
#include "UserInterface/client/PythonApplicationModule.h"
#include "UserInterface/client/PythonResource.h"
#include "UserInterface/client/Startup.h"
#include "UserInterface/client/tests/ShellTestSupport.h"
#include "UserInterface/network/AccountConnector.h"
#include "UserInterface/network/GuildMarkTransfer.h"
#include "UserInterface/network/PythonNetworkStream.h"
#include "actor/ActorServices.h"
#include "actor/RaceDefinition.h"
#include "actor/RaceManager.h"
#include "character/PythonCharacterManager.h"
#include "core/CodePage.h"
#include "core/CommandLine.h"
#include "core/ErrorLog.h"
#include "core/KeySettings.h"
#include "core/Xtea.h"
#include "features/PythonAcceModule.h"
#include "features/PythonGuild.h"
#include "features/PythonGuildModule.h"
#include "platform/bgfx/recording.h"
#include "render/tests/RecordingDevice.h"
#include "resource/ResourceManager.h"
#include "resource/TivorPackManager.h"
#include "tests/TestPaths.h"
#include "tests/fake_peer/NetworkStreamTestAccess.h"
#include "tests/fake_peer/RecordingGameLayer.h"
#include "tests/python_harness/PythonHarness.h"
#include "ui/FontTexture.h"
#include "ui/TextInstance.h"
#include "ui/tests/TextFiles.h"

namespace {

using shelltest::ReadFile;
using shelltest::ScopedWorkFolder;
using shelltest::WriteFile;

// Stands in for the contents of the game's packs, keyed by the path the client asks for. The map
// is built once, on the first call, and never changes afterwards, so the pack callback below can
// keep iterators into it and every test reads the same bytes.
const std::map<std::string, std::string>& PackFiles() {
  static const std::map<std::string, std::string> files = [] {
    // The length 23 is passed by hand because the readme holds a zero byte: "line one" and its
    // line end take 10, "line two" 8, the zero 1 and "tail" 4. Built from the bare literal, the
    // string would stop after 18 bytes and the modules would never meet a file with a zero inside.
    std::map<std::string, std::string> f = {
        {"notes/readme.txt", std::string("line one\r\nline two\0tail", 23)},
        {"notes/list.txt", "first\nsecond\nthird"},
        {"ui/picture.png", "not really a picture"},
        {"system.py", "import dbg\r\ndbg.TraceError('from system.py')\r\n"},
        {"broken.py", "def f():\n    return undefined_name\nf()\n"},
    };
    // The fonts' faces, from the system's font files.
    for (const auto& [name, disk] : {std::pair{kRegularFontFile, ui_test::kDejaVuSans},
                                     std::pair{kBoldFontFile, ui_test::kDejaVuBold}}) {
      // The bytes from the disk are stored under the name the client uses for the face, so font
      // code that asks the packs for that name gets a real font to rasterize.
      const std::vector<uint8_t> bytes = ui_test::ReadDiskFile(disk);
      f[name] = std::string(bytes.begin(), bytes.end());
    }
    return f;
  }();
  return files;
}

// Runs each test against one interpreter and one pack manager shared by the whole suite, while the
// work folder, the log and the application are made anew for each test. Whatever a test changes in
// singletons, locale, code page or Python modules therefore outlives it and has to be put back by
// that test.
class ScriptHostTest : public ::testing::Test {
 protected:
  // The interpreter is started first, since the launcher and the modules set up below work inside
  // it. A failed ASSERT_TRUE on the launcher returns from here at once and leaves the modules
  // unregistered.
  static void SetUpTestSuite() {
    PythonHarnessInitialize();
    // Answers each pack lookup from PackFiles(). An unknown path gives false; a known one gives
    // true, and with a null block the answer is only whether the file exists.
    packs = new CTivorPackManager([](const std::string& path, CMappedFileBlock* block) {
      const auto it = PackFiles().find(path);
      if (it == PackFiles().end()) return false;
      if (block) {
        // The block gets a malloc copy of its own, which is not freed here, so nothing that holds
        // or releases a block touches the strings in the shared map.
        auto* copy = static_cast<uint8_t*>(std::malloc(it->second.size()));
        std::memcpy(copy, it->second.data(), it->second.size());
        block->AdoptBuffer(uint32_t(it->second.size()), copy);
      }
      return true;
    });
    launcher = new CPythonLauncher;
    ASSERT_TRUE(launcher->Create("tivor.python"));
    RegisterPackModule();
    initdbg();
    initapp();
  }
  // Takes the shared objects down in the reverse order of their making, so the pack manager is
  // still there while the launcher is destroyed.
  static void TearDownTestSuite() {
    delete launcher;
    delete packs;
    // The pools the applications' races and characters' names went back to, emptied as the game's
    // shutdown empties them.
    CRaceData::ClearPools();
    CGraphicTextInstance::DestroyPool();
  }
  // The folder member is built before SetUp runs, so the log is opened inside the test's own
  // folder, where the tests read "syserr.txt". Logging starts before the application is made so
  // that messages from its construction are kept too.
  void SetUp() override {
    StartLogging(false);
    app = std::make_unique<CPythonApplication>();
  }
  void TearDown() override {
    // Characters' names loaded the default font from the packs' faces; the game lets it go at shutdown.
    DefaultFont_Release();
    // The application goes while the log is still open, so that anything its destruction reports
    // has somewhere to go.
    app.reset();
    StopLoggingForTest();
  }

  // Static because the suite's set-up and tear-down functions are static and run once around all
  // the tests, with no fixture object at hand.
  static inline CTivorPackManager* packs = nullptr;
  static inline CPythonLauncher* launcher = nullptr;
  ScopedWorkFolder folder;
  std::unique_ptr<CPythonApplication> app;
};

// Prepares an enciphered address file, tells the script where it lies and leaves the checks to
// "modules_test.py", whose failures come back as a false result.
TEST_F(ScriptHostTest, ModulesFromPythonScripts) {
  // An address file enciphered under this run's key: length, text, padding to whole blocks.
  CKeySettings::Instance().Set("locale_addr_key", "00112233445566778899aabbccddeeff");
  // The first four bytes are the text's length as a little-endian number: 15, or 0x0f, for 9
  // characters of host, a blank and 5 of port. The explicit count of 4 keeps the zeros. With the
  // text that makes 19 bytes, and since XTEA works on blocks of 8, the whole is padded to 24.
  std::string plain = std::string("\x0f\0\0\0", 4) + "127.0.0.1 13000";
  plain.resize(24, '\0');
  // The same 16 bytes that the setting above spells as 32 hexadecimal digits. The two must be
  // changed together, or the module deciphers the file with another key than the one used here.
  const uint8_t key[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                           0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
  std::string cipher(plain.size(), '\0');
  XteaEncipherBlocks(cipher.data(), plain.data(), key, int32_t(plain.size()));
  WriteFile("address.bin", cipher);
  // PyImport_AddModule returns a borrowed reference, so this one is not released, while the one
  // PyImport_ImportModule gives for "builtins" is new and needs the Py_DECREF below.
  PyObject* main = PyImport_AddModule("__main__");
  PyModule_AddStringConstant(main, "ENCIPHERED_ADDRESS_FILE", (folder.path() / "address.bin").c_str());
  PyObject* builtins = PyImport_ImportModule("builtins");
  // Python looks a name up in builtins when the running module has none of that name, so the
  // script finds the constant even when its globals are not those of "__main__".
  PyModule_AddStringConstant(builtins, "ENCIPHERED_ADDRESS_FILE", (folder.path() / "address.bin").c_str());
  Py_DECREF(builtins);
  EXPECT_TRUE(RunPythonTestScript(std::string(QV_CLIENT_TEST_SCRIPTS) + "/modules_test.py"));
}

TEST_F(ScriptHostTest, FeatureModulesReachTheMarksTheLocaleAndThePacketSenders) {
  ASSERT_NE(initguild(), nullptr);
  ASSERT_NE(initacce(), nullptr);
  // The record is filled directly, without a server. The script must then see the 10 already
  // earned and the rest up to the locale's figure for level 1: if that figure is 6000, the pair is
  // (10, 5990).
  CPythonGuild::Instance().GetInfoRecord().level = 1;
  CPythonGuild::Instance().GetInfoRecord().experience = 10;
  CPythonNetworkStream& stream = CPythonNetworkStream::Instance();
  // The stream needs room for what the two requests queue, as nothing is connected to send it on.
  stream.SetSendBufferSize(1024);
  // The sash requests wait for a main character that can act: the stand-in layer has one, where the
  // application's own layer has none in this test.
  INetworkGameLayer& gameLayer = GetNetworkGameLayer();
  CRecordingGameLayer readyLayer;
  // The recording layer lives on this test's stack while the layer is a global setting, so the
  // former one has to be put back before the test ends. The checks in between are EXPECTs, which
  // do not return early and so cannot skip that step.
  SetNetworkGameLayer(&readyLayer);
  const std::string needed = std::to_string(Locale_GetGuildExperience(1) - 10);
  EXPECT_TRUE(RunPythonTestText("import acce, guild\n"
                                "assert guild.GetGuildExperience() == (10, " + needed + ")\n"
                                "assert guild.GuildIDToMarkID(5) == -1\n"
                                "assert guild.GetMarkImageFilenameByMarkID(1280).startswith('mark/')\n"
                                "acce.Add(1, 300, 0)\n"
                                "acce.SendCloseRequest()\n",
                                "feature_services.py"));
  // The sash window's requests are queued on the game stream: add, then close.
  std::vector<uint8_t> expected(46, 0);
  // Two packets of 23 bytes make up the 46. In the first, 300 is split low byte first: 300 is 256
  // + 44, so byte 9 holds 44 and byte 10 holds 1. The second starts at offset 23 and differs in
  // bytes 1, 9 and 10, which stay zero. Comparing the whole vector also proves that nothing else
  // was queued.
  expected[0] = 211, expected[1] = 1, expected[8] = 1, expected[9] = 300 & 0xFF, expected[10] = 300 >> 8;
  expected[23] = 211, expected[23 + 8] = 1;
  EXPECT_EQ(CNetworkStreamTestAccess::TakeQueued(stream), expected);
  SetNetworkGameLayer(&gameLayer);
}

// The locale's login key, as "locale.cfg" or the scripts ("app.ForceSetLocale") pick it, is the one
// every login connection speaks: the authentication login, the game server's login and the mark server.
TEST_F(ScriptHostTest, TheLocalesLoginKeyIsTheOneEveryLoginConnectionSpeaks) {
  // Each locale key is 16 characters long, the size of an XTEA key, which lets the text itself be
  // handed to the decipher call as key bytes. The two keys differ, so a connection that kept the
  // earlier locale's key yields garbage and fails on its first byte.
  CKeySettings& keys = CKeySettings::Instance();
  keys.Set("locale_key_drel", "drel-login-key-1");
  keys.Set("locale_key_we_korea", "korea-login-key1");
  keys.Set("auth_key_string", std::string(32, 'a'));
  keys.Set("auth_key_table_seed", "1");
  keys.Set("auth_key_table_xor", "2");
  keys.Set("auth_key_table_add", "3");
  WriteFile("locale.cfg", "10000 65001 drel\n");
  Locale_LoadConfig("locale.cfg");
  // What the stream sends after the bytes it is given, deciphered from the first enciphered byte on.
  auto sent = [](CNetworkStream& stream, const std::vector<uint8_t>& in, size_t clear, const char* key) {
    // The connection is raised before the input is written, and the input is there before the
    // first Process call, so the stream goes through its usual order of connecting, receiving and
    // answering.
    const int peer = CNetworkStreamTestAccess::AttachSocketPair(stream);
    CNetworkStreamTestAccess::RaiseConnected(stream);
    EXPECT_EQ(::write(peer, in.data(), in.size()), static_cast<ssize_t>(in.size()));
    // Each class is driven through its own Process, chosen by the object's real type. Several
    // passes are made because receiving, changing state and sending need not all happen in one.
    for (int i = 0; i < 4; ++i) {
      if (auto* c = dynamic_cast<CAccountConnector*>(&stream)) c->Process();
      if (auto* n = dynamic_cast<CPythonNetworkStream*>(&stream)) n->Process();
      if (auto* m = dynamic_cast<CGuildMarkDownloader*>(&stream)) m->Process();
    }
    std::vector<uint8_t> wire(4096);
    const ssize_t got = ::read(peer, wire.data(), wire.size());
    ::close(peer);
    // These streams are singletons reused by the next case, so each is disconnected here and
    // starts the following round from a closed connection.
    stream.Disconnect();
    // A failed read gives -1, which must not become a huge size; it is treated as nothing
    // received.
    wire.resize(got > 0 ? size_t(got) : 0);
    if (wire.size() <= clear) return std::vector<uint8_t>();
    std::vector<uint8_t> plain(wire.begin() + clear, wire.end());
    // Cuts the rest down to whole blocks of 8, as deciphering cannot take part of one. With 30
    // bytes read and 9 in clear, 21 remain and 16 are deciphered.
    plain.resize(plain.size() / 8 * 8);
    XteaDecipherBlocks(plain.data(), plain.data(), reinterpret_cast<const uint8_t*>(key), int32_t(plain.size()));
    return plain;
  };
  struct SCase {
    const char* script;
    const char* key;
  };
  // The cases run in this order on one global locale. The first has no script and checks what
  // "locale.cfg" chose; the next switches by script; the third uses a name with no key set here
  // and expects the same key as the case before it; the last shows that capitals still find the
  // key stored under the small-letter name.
  const SCase cases[] = {
      {"", "drel-login-key-1"},
      {"import app\napp.ForceSetLocale('we_korea', 'locale/we_korea')\n", "korea-login-key1"},
      {"import app\napp.ForceSetLocale('elsewhere', 'locale/elsewhere')\n", "korea-login-key1"},
      {"import app\napp.ForceSetLocale('DREL', 'locale/drel')\n", "drel-login-key-1"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.key);
    if (*c.script) {
      ASSERT_TRUE(RunPythonTestText(c.script, "force_locale.py"));
    }
    EXPECT_STREQ(Locale_GetSecurityKey(), c.key);
    CAccountConnector& connector = CAccountConnector::Instance();
    connector.SetLoginInfo("player", "secret");
    // The client key is made anew for each case, after the locale has been switched and before any
    // login is sent.
    ASSERT_TRUE(NetworkKeys_MakeClientKey());
    std::vector<uint8_t> login = sent(connector, {253, 10}, 0, c.key);
    // Eight bytes are just enough for the two checks that follow: one for the first byte, six for
    // the name and one for the zero that ends it. Without this the string built from byte 1 could
    // read past the vector.
    ASSERT_GE(login.size(), 8u);
    EXPECT_EQ(login[0], 111);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(login.data()) + 1), "player");
    CPythonNetworkStream& game = CPythonNetworkStream::Instance();
    // Unlike the other two streams, the game stream is given its buffer sizes here, before it has
    // anything to receive or send.
    game.SetRecvBufferSize(8192);
    game.SetSendBufferSize(4096);
    game.SetLoginInfo("player", "secret");
    game.SetLoginKey(0);
    login = sent(game, {253, 2}, 0, c.key);
    ASSERT_GE(login.size(), 8u);
    EXPECT_EQ(login[0], 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(login.data()) + 1), "player");
    CGuildMarkDownloader& marks = CGuildMarkDownloader::Instance();
    // The address is an empty one, since the traffic goes through the socket pair that the helper
    // attaches afterwards.
    marks.ConnectMarks(CSocketAddress(), 1, 2);
    // Here 13 bytes come ahead of the pair that starts with 253, and the first 9 bytes the
    // downloader sends are not enciphered. They are skipped, so that deciphering starts on a block
    // boundary.
    const std::vector<uint8_t> request =
        sent(marks, {255, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 253, 2}, 9, c.key);
    ASSERT_GE(request.size(), 1u);
    EXPECT_EQ(request[0], 104);
  }
  // The locale is global to the process; the scripts above changed it, so later tests get the
  // plain name and path back.
  Locale_SetNameAndPath("drel", "locale/drel");
}

// PyRun_SimpleString returns 0 when the script ran without an exception. The switch is global and
// starts on, so the second script also restores it for the tests that follow.
TEST_F(ScriptHostTest, WeaponSpecularSwitchReachesTheActors) {
  ASSERT_TRUE(IsWeaponSpecularEnabled()) << "on at start";
  EXPECT_EQ(PyRun_SimpleString("import app\napp.SetWeaponSpecularEnable(0)\n"), 0);
  EXPECT_FALSE(IsWeaponSpecularEnabled());
  EXPECT_EQ(PyRun_SimpleString("import app\napp.SetWeaponSpecularEnable(1)\n"), 0);
  EXPECT_TRUE(IsWeaponSpecularEnabled());
}

TEST_F(ScriptHostTest, RunFileDropsCarriageReturnsAndReportsErrorsWithTheirTraceback) {
  // This file has carriage returns before its line ends. Its message in the log shows that it was
  // not merely accepted but run.
  EXPECT_TRUE(launcher->RunFile("system.py"));
  EXPECT_NE(ReadFile("syserr.txt").find("from system.py"), std::string::npos);

  // The two failures differ: the first path is in no pack, while the second file compiles and
  // fails only when its last line calls f().
  EXPECT_FALSE(launcher->RunFile("absent.py"));
  EXPECT_FALSE(launcher->RunFile("broken.py"));
  const std::string log = ReadFile("syserr.txt");
  EXPECT_NE(log.find("Traceback:"), std::string::npos);
  EXPECT_NE(log.find("NameError: name 'undefined_name' is not defined"), std::string::npos) << log;
  EXPECT_NE(log.find("broken.py\", line 2"), std::string::npos) << log;

  EXPECT_FALSE(launcher->RunLine("def broken(:\n"));
  EXPECT_NE(ReadFile("syserr.txt").find("SyntaxError"), std::string::npos) << "a syntax error keeps its text";
  // An exception left set in the interpreter would surface in some later, unrelated call, so the
  // launcher must have cleared it after reporting.
  EXPECT_FALSE(PyErr_Occurred());
}

// What the scripts read of a frame counts what that update step made: the frame loop starts the count
// again each step, while the numbers of what lives go on.
TEST_F(ScriptHostTest, PerformanceFiguresCountWhatEachUpdateStepMade) {
  shelltest::DrivenClock clock;
  app->Process();
  // Race 7 is registered first because the character made next refers to it by number.
  CRaceManager::Instance().CreateRace(7);
  CInstanceBase::SCreateData data;
  data.vid = 0x100;
  data.race = 7;
  ASSERT_NE(CPythonCharacterManager::Instance().CreateInstance(data), nullptr);
  ASSERT_NE(CResourceManager::Instance().GetResourcePointer("ui/picture.png"), nullptr);
  uint32_t resources = 0, resourceTime = 0;
  // The expected number is read from the manager and not written as 1, because making the
  // character may load more than the picture. The check above zero keeps the comparison from
  // passing on an empty count.
  CResourceManager::Instance().GetLoadStats(&resources, &resourceTime);
  ASSERT_GT(resources, 0u);
  const std::string living = std::to_string(CResourceManager::Instance().GetResourceCount());
  // Made this step: characters 2 and 3, resources 4 and 5; living: resources 6, characters 7, dead 8.
  EXPECT_TRUE(RunPythonTestText("import app\n"
                                "s = app.GetClientPerfStats()\n"
                                "assert (s[2], s[4], s[6], s[7], s[8]) == (1, " + std::to_string(resources) +
                                    ", " + living + ", 1, 0), s\n",
                                "made_this_step.py"));
  clock.Advance(20);
  app->Process();
  // Without an update step the counts would not start again, and the script below would fail for a
  // reason that has nothing to do with them.
  ASSERT_TRUE(app->IsUpdateRan());
  EXPECT_TRUE(RunPythonTestText("import app\n"
                                "s = app.GetClientPerfStats()\n"
                                "assert (s[2], s[3], s[4], s[5], s[6], s[7]) == (0, 0, 0, 0, " + living +
                                    ", 1), s\n",
                                "next_step.py"));
  CPythonCharacterManager::Instance().DeleteCharacterInstance(0x100);
}

// The scripts time their own schedules with "app.GetTime" and "app.GetTimeMS": both count on where the
// program clock's 32-bit milliseconds go round after 49.7 days, so a time taken before that lies behind
// every time taken after it.
TEST_F(ScriptHostTest, TheScriptsTimesCountOnAcrossTheClocksWrap) {
  shelltest::DrivenClock clock;
  // Unsigned arithmetic brings the clock to 1500 ms before the wrap from any start: from 1000 it
  // advances by 4294964796 and stands at 4294965796. The first script keeps its reading in
  // builtins, where the second one finds it. The seconds are compared to the millisecond, which a
  // 32-bit float could not hold, as its steps at that size are 0.5.
  clock.Advance(uint32_t(0u - 1500u - clock.Now()));
  ASSERT_TRUE(
      RunPythonTestText("import app, builtins\n"
                        "builtins.before = (app.GetTime(), app.GetTimeMS())\n"
                        "assert builtins.before == (4294965.796, 4294965796), builtins.before\n",
                        "before_wrap.py"));
  // 4294965796 + 2000 passes 2^32 by 500, so the clock itself now shows 500 while the scripts must
  // see 4294967796.
  clock.Advance(2000);
  ASSERT_EQ(clock.Now(), 500u);
  EXPECT_TRUE(
      RunPythonTestText("import app, builtins\n"
                        "now = (app.GetTime(), app.GetTimeMS())\n"
                        "assert now == (4294967.796, 4294967796), now\n"
                        "assert now[1] - builtins.before[1] == 2000\n",
                        "after_wrap.py"));
}

// The scripts' figures of the renderer and of the fonts are the layers' own.
TEST_F(ScriptHostTest, TextureMemoryAndFontFiguresComeFromTheirLayers) {
  render_test::RecordingDevice device;
  ASSERT_TRUE(device.started);
  // The device is told of 300 MB in all with 100 MB in use, which leaves the 200 << 20 bytes the
  // script expects.
  bgfx::recording::setGpuMemory(300 << 20, 100 << 20);
  quorvan::bgfx_ui::EndFrame();  // the renderer reports its memory once a frame
  CGraphicFontTexture font;
  ASSERT_TRUE(font.Create("Arial", 14, false, false, false, false));
  SFontStats f;
  CGraphicFontTexture::GetStats(&f);
  // With no font or glyph counted, a function that returned only zeros would pass the comparison,
  // so both must be above zero first.
  ASSERT_GT(f.fonts, 0);
  ASSERT_GT(f.glyphs, 0);
  char expected[256];
  // Writes the figures as a Python tuple for the script to compare with. Nothing may make or draw
  // a font between GetStats and the script, or the two readings differ.
  std::snprintf(expected, sizeof expected, "(%d, %d, %d, %d, %d, %d, %d)", f.fonts, f.pages, f.glyphs,
                f.fallbackGlyphs, f.failures, f.memoryKB, f.rasterMicroseconds);
  EXPECT_TRUE(RunPythonTestText(std::string("import app\n"
                                            "assert app.GetAvailableTextureMemory() == 200 << 20\n"
                                            "assert app.GetFontStats() == ") +
                                    expected + ", app.GetFontStats()\n",
                                "figures.py"));
}

// A text's width, for the scripts' layouts, is measured in the default font, its characters read in the
// active code page.
TEST_F(ScriptHostTest, TextWidthIsMeasuredInTheDefaultFont) {
  render_test::RecordingDevice device;  // the font's glyph pages are textures
  SetDefaultFontName("Arial:14");
  CGraphicText* font = dynamic_cast<CGraphicText*>(DefaultFont_GetResource());
  ASSERT_NE(font, nullptr);
  // The reference width comes straight from the font's texture, with UTF-16 text. The script's
  // call then runs under code page 1252, where the accented letter is one byte and not the two of
  // UTF-8; text read in the wrong page would be measured with other glyphs.
  const int32_t width = font->GetFontTexture()->GetTextWidth(65001, u"\u00e9t\u00e9 wide");
  ASSERT_GT(width, 0);
  SetActiveCodePage(1252);
  EXPECT_TRUE(RunPythonTestText("import app\nw = app.GetTextWidth('\\u00e9t\\u00e9 wide')\nassert w == " +
                                    std::to_string(width) + ", w\n",
                                "text_width.py"));
  // The active code page is global, so it is reset for the tests that follow.
  ResetCodePageForTest();
}

// A centre given in the whole world's coordinates stands on the ground of the place it names.
TEST_F(ScriptHostTest, GlobalCentrePositionReachesTheApplication) {
  EXPECT_TRUE(RunPythonTestText("import app\napp.SetGlobalCenterPosition(1200, 3400)\n", "centre.py"));
  // z starts at -1 so that the 0 expected below must have been written by the call.
  float x = 0, y = 0, z = -1;
  app->GetCenterPosition(&x, &y, &z);
  EXPECT_EQ(x, 1200.0f);
  EXPECT_EQ(y, 3400.0f);
  EXPECT_EQ(z, 0.0f) << "no map: no ground";
}

// The last word after "-cs" is decoded only when it ends the line; with a further word the line
// stays as it was. "-ncs" turns into "-cs" with its word untouched, but needs that word, and lines
// with other switches pass through unchanged.
TEST(ScriptCommandLine, CsAndNcsForms) {
  const std::string scrambled = "AAAA";
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"-cs account " + scrambled, "-cs account " + DecodeScrambledBase64(scrambled)},
      {"-cs account " + scrambled + " more", "-cs account " + scrambled + " more"},
      {"-ncs account word", "-cs account word"},
      {"-ncs account", "-ncs account"},
      {"--force-set-locale x y words", "--force-set-locale x y words"},
  };
  for (const Case& c : cases) EXPECT_EQ(BuildScriptCommandLine(c.in), c.out) << c.in;
}

TEST(Locale, ConfigFileFontsAndTables) {
  ScopedWorkFolder folder;
  // Clears what earlier tests left in the global locale, as the refusals below are recognised by
  // the old values staying in place.
  Locale_ResetForTest();
  WriteFile("locale.cfg", "10002 1252 mylocale\nignored\n");
  Locale_LoadConfig("locale.cfg");
  // The second number of the line is the code page and the third word the folder name, which gets
  // "locale/" put in front. The file's second line has no effect.
  EXPECT_EQ(Locale_GetCodePage(), 1252u);
  EXPECT_STREQ(Locale_GetPath(), "locale/mylocale");
  EXPECT_FALSE(Locale_IsDefault());
  EXPECT_EQ(Locale_GetGuildExperience(1), 6000u);

  WriteFile("locale.cfg", "10003 949\n");
  Locale_LoadConfig("locale.cfg");
  EXPECT_EQ(Locale_GetCodePage(), 1252u) << "a line with two numbers changes nothing";
  // A name that would not fit in the folder field with "locale/" in front of it is refused.
  WriteFile("locale.cfg", "1 1 " + std::string(250, 'n') + "\n");
  // With its 7 characters of prefix this name would make 257, so the previous name has to survive.
  Locale_LoadConfig("locale.cfg");
  EXPECT_STREQ(Locale_GetName(), "mylocale");

  CKeySettings::Instance().Set("locale_key_drel", "0123456789abcdef");
  // The name is compared without regard to case: capitals still count as the default locale and
  // find the key set under "locale_key_drel".
  Locale_SetNameAndPath("DREL", "locale/drel");
  EXPECT_TRUE(Locale_IsDefault());
  EXPECT_STREQ(Locale_GetSecurityKey(), "0123456789abcdef");
  // Callers get 0, not an error, for guild level 21 and for skill level 50.
  EXPECT_EQ(Locale_GetGuildExperience(21), 0u);
  EXPECT_EQ(Locale_GetSkillPower(40), 150u);
  EXPECT_EQ(Locale_GetSkillPower(50), 0u);

  // The "i" for the second face goes in after a size, so "Face:14" becomes "Face:14i.fnt", while a
  // name without a size gives the plain file name for it.
  SetDefaultFontName("Face:14");
  EXPECT_EQ(DefaultFont_GetNormalName(), "Face:14.fnt");
  EXPECT_EQ(DefaultFont_GetSecondName(), "Face:14i.fnt");
  SetDefaultFontName("Face");
  EXPECT_EQ(DefaultFont_GetSecondName(), "Face.fnt");

  EXPECT_STREQ(GetLocalizedText(1, "APP_NAME"), "Orlem 2");
  // A key found nowhere comes back as its own text, so a caller has something to show.
  EXPECT_STREQ(ReadClientDataString(77, "NOWHERE_KEY"), "NOWHERE_KEY");
  WriteFile("orlem2client.dat", "[drel]\nAPP_NAME = Sample\n[en]\nOTHER=English\n");
  // The same text was asked for before the file existed, so the earlier answer must not have been
  // kept. The section of the current locale is used, with blanks around "=" dropped, and a key
  // that stands only under "[en]" is still found there.
  EXPECT_STREQ(GetLocalizedText(1, "APP_NAME"), "Sample");
  EXPECT_STREQ(ReadClientDataString(78, "OTHER"), "English");
  EXPECT_EQ(GetGuildSymbolFileName(7), "mark/10/007.jpg");
  Locale_ResetForTest();
}

}  // namespace
