// The modules "grp" and "grpImage": screenshots written into the documents folder or a prefix, their
// failures and names, cropped PNG files, camera states and viewports, light presets, and image instances
// named by ids.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

#include "render/tests/FakeModules.h"
#include "render/tests/ImageFiles.h"
#include "render/tests/PixelTestSupport.h"
#include "tests/python_harness/PythonHarness.h"
#include "ui/PythonGraphic.h"
#include "ui/PythonImageModule.h"
#include "ui/tests/TextFiles.h"

namespace {

namespace fs = std::filesystem;
using render_test::PixelTest;

// Loads the software GL driver during static initialisation and pins it: with RTLD_NODELETE the
// library stays mapped until the process ends, even after a later dlclose of it. If the file is
// absent, dlopen gives null, which nothing here dereferences.
[[maybe_unused]] const void* const g_keepGlDriver =
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);

// 15 March 2026, 14:25:01 UTC.
time_t FixedClock() { return 1773584701; }

// Fixture that gives each test a scratch folder, a stopped clock, both Python modules and one
// in-memory image. Scripts that need a picture on screen run through Frame; the other tests call
// RunPythonTestText or the C++ classes directly.
class GraphicModule : public PixelTest {
 protected:
  void SetUp() override {
    PythonHarnessInitialize();
    PixelTest::SetUp();
    // After a skip the test body does not run but TearDown still does, so TearDown has to cope
    // with null members and a folder that was never made.
    if (IsSkipped()) return;
    fs::create_directories(m_dir);
    // The expected names carry the hour of FixedClock in UTC, 142501. Without a fixed zone, a
    // machine set elsewhere would stamp another hour; tzset makes the C library take up the new
    // value.
    setenv("TZ", "UTC", 1);
    tzset();
    SetScreenShotClockForTest(FixedClock);
    m_graphic = std::make_unique<CPythonGraphic>();
    ASSERT_NE(initgrp(), nullptr);
    ASSERT_NE(initgrpImage(), nullptr);
    m_files = std::make_unique<ui_test::CTextFiles>(false);
    // The image scripts rely on this exact size, 30 wide and 20 high. Being unequal, the sides
    // would also show up a swap of width and height.
    m_files->files["ui/a.png"] = render_test::EncodeImage("png", 30, 20);
  }
  void TearDown() override {
    // Script images go first, while the file source and the graphic object still exist.
    DestroyScriptImages();
    m_files.reset();
    m_graphic.reset();
    SetScreenShotClockForTest(nullptr);
    unsetenv("XDG_DOCUMENTS_DIR");
    fs::remove_all(m_dir);
    PixelTest::TearDown();
  }
  // Draws one frame with a red square at (4, 4)..(20, 20), running the script between begin and end.
  ::testing::AssertionResult Frame(const std::string& script) {
    Begin();
    quorvan::bgfx_ui::RenderBar(4, 4, 20, 20, 0xFFFF0000, 0xFFFF0000, 0, 0);
    ::testing::AssertionResult result = RunPythonTestText(script, "grp_test.py");
    // The script's result is held back until the frame is closed, so a failing script cannot leave
    // a frame open for the next test.
    quorvan::bgfx_ui::EndFrame();
    return result;
  }

  // The process id keeps test programs running side by side from deleting each other's folder.
  // Tests within one process share the path, and TearDown empties it between them.
  const fs::path m_dir = fs::temp_directory_path() / ("qv_grp_" + std::to_string(getpid()));
  std::unique_ptr<CPythonGraphic> m_graphic;
  std::unique_ptr<ui_test::CTextFiles> m_files;
};

// Asks for four channels whatever the file holds, so pixel (x, y) starts at byte (y * w + x) * 4.
// A file that cannot be read gives an empty vector; callers set w and h to 0 beforehand so that a
// size check then fails.
std::vector<uint8_t> Decode(const fs::path& path, int* w, int* h) {
  int n = 0;
  stbi_uc* pixels = stbi_load(path.c_str(), w, h, &n, 4);
  std::vector<uint8_t> out;
  if (pixels) out.assign(pixels, pixels + size_t(*w) * *h * 4);
  stbi_image_free(pixels);
  return out;
}

