/*
 * Gives Python scripts the module "grp": render state, cameras, simple drawing, light presets,
 * screenshots, offscreen capture and text bars. The wrappers at the end read the script's argument
 * tuple and forward to CPythonGraphic, CScreen or CGraphicBase. A normal screenshot is named, its
 * path tested and a request left with the renderer, whose handler later converts and writes the
 * pixels; during an offscreen capture a PNG is written at once from the captured pixels. Matrices
 * and viewports are saved and restored by paired calls. Text bars live in one map, reached by
 * number, and are emptied with the graphic object and at module start.
 */
#include "ui/PythonGraphic.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <numbers>
#include <vector>

#include "core/ErrorLog.h"
#include "core/PythonUtils.h"
#include "core/SafeNumbers.h"
#include "render/LightRecord.h"
#include "render/PostProcess.h"
#include "render/Renderer.h"
#include "render/ScreenShot.h"
#include "render/UIRenderer.h"
#include "render/modules/MeshModule.h"
#include "ui/JpegFile.h"
#include "ui/TextBar.h"

namespace ui = quorvan::bgfx_ui;

namespace {

// While null, Now() reads the system clock; a test sets a function here to fix the time that goes
// into screenshot names.
time_t (*g_screenShotClock)() = nullptr;

time_t Now() { return g_screenShotClock ? g_screenShotClock() : std::time(nullptr); }

// True for a directory as well as a file. Any stat failure counts as absent, including a path that
// may not be searched.
bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

void SetScreenShotClockForTest(time_t (*clock)()) { g_screenShotClock = clock; }

CPythonGraphic::CPythonGraphic() = default;

// Declared ahead because the map it empties is defined further down, with the text bar wrappers.
void ClearGraphicTextBars();

CPythonGraphic::~CPythonGraphic() {
  ClearGraphicTextBars();
  EndOffscreenCapture();
  LogFormat("Python Graphic Clear\n");
}

// Rebuilds the projection from the current screen size, so one drawing unit is one screen pixel;
// after a resize it has to be called again to match.
void CPythonGraphic::SetInterfaceRenderState() {
  ui::SetRenderModeActive(1);
  int32_t w = 0, h = 0;
  GetScreenSize(&w, &h);
  SetOrtho2d(float(w), float(h), GetInterfaceDepth());
}

// Switches the mode back but sets no projection itself: the game's camera calls have to replace
// the orthographic one.
void CPythonGraphic::SetGameRenderState() { ui::SetRenderModeActive(0); }

// The value is passed on as the strength of the renderer's screen effect; no gamma curve is
// computed here.
void CPythonGraphic::SetGamma(float value) { ui::SetScreenEffectStrength(value); }

void CPythonGraphic::SetCursorPosition(int32_t x, int32_t y) {
  int32_t w = 0, h = 0;
  GetScreenSize(&w, &h);
  CScreen::SetCursorPosition(x, y, w, h);
}

// Saves the view and projection matrices alone. The matrix stack behind PushMatrix and PopMatrix
// is separate, so the two pairs do not stand in for each other.
void CPythonGraphic::PushState() { m_states.push_back({ms_viewMatrix, ms_projectionMatrix}); }

void CPythonGraphic::PopState() {
  // A pop without a matching push is ignored and leaves the current matrices in place.
  if (m_states.empty()) return;
  ms_viewMatrix = m_states.back().view;
  ms_projectionMatrix = m_states.back().projection;
  m_states.pop_back();
  // Derived from the restored view, not from the camera, whose own view is left as it is.
  UpdateViewDerivedMatrices();
}

void CPythonGraphic::SetViewport(float x, float y, float width, float height) {
  int32_t w = 0, h = 0;
  GetScreenSize(&w, &h);
  // Written as negated comparisons so that a NaN is refused too. On a screen 800 wide, x 400 with
  // width 400 passes and width 401 does not; a refused call changes nothing.
  if (!(x >= 0) || !(y >= 0) || !(width >= 1) || !(height >= 1) || x + width > float(w) || y + height > float(h))
    return;
  // One viewport is remembered, not a stack: a second call before RestoreViewport saves the first
  // script viewport in its place.
  m_scriptViewport = GetViewport();
  CGraphicBase::SetViewport(uint32_t(x), uint32_t(y), uint32_t(width), uint32_t(height), 0.0f, 1.0f);
}

void CPythonGraphic::RestoreViewport() {
  // Width 0 marks that nothing is saved, so a restore without a SetViewport, or a second restore,
  // does nothing.
  if (m_scriptViewport.width == 0) return;
  const SViewportState& v = m_scriptViewport;
  CGraphicBase::SetViewport(v.x, v.y, v.width, v.height, v.minDepth, v.maxDepth);
  m_scriptViewport = SViewportState{0, 0, 0, 0, 0.0f, 1.0f};
}

void CPythonGraphic::ClearTransparent() {
  // An active offscreen capture keeps its pixels: the call returns before it touches the clear
  // colour. Otherwise transparent black stays set as the clear colour for later clears.
  if (ui::IsOffscreenCaptureActive()) return;
  SetClearColor(0, 0, 0, 0);
  Clear();
}

namespace {
// A box in the current colour with its top and left edges in one colour and the others in the second,
// which stays the current colour.
void RenderBevel(float l, float t, float r, float b, uint32_t topLeft, uint32_t bottomRight) {
  // The box takes the current colour, so it has to be drawn before the first SetColor replaces it.
  CScreen::RenderBox(l, t, r, b);
  CScreen::SetColor(topLeft);
  CScreen::RenderLine(l, t, r, t);
  CScreen::RenderLine(l, t, l, b);
  CScreen::SetColor(bottomRight);
  CScreen::RenderLine(l, b, r, b);
  CScreen::RenderLine(r, t, r, b);
}
}  // namespace

// White on the top and left, black on the bottom and right, as if lit from the upper left, makes
// the box look raised. RenderDownButton swaps the two colours to make it look pressed in.
void CPythonGraphic::RenderUpButton(float l, float t, float r, float b) {
  RenderBevel(l, t, r, b, 0xFFFFFFFF, 0xFF000000);
}

void CPythonGraphic::RenderDownButton(float l, float t, float r, float b) {
  RenderBevel(l, t, r, b, 0xFF000000, 0xFFFFFFFF);
}

namespace {

namespace mesh = quorvan::bgfx_mesh;

// The presets share white diffuse, no specular and a faint emissive of 0.1; they differ in the
// ambient level and in the alpha of the emissive colour.
mesh::Material MakeMaterial(float ambient, float emissiveAlpha) {
  mesh::Material m;
  m.diffuse[0] = m.diffuse[1] = m.diffuse[2] = m.diffuse[3] = 1.0f;
  m.ambient[0] = m.ambient[1] = m.ambient[2] = ambient, m.ambient[3] = 1.0f;
  for (float& c : m.specular) c = 0.0f;
  m.emissive[0] = m.emissive[1] = m.emissive[2] = 0.1f, m.emissive[3] = emissiveAlpha;
  m.power = 0.0f;
  return m;
}

// Scales a direction to length 1. (0.35, 0.45, -0.82) has length about 0.9987, so it changes
// little. A zero vector would divide by zero; the callers pass fixed non-zero directions.
SLightVector Unit(float x, float y, float z) {
  const float n = std::sqrt(x * x + y * y + z * z);
  return {x / n, y / n, z / n};
}

}  // namespace

void CPythonGraphic::SetOmniLight() {
  mesh::SetMaterial(MakeMaterial(0.3f, 1.0f));
  SLightRecord light{};
  light.type = 2;
  light.diffuse = light.specular = {1, 1, 1, 1};
  light.position = {50, 150, 350};
  light.direction = {-0.15f, -0.3f, -0.9f};
  light.range = 500, light.falloff = 1, light.attenuation1 = 0.005f;
  // The angles are in radians: 30 degrees for theta and 45 for phi.
  light.theta = std::numbers::pi_v<float> / 6, light.phi = std::numbers::pi_v<float> / 4;
  mesh::SetBackgroundLighting(light);
  // The same record is reused for the character light: colours, direction, range, falloff and
  // angles carry over from the background light, so a change above affects both.
  light.type = 1;
  light.position = {0, 200, 200};
  light.attenuation0 = 0.1f, light.attenuation1 = 0.01f;
  mesh::SetCharacterLighting(light);
}

void CPythonGraphic::SetPreviewLight() {
  mesh::SetMaterial(MakeMaterial(0.7f, 1.0f));
  SLightRecord light{};
  light.type = 3;
  light.diffuse = {0.92f, 0.9f, 0.86f, 1};
  light.specular = {0.48f, 0.48f, 0.48f, 1};
  light.direction = Unit(0.35f, 0.45f, -0.82f);
  mesh::SetBackgroundLighting(light);
  // A fresh record, unlike in SetOmniLight, so no value set for the background light reaches the
  // character light.
  SLightRecord character{};
  character.type = 3;
  character.diffuse = {0.25f, 0.27f, 0.3f, 1};
  character.specular = {0, 0, 0, 1};
  character.direction = Unit(-0.45f, -0.25f, -0.86f);
  mesh::SetCharacterLighting(character);
}

// Sets the material and the background light but leaves the character light as the last preset or
// other caller set it. The emissive alpha is 5 here, against 1 in the other presets.
void CPythonGraphic::SetKarvelindLight() {
  mesh::SetMaterial(MakeMaterial(0.3f, 5.0f));
  SLightRecord light{};
  light.type = 1;
  light.diffuse = light.specular = {1, 1, 1, 1};
  light.position = {0, 0, 1500};
  light.range = 10000, light.falloff = 1, light.attenuation1 = 0.001f;
  light.theta = std::numbers::pi_v<float> / 6, light.phi = std::numbers::pi_v<float> / 4;
  mesh::SetBackgroundLighting(light);
}

// ---- Screenshots ----

bool CPythonGraphic::WriteJpegScreenShot(const char* path, const void* pixels, uint32_t width, uint32_t height,
                                         uint32_t pitch, bool redFirst, bool flip) {
  if (!pixels || width == 0 || height == 0) return false;
  // The product is formed in size_t, so a large frame does not overflow 32 bits.
  std::vector<uint8_t> rgb(size_t(width) * height * 3);
  for (uint32_t i = 0; i < height; ++i) {
    // Rows are found through pitch, which may be larger than width * 4. With flip the source is
    // stored bottom row first: for height 600, output row 0 is read from source row 599.
    const uint8_t* row = static_cast<const uint8_t*>(pixels) + size_t(flip ? height - 1 - i : i) * pitch;
    uint8_t* out = &rgb[size_t(i) * width * 3];
    for (uint32_t x = 0; x < width; ++x, row += 4, out += 3) {
      // Source pixels have four bytes and the output three: red and blue trade places unless red
      // comes first, and the fourth byte is dropped.
      out[0] = redFirst ? row[0] : row[2];
      out[1] = row[1];
      out[2] = redFirst ? row[2] : row[0];
    }
  }
  if (WriteJpegFile(rgb.data(), int32_t(width), int32_t(height), 85, path)) return true;
  // The request was answered when it was made: a failure this late can only go to the error log.
  SysErrFormat("Failed to write screenshot [%s]\n", path ? path : "");
  return false;
}

namespace {

// The file is written when the renderer delivers the frame, after the script has had its answer. A path
// that cannot be written is refused at once, so that the answer never promises a screenshot that cannot
// come. The file is made empty-handed when it did not exist; *made says so.
bool CanWriteScreenShot(const char* path, bool* made) {
  struct stat st {};
  // Asked before fopen, because opening for append creates a missing file and would make it look
  // as if it had existed. Append mode also leaves the contents of an existing file alone.
  const bool existed = ::stat(path, &st) == 0;
  FILE* file = std::fopen(path, "ab");
  if (!file) {
    SysErrFormat("Failed to write screenshot [%s]\n", path);
    return false;
  }
  std::fclose(file);
  *made = !existed;
  return true;
}

// Requests the screenshot once the path has proved writable; an empty file made for the check goes
// again when the request is refused.
bool RequestWritableScreenShot(const char* path, ui::ScreenShotHandler handler) {
  if (!path || !*path) return false;
  bool made = false;
  if (!CanWriteScreenShot(path, &made)) return false;
  if (ui::RequestScreenShot(path, std::move(handler))) return true;
  // Removed just when the check created it; a file that was there before a refused request is
  // kept.
  if (made) std::remove(path);
  return false;
}

}  // namespace

// True means that the path could be opened and the renderer took the request, not that the JPEG is
// already written.
bool CPythonGraphic::SaveScreenShot(const char* path) { return RequestWritableScreenShot(path, WriteJpegScreenShot); }

bool CPythonGraphic::WriteCroppedPng(int32_t x, int32_t y, int32_t w, int32_t h, const char* path,
                                     const void* pixels, uint32_t W, uint32_t H, uint32_t pitch, bool redFirst,
                                     bool flip) {
  if (!pixels || W == 0 || H == 0) return false;
  // A width or height of 0 or less selects the whole frame, which is how callers without a
  // rectangle get a full shot.
  if (w > 0 && h > 0) {
    // The corner is pulled into the frame and the size is then cut at the far edge. In a frame 800
    // wide, x 700 with w 200 gives cx 700 and cw 100. A negative x moves to 0 without shortening
    // w.
    const int32_t cx = std::clamp(x, 0, int32_t(W) - 1), cy = std::clamp(y, 0, int32_t(H) - 1);
    const int32_t cw = std::min(w, int32_t(W) - cx), ch = std::min(h, int32_t(H) - cy);
    // Finds the lowest-addressed row of the crop. In a flipped frame of height 600, image rows 100
    // to 149 lie in memory rows 499 down to 450, and 600 - 50 - 100 gives 450.
    const uint8_t* first = static_cast<const uint8_t*>(pixels) + 4 * size_t(cx) +
                           size_t(pitch) * size_t(flip ? int32_t(H) - ch - cy : cy);
    // The pitch stays that of the full frame, so stepping by it skips the pixels left and right of
    // the crop.
    return ui::WritePng(path, first, uint32_t(cw), uint32_t(ch), pitch, redFirst, flip);
  }
  return ui::WritePng(path, pixels, W, H, pitch, redFirst, flip);
}

bool CPythonGraphic::SaveScreenShotPNG(const char* path, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!path || !*path) return false;
  // With a capture active the pixels are already at hand, so the file is written before the call
  // returns and the result tells whether that worked. Otherwise the result speaks for the request
  // alone.
  if (ui::IsOffscreenCaptureActive()) {
    uint16_t w = 0, h = 0;
    const uint8_t* pixels = ui::GetOffscreenCapturePixels(&w, &h);
    if (!pixels) return false;
    return WriteCroppedPng(x, y, width, height, path, pixels, w, h, uint32_t(w) * 4, false, false);
  }
  // The handler carries copies of the rectangle, since it runs after this method has returned; the
  // crop is fitted to the frame size known then.
  return RequestWritableScreenShot(path, [=](const char* p, const void* pixels, uint32_t w, uint32_t h,
                                              uint32_t pitch, bool rgba, bool flip) {
    return WriteCroppedPng(x, y, width, height, p, pixels, w, h, pitch, rgba, flip);
  });
}

bool CPythonGraphic::BeginOffscreenCapture(int32_t width, int32_t height) {
  // The renderer takes 16-bit sizes, so larger values are refused here instead of being cut by the
  // conversion.
  if (width < 1 || width > 65535 || height < 1 || height > 65535) return false;
  if (!ui::BeginOffscreenCapture(uint16_t(width), uint16_t(height))) return false;
  // Saved after the capture has begun, so a refused call does not overwrite the viewport that
  // EndOffscreenCapture will put back.
  m_captureViewport = GetViewport();
  CGraphicBase::SetViewport(0, 0, uint32_t(width), uint32_t(height), 0.0f, 1.0f);
  return true;
}

void CPythonGraphic::EndOffscreenCapture() {
  // Without an active capture nothing happens, so the destructor can call this unconditionally and
  // no stale viewport is restored.
  if (!ui::IsOffscreenCaptureActive()) return;
  ui::EndOffscreenCapture();
  const SViewportState& v = m_captureViewport;
  CGraphicBase::SetViewport(v.x, v.y, v.width, v.height, v.minDepth, v.maxDepth);
}

bool CPythonGraphic::GetOffscreenCaptureBounds(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) const {
  uint16_t w = 0, h = 0;
  const uint8_t* pixels = ui::GetOffscreenCapturePixels(&w, &h);
  if (!pixels) return false;
  // The box starts inside out, so the first pixel found replaces all four values, and r still at
  // -1 after the scan means that none was found.
  int32_t l = w, t = h, r = -1, b = -1;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      if (pixels[(size_t(y) * w + size_t(x)) * 4 + 3] > 4)
        l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), b = std::max(b, y);
  // The outputs are written on success alone. Pixels count when their fourth byte exceeds 4, and
  // right and bottom lie one past the last such pixel: a single one at (10, 20) gives 10, 20, 11,
  // 21.
  if (r < 0) return false;
  *left = l, *top = t, *right = r + 1, *bottom = b + 1;
  return true;
}