TEST_F(GraphicModule, ScreenShotsAreWrittenAndNeverOverwritten) {
  // The docs folder does not exist yet, so SaveScreenShot has to create it as well as the ORLEM2
  // folder inside it.
  setenv("XDG_DOCUMENTS_DIR", (m_dir / "docs").c_str(), 1);
  const std::string prefix = (m_dir / "shot_").string();
  // All three shots are taken while the script loads, within one frame and one clock second. The
  // first gets the plain name and the second, with the same prefix, gets _2; the third goes to
  // another folder and so needs no number.
  ASSERT_TRUE(Frame("import grp\nRESULTS = [grp.SaveScreenShotToPath(" + std::string("'") + prefix +
                    "'), grp.SaveScreenShotToPath('" + prefix + "'), grp.SaveScreenShot()]\n"
                    "def test_results():\n"
                    "    assert [r[0] for r in RESULTS] == [1, 1, 1], RESULTS\n"
                    "    assert RESULTS[0][1].endswith('shot_0315_142501.jpg'), RESULTS\n"
                    "    assert RESULTS[1][1].endswith('shot_0315_142501_2.jpg'), RESULTS\n"
                    "    assert RESULTS[2][1].endswith('/docs/ORLEM2/0315_142501.jpg'), RESULTS\n"));
  for (const fs::path& path : {m_dir / "shot_0315_142501.jpg", m_dir / "shot_0315_142501_2.jpg",
                               m_dir / "docs" / "ORLEM2" / "0315_142501.jpg"}) {
    int w = 0, h = 0;
    const std::vector<uint8_t> rgba = Decode(path, &w, &h);
    // Stops the test here on a missing or wrongly sized file, before the pixel indexes below could
    // run past the end of the buffer.
    ASSERT_EQ(w, kSize) << path;
    ASSERT_EQ(h, kSize);
    EXPECT_GT(rgba[(10 * size_t(w) + 10) * 4], 200);       // red at (10, 10): rows and channels in order
    // Blue must be low where red is high, which fails if the two channels are swapped. The limits
    // are loose because JPEG does not keep exact values.
    EXPECT_LT(rgba[(10 * size_t(w) + 10) * 4 + 2], 60);
    // (40, 40) lies outside the square, so a picture filled with red would fail here.
    EXPECT_LT(rgba[(40 * size_t(w) + 40) * 4], 40);
  }
  // A shot taken later in the same second finds the first name taken on disk too.
  EXPECT_EQ(CPythonGraphic::MakeScreenShotPath(prefix, FixedClock()), prefix + "0315_142501_3.jpg");
}

TEST_F(GraphicModule, ScreenShotFailuresAreReported) {
  fs::create_directories(m_dir);
  std::ofstream(m_dir / "file") << "x";
  setenv("XDG_DOCUMENTS_DIR", (m_dir / "file").c_str(), 1);  // no folder can be made inside a file
  testing::internal::CaptureStderr();
  const std::string missing = (m_dir / "no" / "such" / "folder" / "x_").string();
  // EXPECT rather than ASSERT: an early return would leave stderr captured. The two calls also
  // differ in what they return, a tuple starting with 0 for the path version and a bare 0 for the
  // PNG version.
  EXPECT_TRUE(Frame("import grp\n"
                    "def test_folder_cannot_be_made():\n"
                    "    assert grp.SaveScreenShot() == (0, '')\n"
                    "def test_unwritable_path_is_refused_at_once():\n"
                    "    assert grp.SaveScreenShotToPath('" + missing + "')[0] == 0\n"
                    "    assert grp.SaveScreenShotPNG('" + missing + "shot.png') == 0\n"));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("Failed to create directory ["), std::string::npos) << log;
  EXPECT_NE(log.find("Failed to write screenshot [" + missing + "0315_142501.jpg]"), std::string::npos) << log;
}