// Takes XDG_DOCUMENTS_DIR if set and not empty, else Documents under HOME; with neither it returns
// an empty string, which SaveScreenShot reports as failure.
std::string CPythonGraphic::GetScreenShotFolder() {
  std::string documents;
  if (const char* xdg = std::getenv("XDG_DOCUMENTS_DIR"); xdg && *xdg) documents = xdg;
  else if (const char* home = std::getenv("HOME"); home && *home) documents = std::string(home) + "/Documents";
  else return std::string();
  // The slash at the end is needed because MakeScreenShotPath joins prefix and file name without
  // adding one.
  const std::string folder = documents + "/ORLEM2/";
  ::mkdir(documents.c_str(), 0755);
  // The result of making the parent folder is ignored, since it usually exists; if it could not be
  // made, this mkdir fails too and reports the error.
  if (!FileExists(folder) && ::mkdir(folder.c_str(), 0755) != 0) {
    SysErrFormat("Failed to create directory [%s]\n", folder.c_str());
    return std::string();
  }
  return folder;
}

// Builds prefix, month, day, underscore, time and ".jpg": 7 March 14:05:09 gives
// "0307_140509.jpg". If that name is on disk or has a handler with the renderer, "_2" is tried
// next, then "_3" and so on.
std::string CPythonGraphic::MakeScreenShotPath(const std::string& prefix, time_t now) {
  std::tm local{};
  // Without a local time the shot is still taken, named after the epoch.
  if (!localtime_r(&now, &local)) local = std::tm{};
  char stem[32];
  std::snprintf(stem, sizeof stem, "%02d%02d_%02d%02d%02d", local.tm_mon + 1, local.tm_mday, local.tm_hour,
                local.tm_min, local.tm_sec);
  std::string path = prefix + stem + ".jpg";
  // Shots taken within one second must not overwrite each other.
  for (int n = 2; (FileExists(path) || ui::GetRendererCallbacks().HasHandler(path.c_str())) && n < 1000; ++n)
    path = prefix + stem + "_" + std::to_string(n) + ".jpg";
  return path.size() < 516 ? path : path.substr(0, 515);
}