TEST_F(GraphicModule, CroppedPngClampsItsStart) {
  // 120 x 10 pixels whose red channel is the column number.
  std::vector<uint8_t> bgra(120 * 10 * 4);
  // The source is BGRA, so red is byte 2 and alpha byte 3. For example i = 484 is pixel 121, which
  // is column 1 of the second row, and its red becomes 1.
  for (size_t i = 0; i < bgra.size(); i += 4) bgra[i + 2] = uint8_t((i / 4) % 120), bgra[i + 3] = 255;
  const fs::path path = m_dir / "crop.png";
  // The start of -50 becomes 0 while the width stays 100, so columns 0 to 99 are written. From row
  // 2 only 8 of the 10 rows are left, which cuts the height of 100 to 8. The 480 is the length of
  // a row in bytes, 120 * 4.
  ASSERT_TRUE(CPythonGraphic::WriteCroppedPng(-50, 2, 100, 100, path.c_str(), bgra.data(), 120, 10, 480, false, false));
  int w = 0, h = 0;
  const std::vector<uint8_t> rgba = Decode(path, &w, &h);
  EXPECT_EQ(w, 100);
  EXPECT_EQ(h, 8);
  ASSERT_FALSE(rgba.empty());
  EXPECT_EQ(rgba[0], 0);
  EXPECT_EQ(rgba[99 * 4], 99);
}