// ---- Module "grp" ----

namespace {

// Null while no graphic object exists, so the wrappers test it before use.
CPythonGraphic* Graphic() { return CPythonGraphic::InstancePtr(); }
// The failure answer of wrappers that give no message of their own.
PyObject* Quiet() { return PyRaiseFormatted(); }
PyObject* None() { return PyReturnNone(); }

// The array's size sets how many arguments are read from the front of the tuple. Reading stops at
// the first bad one, so after false the array may be partly filled.
template <size_t N>
bool Floats(PyObject* args, float (&out)[N]) {
  for (size_t i = 0; i < N; ++i)
    if (!TupleArgFloat(args, int(i), &out[i])) return false;
  return true;
}

// Places and sizes in pixels, held to the interface's bound.
template <size_t N>
bool Coordinates(PyObject* args, int first, int32_t (&out)[N]) {
  // Counting from first lets text bar calls skip the bar's id at index 0.
  for (size_t i = 0; i < N; ++i)
    if (!TupleArgCoordinate(args, first + int(i), &out[i])) return false;
  return true;
}

// A box a script gives by its corner and its size, as the drawing takes it: the far corner is summed
// wide, where two 32-bit numbers do not overflow, and each edge lies within the world's bound, as every
// window does.
struct SBoxEdges {
  float x0, y0, x1, y1;
};
// Turns x, y, width, height into two corners: {100, 50, 200, 30} becomes 100, 50, 300, 80. A
// negative size puts the second corner before the first.
SBoxEdges BoxEdges(const int32_t (&v)[4]) {
  return {HoldWorldCoordinate(float(v[0])), HoldWorldCoordinate(float(v[1])),
          HoldWorldCoordinate(float(int64_t(v[0]) + v[2])), HoldWorldCoordinate(float(int64_t(v[1]) + v[3]))};
}

// The body is variadic because commas in a statement would otherwise split it into several macro
// arguments.
#define QV_NOARGS(Name, ...) \
  PyObject* Name(PyObject*, PyObject*) { __VA_ARGS__; return None(); }
#define QV_GRAPHIC(Name, call) \
  PyObject* Name(PyObject*, PyObject*) { if (CPythonGraphic* g = Graphic()) g->call(); return None(); }
// Inside the body f holds the n numbers read; if one cannot be read the body does not run.
#define QV_FLOATS(Name, n, ...) \
  PyObject* Name(PyObject*, PyObject* args) { float f[n] = {}; if (!Floats(args, f)) return Quiet(); __VA_ARGS__; return None(); }
// The body sees the corners x0, y0, x1, y1 instead of the script's position and size.
#define QV_RECT(Name, ...)                        \
  PyObject* Name(PyObject*, PyObject* args) {     \
    int32_t v[4] = {};                            \
    if (!Coordinates(args, 0, v)) return Quiet(); \
    const auto [x0, y0, x1, y1] = BoxEdges(v);    \
    __VA_ARGS__;                                  \
    return None();                                \
  }

// SetColorRenderState and SetAlpha change nothing, though SetAlpha still checks its argument.
// SetClearColor fixes alpha at 1. SetViewport takes fractions of the screen, so 0.5 of a width of
// 800 becomes 400 pixels before the range check in CPythonGraphic.
QV_NOARGS(InitScreenEffect, CGraphicBase::ClearCameraShake())
QV_NOARGS(Culling, if (CCullingManager* c = CCullingManager::InstancePtr()) c->CullVisibleObjects())
QV_NOARGS(ClearDepthBuffer, CScreen::ClearDepthBuffer())
QV_NOARGS(Clear, CScreen::Clear())
QV_GRAPHIC(ClearTransparent, ClearTransparent)
QV_NOARGS(Identity, CScreen::Identity())
QV_GRAPHIC(PopState, PopState)
QV_GRAPHIC(PushState, PushState)
QV_NOARGS(PushMatrix, CGraphicBase::PushMatrix())
QV_NOARGS(PopMatrix, CGraphicBase::PopMatrix())
QV_NOARGS(SetColorRenderState, (void)0)
QV_FLOATS(Rotate, 4, CGraphicBase::Rotate(f[0], f[1], f[2], f[3]))
QV_FLOATS(SetAroundCamera, 4, CGraphicBase::SetAroundCamera(f[0], f[1], f[2], f[3]))
QV_FLOATS(SetPositionCamera, 6, CGraphicBase::SetPositionCamera(f[0], f[1], f[2], f[3], f[4], f[5]))
QV_FLOATS(SetEyeCamera, 9, CGraphicBase::SetEyeCamera(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8]))
QV_FLOATS(SetPerspective, 4, CGraphicBase::SetPerspective(f[0], f[1], f[2], f[3]))
QV_FLOATS(SetOrtho2d, 3, CGraphicBase::SetOrtho2d(f[0], f[1], f[2]))
QV_FLOATS(SetOrtho3d, 4, CGraphicBase::SetOrtho3d(f[0], f[1], f[2], f[3]))
QV_FLOATS(SetAlpha, 1, (void)f)
QV_FLOATS(SetDiffuseColor, 4, CScreen::SetDiffuseColor(f[0], f[1], f[2], f[3]))
QV_FLOATS(SetClearColor, 3, CScreen::SetClearColor(f[0], f[1], f[2], 1.0f))
QV_FLOATS(RenderBox3d, 6, CScreen::RenderBox3d(f[0], f[1], f[2], f[3], f[4], f[5]))
QV_FLOATS(RenderCube, 6, CScreen::RenderCube(f[0], f[1], f[2], f[3], f[4], f[5]))
QV_FLOATS(SetGamma, 1, if (CPythonGraphic* g = Graphic()) g->SetGamma(f[0]))
QV_FLOATS(SetViewport, 4, int32_t w = 0, h = 0; CGraphicBase::GetScreenSize(&w, &h);
          if (CPythonGraphic* g = Graphic()) g->SetViewport(float(w) * f[0], float(h) * f[1], float(w) * f[2],
                                                            float(h) * f[3]))
QV_GRAPHIC(RestoreViewport, RestoreViewport)
QV_GRAPHIC(SetInterfaceRenderState, SetInterfaceRenderState)
QV_GRAPHIC(SetGameRenderState, SetGameRenderState)
QV_GRAPHIC(SetOmniLight, SetOmniLight)
QV_GRAPHIC(SetKarvelindLight, SetKarvelindLight)
QV_GRAPHIC(SetPreviewLight, SetPreviewLight)
QV_GRAPHIC(EndOffscreenCapture, EndOffscreenCapture)
QV_RECT(RenderLine, CScreen::RenderLine(x0, y0, x1, y1))
QV_RECT(RenderBox, CScreen::RenderBox(x0, y0, x1, y1))
QV_RECT(RenderBar, CScreen::RenderBar(x0, y0, x1, y1))
QV_RECT(RenderRoundBox, ui::RenderRoundBox(x0, y0, x1, y1, CGraphicBase::GetDiffuseColor()))
QV_RECT(RenderUpButton, if (CPythonGraphic* g = Graphic()) g->RenderUpButton(x0, y0, x1, y1))
QV_RECT(RenderDownButton, if (CPythonGraphic* g = Graphic()) g->RenderDownButton(x0, y0, x1, y1))

PyObject* Translate(PyObject*, PyObject* args) {
  float x = 0, y = 0, z = 0;
  if (!TupleArgFloat(args, 0, &x)) return PyRaiseFormatted("grp.Translate:Wrong X");
  if (!TupleArgFloat(args, 1, &y)) return PyRaiseFormatted("grp.Translate:Wrong Y");
  if (!TupleArgFloat(args, 2, &z)) return PyRaiseFormatted("grp.Translate:Wrong Z");
  // The drawing moves within the world's bound, where the matrices it goes through stay numbers; a
  // move that is no number is none.
  CGraphicBase::Translate(HoldWorldCoordinate(x), HoldWorldCoordinate(y), HoldWorldCoordinate(z));
  return None();
}