TEST_F(GraphicModule, StatesViewportsLightsAndErrors) {
  // The script leaves its own camera behind at (1, 2, 3), which is why the C++ part below sets up
  // the device state and the camera again before it compares anything.
  EXPECT_TRUE(RunPythonTestText(R"py(
import grp

def test_translate_names_the_bad_coordinate():
    try:
        grp.Translate(1.0, "y", 2.0)
        assert False
    except RuntimeError as e:
        assert str(e) == "grp.Translate:Wrong Y", e

def test_quiet_and_typed_failures():
    assert grp.SetColor("x") is None
    for call in (lambda: grp.BeginOffscreenCapture("a", 1), lambda: grp.RenderGradationBar(1, 2)):
        try:
            call()
            assert False
        except TypeError:
            pass
    assert grp.GetOffscreenCaptureBounds() is None
    assert grp.GenerateColor(1.0, 0.0, 0.0, 1.0) == 0xFFFF0000, hex(grp.GenerateColor(1.0, 0.0, 0.0, 1.0))
    grp.SetEyeCamera(1.0, 2.0, 3.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0)
    assert grp.GetCameraPosition() == (1.0, 2.0, 3.0), grp.GetCameraPosition()
    assert grp.GetTargetPosition() == (0.0, 0.0, 0.0), grp.GetTargetPosition()

def test_text_bars_by_id():
    bar = grp.CreateTextBar(300, 20)
    assert bar != 0
    grp.TextBarTextOut(bar, 0, 0, "abc")
    grp.DestroyTextBar(bar)
    assert grp.TextBarGetTextExtent(bar, "abc") == (0, 0)   # destroyed: names nothing
    grp.ClearTextBar(bar)
)py", "grp_state.py"));
  CGraphicBase::SetupDeviceState(kSize, kSize);
  CGraphicBase::SetEyeCamera(0, -10, 5, 0, 0, 0, 0, 0, 1);
  // Push then pop restores view and projection exactly; an empty stack does nothing.
  const Matrix4 view = CGraphicBase::GetViewMatrix(), projection = CGraphicBase::GetProjectionMatrix();
  // Pops with nothing pushed. The matrices were copied before this call, so a change made by it
  // would show in the comparisons below, and a miscounted depth in the final check for 0.
  m_graphic->PopState();
  m_graphic->PushState();
  CGraphicBase::SetEyeCamera(1, 2, 3, 0, 0, 0, 0, 0, 1);
  CGraphicBase::SetPerspective(40, 1.5f, 10, 1000);
  m_graphic->PopState();
  // Compares bytes, with no tolerance: the matrices must come back as they were saved, not be
  // worked out again from camera values.
  EXPECT_EQ(std::memcmp(&view, &CGraphicBase::GetViewMatrix(), sizeof view), 0);
  EXPECT_EQ(std::memcmp(&projection, &CGraphicBase::GetProjectionMatrix(), sizeof projection), 0);
  EXPECT_EQ(m_graphic->GetStateDepth(), 0u);
  // A viewport reaching past the screen edge is refused; a valid one is restored.
  const SViewportState before = CGraphicBase::GetViewport();
  // The right edge would be at 32 + 38.4 = 70.4, so the call is dropped whole and the earlier
  // width stays.
  m_graphic->SetViewport(32, 32, 38.4f, 12.8f);
  EXPECT_EQ(CGraphicBase::GetViewport().width, before.width);
  m_graphic->SetViewport(16, 16, 32, 16);
  EXPECT_EQ(CGraphicBase::GetViewport().width, 32u);
  m_graphic->RestoreViewport();
  EXPECT_EQ(CGraphicBase::GetViewport().width, before.width);
  // Light presets: the Karvelind preset leaves the character light as the preview preset set it.
  const fake_modules::SRecord& r = fake_modules::Record();
  // The presets build on each other, so their order matters: the character light type of 3 checked
  // after SetKarvelindLight is still the one set here. r is a reference and shows the latest
  // values after each call.
  m_graphic->SetPreviewLight();
  EXPECT_EQ(r.material.ambient[0], 0.7f);
  EXPECT_EQ(r.backgroundLight.type, 3);
  // The direction is stored at unit length. The vector's length is the root of 1.0046, about
  // 1.0023, so z is about -0.858 rather than -0.86.
  EXPECT_NEAR(r.characterLight.direction.z, -0.86f / std::sqrt(0.45f * 0.45f + 0.25f * 0.25f + 0.86f * 0.86f), 1e-6);
  m_graphic->SetKarvelindLight();
  EXPECT_EQ(r.material.emissive[3], 5.0f);
  EXPECT_EQ(r.backgroundLight.type, 1);
  EXPECT_EQ(r.backgroundLight.position.z, 1500.0f);
  EXPECT_EQ(r.characterLight.type, 3);
  // Unlike the preset before it, this one replaces the character light too, so its type goes from
  // 3 to 1.
  m_graphic->SetOmniLight();
  EXPECT_EQ(r.backgroundLight.type, 2);
  EXPECT_EQ(r.characterLight.type, 1);
  EXPECT_EQ(r.characterLight.attenuation0, 0.1f);
}

TEST_F(GraphicModule, ImageInstancesByIds) {
  // Calls expected to fail are wrapped in lambdas so that they run inside the try block of raises.
  // Doubling the scale leaves GetWidth at 30, because it reports the size of the image and not the
  // size drawn. Handle 0 gives an empty instance that SetFileName can fill later, while an unknown
  // handle is refused.
  EXPECT_TRUE(RunPythonTestText(R"py(
import grpImage

def raises(kind, call, text=None):
    try:
        call()
    except kind as e:
        assert text is None or str(e) == text, e
        return
    assert False, "no %s" % kind.__name__

def test_generate_and_draw():
    assert grpImage.Generate("") == 0
    raises(TypeError, lambda: grpImage.Render(0))
    raises(RuntimeError, lambda: grpImage.Generate("ui/a.txt"), "Resource is not an image (filename: ui/a.txt)")
    raises(RuntimeError, lambda: grpImage.Generate("ui/missing.png"), "Cannot load image (filename: ui/missing.png)")
    plain = grpImage.Generate("ui/a.png")
    assert (grpImage.GetWidth(plain), grpImage.GetHeight(plain)) == (30, 20)
    grpImage.SetPosition(plain, 1.0, 2.0)
    grpImage.Render(plain)
    raises(TypeError, lambda: grpImage.SetRotation(plain, 10.0))      # not an expanded instance
    expanded = grpImage.GenerateExpanded("ui/a.png")
    grpImage.SetScale(expanded, 2.0, 2.0)
    assert grpImage.GetWidth(expanded) == 30                         # expanded ones pass as plain
    grpImage.Delete(expanded)                                        # back to its own pool
    raises(TypeError, lambda: grpImage.Render(expanded))             # a deleted id names nothing
    grpImage.Delete(plain)
    raises(TypeError, lambda: grpImage.Delete(plain))
    raises(TypeError, lambda: grpImage.GenerateFromHandle(12345))     # no such image handle

def test_empty_images():
    empty = grpImage.GenerateFromHandle(0)
    raises(RuntimeError, lambda: grpImage.GetWidth(empty), "Image is empty")
    raises(RuntimeError, lambda: grpImage.SetFileName(empty, "ui/none.txt"))
    grpImage.SetFileName(empty, "ui/a.png")
    assert grpImage.GetHeight(empty) == 20
)py", "grp_image.py"));
}

}  // namespace