PyObject* GenerateColor(PyObject*, PyObject* args) {
  float f[4] = {};
  if (!Floats(args, f)) return Quiet();
  // Returned as an unsigned number, so a colour with its top bit set stays positive in Python:
  // 0xFF000000 is 4278190080.
  return PyLong_FromUnsignedLong(CGraphicBase::PackColorARGB(f[0], f[1], f[2], f[3]));
}

PyObject* SetColor(PyObject*, PyObject* args) {
  uint32_t color = 0;
  if (!TupleArgUInt(args, 0, &color)) return Quiet();
  CScreen::SetColor(color);
  return None();
}

PyObject* GetCursorPosition3d(PyObject*, PyObject*) {
  float x = 0, y = 0, z = 0;
  CScreen::GetCursorPosition3d(&x, &y, &z);
  return Py_BuildValue("(fff)", double(x), double(y), double(z));
}

PyObject* SetCursorPosition(PyObject*, PyObject* args) {
  int32_t v[2] = {};
  if (!Coordinates(args, 0, v)) return Quiet();
  // Goes through the graphic object, which adds the current screen size that CScreen needs.
  if (CPythonGraphic* g = Graphic()) g->SetCursorPosition(v[0], v[1]);
  return None();
}

// Arguments 0 to 3 are the box, 4 and 5 the two packed colours.
PyObject* RenderGradationBar(PyObject*, PyObject* args) {
  int32_t v[4] = {};
  uint32_t c[2] = {};
  if (!Coordinates(args, 0, v) || !TupleArgUInt(args, 4, &c[0]) || !TupleArgUInt(args, 5, &c[1]))
    return PyRaiseBadArgument();
  const auto [x0, y0, x1, y1] = BoxEdges(v);
  CScreen::RenderGradationBar(x0, y0, x1, y1, c[0], c[1], 0.0f);
  return None();
}

PyObject* RenderBar3d(PyObject*, PyObject* args) {
  int32_t v[6] = {};
  if (!Coordinates(args, 0, v)) return Quiet();
  // The six numbers are passed on as they are; unlike the flat boxes, no far corner is summed from
  // a size.
  CScreen::RenderBar3d(float(v[0]), float(v[1]), float(v[2]), float(v[3]), float(v[4]), float(v[5]));
  return None();
}

PyObject* GetAvailableMemory(PyObject*, PyObject*) {
  return PyLong_FromLong(long(CGraphicBase::GetAvailableTextureMemory()));
}

// Answers (ok, path). The path is returned on failure as well, so the script can show which file
// was meant.
PyObject* ScreenShotResult(const std::string& path) {
  CPythonGraphic* g = Graphic();
  const bool ok = g && !path.empty() && g->SaveScreenShot(path.c_str());
  PyObject* text = PyStringFromCodePage(path);
  // "O" takes its own reference, so the one held by text is dropped afterwards. Should the
  // conversion have failed, Py_BuildValue returns null and its exception reaches the script.
  PyObject* result = Py_BuildValue("(iO)", ok ? 1 : 0, text);
  Py_XDECREF(text);
  return result;
}

PyObject* SaveScreenShot(PyObject*, PyObject*) {
  const std::string folder = CPythonGraphic::GetScreenShotFolder();
  if (folder.empty()) return Py_BuildValue("(is)", 0, "");
  return ScreenShotResult(CPythonGraphic::MakeScreenShotPath(folder, Now()));
}

// The prefix goes directly before the time stamp: "shots/a_" leads to a name such as
// "shots/a_0307_140509.jpg". No folder is created for it.
PyObject* SaveScreenShotToPath(PyObject*, PyObject* args) {
  std::string prefix;
  if (!TupleArgString(args, 0, &prefix)) return Quiet();
  return ScreenShotResult(CPythonGraphic::MakeScreenShotPath(prefix, Now()));
}

PyObject* SaveScreenShotPNG(PyObject*, PyObject* args) {
  std::string path;
  int32_t v[4] = {};
  if (!TupleArgString(args, 0, &path)) return PyRaiseBadArgument();
  // A rectangle is read when exactly five arguments are given; with any other count v stays zero,
  // which selects the whole frame.
  if (PyTuple_Size(args) == 5 && !Coordinates(args, 1, v)) return PyRaiseBadArgument();
  CPythonGraphic* g = Graphic();
  return PyLong_FromLong(g && g->SaveScreenShotPNG(path.c_str(), v[0], v[1], v[2], v[3]) ? 1 : 0);
}

PyObject* BeginOffscreenCapture(PyObject*, PyObject* args) {
  int32_t v[2] = {};
  if (!Coordinates(args, 0, v)) return PyRaiseBadArgument();
  CPythonGraphic* g = Graphic();
  return PyLong_FromLong(g && g->BeginOffscreenCapture(v[0], v[1]) ? 1 : 0);
}

PyObject* GetOffscreenCaptureBounds(PyObject*, PyObject*) {
  int32_t l = 0, t = 0, r = 0, b = 0;
  CPythonGraphic* g = Graphic();
  // None tells the script that there is no capture to read or that nothing in it is opaque enough
  // to count.
  if (!g || !g->GetOffscreenCaptureBounds(&l, &t, &r, &b)) return None();
  return Py_BuildValue("(iiii)", l, t, r, b);
}

PyObject* CameraPoint(bool eye) {
  // Without a current camera both points are the origin.
  float x = 0, y = 0, z = 0;
  if (CCameraManager* cameras = CCameraManager::InstancePtr())
    if (CCamera* camera = cameras->GetCurrentCamera()) {
      const Vector3& p = eye ? camera->GetEye() : camera->GetTarget();
      x = p.x, y = p.y, z = p.z;
    }
  return Py_BuildValue("(fff)", double(x), double(y), double(z));
}
PyObject* GetCameraPosition(PyObject*, PyObject*) { return CameraPoint(true); }
PyObject* GetTargetPosition(PyObject*, PyObject*) { return CameraPoint(false); }

// Text bars, named by ids of live bars only.
std::map<uint64_t, std::unique_ptr<CTextBar>>& TextBars() {
  // The map owns the bars, so erasing an entry destroys its bar.
  static std::map<uint64_t, std::unique_ptr<CTextBar>> bars;
  return bars;
}
// Counts up and is not reset when bars are destroyed or the module starts again, so an old id does
// not come to name a newer bar. 0 is left free to mean failure.
uint64_t g_nextTextBar = 1;

// Looks the id up on each call and returns a pointer the map still owns, valid until that bar is
// erased. Null stands for an unreadable, zero or unknown id.
CTextBar* ArgTextBar(PyObject* args) {
  uint64_t id = 0;
  if (!TupleArgUInt64(args, 0, &id) || id == 0) return nullptr;
  auto it = TextBars().find(id);
  return it == TextBars().end() ? nullptr : it->second.get();
}

PyObject* NewTextBar(int32_t width, int32_t height, int32_t fontHeight, bool bold) {
  auto bar = std::make_unique<CTextBar>(fontHeight, bold);
  // A bar that cannot be created is freed on return, uses up no id and gives the script 0.
  if (!bar->Create(nullptr, width, height)) return PyMakeUInt64(0);
  const uint64_t id = g_nextTextBar++;
  TextBars().emplace(id, std::move(bar));
  return PyMakeUInt64(id);
}

PyObject* CreateTextBar(PyObject*, PyObject* args) {
  int32_t v[2] = {};
  if (!Coordinates(args, 0, v)) return Quiet();
  // Plain bars have a fixed font height of 12 and are not bold; CreateBigTextBar takes the height
  // as its third argument and is bold.
  return NewTextBar(v[0], v[1], 12, false);
}

PyObject* CreateBigTextBar(PyObject*, PyObject* args) {
  int32_t v[3] = {};
  if (!Coordinates(args, 0, v)) return Quiet();
  return NewTextBar(v[0], v[1], v[2], true);
}

PyObject* DestroyTextBar(PyObject*, PyObject* args) {
  uint64_t id = 0;
  if (!TupleArgUInt64(args, 0, &id)) return Quiet();
  // Erasing an unknown id does nothing, so destroying a bar twice raises no error.
  TextBars().erase(id);
  return None();
}

PyObject* RenderTextBar(PyObject*, PyObject* args) {
  int32_t v[2] = {};
  CTextBar* bar = ArgTextBar(args);
  if (!bar || !Coordinates(args, 1, v)) return Quiet();
  bar->Render(v[0], v[1]);
  return None();
}

PyObject* TextBarTextOut(PyObject*, PyObject* args) {
  int32_t v[2] = {};
  std::string text;
  CTextBar* bar = ArgTextBar(args);
  if (!bar || !Coordinates(args, 1, v) || !TupleArgString(args, 3, &text)) return Quiet();
  bar->TextOut(v[0], v[1], text.c_str());
  return None();
}

PyObject* TextBarSetTextColor(PyObject*, PyObject* args) {
  int32_t v[3] = {};
  CTextBar* bar = ArgTextBar(args);
  // Colour parts are read as plain integers, not as places held to the interface's bound, and are
  // not range-checked here.
  if (!bar || !TupleArgInt(args, 1, &v[0]) || !TupleArgInt(args, 2, &v[1]) || !TupleArgInt(args, 3, &v[2]))
    return Quiet();
  bar->SetTextColor(v[0], v[1], v[2]);
  return None();
}

PyObject* TextBarGetTextExtent(PyObject*, PyObject* args) {
  std::string text;
  CTextBar* bar = ArgTextBar(args);
  int32_t w = 0, h = 0;
  // Unlike the other bar calls, an unknown bar or unreadable text raises nothing here: the answer
  // is (0, 0).
  if (bar && TupleArgString(args, 1, &text)) bar->GetTextExtent(text.c_str(), &w, &h);
  return Py_BuildValue("(ii)", w, h);
}

PyObject* ClearTextBar(PyObject*, PyObject* args) {
  CTextBar* bar = ArgTextBar(args);
  if (!bar) return Quiet();
  bar->ClearBar();
  return None();
}

PyObject* SetTextBarClipRect(PyObject*, PyObject* args) {
  int32_t v[4] = {};
  CTextBar* bar = ArgTextBar(args);
  if (!bar || !Coordinates(args, 1, v)) return Quiet();
  // The four numbers reach the bar as given; BoxEdges is not applied, so what the last two mean is
  // up to CTextBar.
  bar->SetClipRect(v[0], v[1], v[2], v[3]);
  return None();
}

#undef QV_RECT
#undef QV_FLOATS
#undef QV_GRAPHIC
#undef QV_NOARGS

// One identifier supplies both the script's name and the C++ function, so renaming a wrapper also
// changes the name scripts must call.
#define QV_M(name) {#name, name, METH_VARARGS, nullptr}
// A wrapper is visible to scripts through its entry here alone; the row of nulls ends the table
// and has to stay last.
PyMethodDef g_methods[] = {
    QV_M(InitScreenEffect), QV_M(Culling), QV_M(ClearDepthBuffer), QV_M(Clear), QV_M(ClearTransparent),
    QV_M(Identity), QV_M(GenerateColor), QV_M(PopState), QV_M(PushState), QV_M(PushMatrix), QV_M(PopMatrix),
    QV_M(Translate), QV_M(Rotate), QV_M(SetColorRenderState), QV_M(SetAroundCamera), QV_M(SetPositionCamera),
    QV_M(SetEyeCamera), QV_M(SetPerspective), QV_M(SetOrtho2d), QV_M(SetOrtho3d), QV_M(SetColor), QV_M(SetAlpha),
    QV_M(SetDiffuseColor), QV_M(SetClearColor), QV_M(GetCursorPosition3d), QV_M(SetCursorPosition),
    QV_M(RenderLine), QV_M(RenderBox), QV_M(RenderRoundBox), QV_M(RenderBox3d), QV_M(RenderBar), QV_M(RenderBar3d),
    QV_M(RenderGradationBar), QV_M(RenderCube), QV_M(RenderDownButton), QV_M(RenderUpButton),
    QV_M(GetAvailableMemory), QV_M(SaveScreenShot), QV_M(SaveScreenShotToPath), QV_M(SaveScreenShotPNG),
    QV_M(BeginOffscreenCapture), QV_M(GetOffscreenCaptureBounds), QV_M(EndOffscreenCapture), QV_M(SetGamma),
    QV_M(SetInterfaceRenderState), QV_M(SetGameRenderState), QV_M(SetViewport), QV_M(RestoreViewport),
    QV_M(SetOmniLight), QV_M(SetKarvelindLight), QV_M(SetPreviewLight), QV_M(GetCameraPosition),
    QV_M(GetTargetPosition), QV_M(CreateTextBar), QV_M(CreateBigTextBar), QV_M(DestroyTextBar),
    QV_M(RenderTextBar), QV_M(TextBarTextOut), QV_M(TextBarSetTextColor), QV_M(TextBarGetTextExtent),
    QV_M(ClearTextBar), QV_M(SetTextBarClipRect),
    {nullptr, nullptr, 0, nullptr},
};
#undef QV_M

// The size of -1 tells Python that the module keeps its state in globals, here the text bar map
// and the id counter, and so does not support several interpreters.
PyModuleDef g_module = {PyModuleDef_HEAD_INIT, "grp", nullptr, -1, g_methods, nullptr, nullptr, nullptr, nullptr};

}  // namespace

// Text bars hold renderer textures: they go with the graphic object, before the renderer shuts down.
void ClearGraphicTextBars() { TextBars().clear(); }

PyObject* initgrp() {
  // Text bars outlive no interpreter: a new module starts with none.
  TextBars().clear();
  return PyRegisterEngineModule(&g_module);
}
