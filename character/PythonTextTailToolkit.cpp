// The text tails over the interface toolkit: text instances from the toolkit's pool in the default font,
// image and mark instances from the renderer's pools, and the renderer's projection and 2D primitives.
#include <cstring>
#include <functional>
#include <utility>

#include "character/PythonTextTail.h"
#include "core/Timer.h"
#include "render/GraphicImageInstance.h"
#include "render/Screen.h"
#include "ui/PythonGraphic.h"
#include "ui/TextInstance.h"

namespace {

// Implements the text tail interfaces over pooled toolkit and renderer instances. CToolkitServices
// is the entry point: it keeps the application's hooks, makes the lines, images and marks, and
// passes projection, drawing and clock requests on to the renderer and the timer. Each line, image
// or mark takes one instance when built and gives it back when destroyed, which is why none can be
// copied. Lines refer to the font hook inside the services, so the services must outlive them.
// BeginProjections opens a round of projections and answers the number by which callers can tell
// whether points projected earlier still hold.
class CToolkitLine : public ITextTailLine {
 public:
  // Stores a reference to the function, not a copy, so it must be given an object that outlives
  // the line, never a temporary.
  explicit CToolkitLine(const std::function<CGraphicText*()>& font)
      : m_font(font), m_instance(CGraphicTextInstance::Generate()) {}
  ~CToolkitLine() override { CGraphicTextInstance::ReturnToPool(m_instance); }
  CToolkitLine(const CToolkitLine&) = delete;
  CToolkitLine& operator=(const CToolkitLine&) = delete;

  void SetText(const std::string& text) override { m_instance->SetTextString(text); }
  const std::string& GetText() const override { return m_instance->GetText(); }
  void SetColor(uint32_t argb) override { m_instance->SetFontColor(argb); }
  void SetOutline(bool on) override { m_instance->SetOutline(on); }
  void SetHorizontalAlign(uint8_t align) override { m_instance->SetHorizontalAlign(align); }
  void SetVerticalAlign(uint8_t align) override { m_instance->SetVerticalAlign(align); }
  void SetPosition(float x, float y, float z) override { m_instance->SetPosition(x, y, z); }
  void Update() override { m_instance->Update(); }
  void GetTextSize(int32_t* width, int32_t* height) const override { m_instance->GetTextSize(width, height); }
  void Render() override { m_instance->Render(); }
  // Without a font hook the instance is given a null font; calling an empty std::function would
  // throw.
  void SetDefaultFont() override { m_instance->SetFont(m_font ? m_font() : nullptr); }
  void Clear() override { m_instance->Clear(); }

 private:
  // Asked whenever the line is handed out, so that a line never keeps a font that was let go.
  const std::function<CGraphicText*()>& m_font;
  CGraphicTextInstance* m_instance;
};

class CToolkitImage : public ITextTailImage {
 public:
  explicit CToolkitImage(CGraphicImage* image) : m_instance(CGraphicImageInstance::New()) {
    m_instance->AttachImage(image);
  }
  ~CToolkitImage() override {
    // Destroy has to come before Delete, since after Delete the instance belongs to the pool again
    // and must not be touched.
    m_instance->Destroy();
    CGraphicImageInstance::Delete(m_instance);
  }
  CToolkitImage(const CToolkitImage&) = delete;
  CToolkitImage& operator=(const CToolkitImage&) = delete;
  bool IsEmpty() const override { return m_instance->IsEmpty(); }
  int32_t GetWidth() const override { return m_instance->GetWidth(); }
  void SetPosition(float x, float y) override { m_instance->SetPosition(x, y); }
  void Render() override { m_instance->Render(); }

 private:
  CGraphicImageInstance* m_instance;
};

class CToolkitMark : public ITextTailImage {
 public:
  CToolkitMark() : m_instance(CGraphicMarkInstance::New()) {}
  ~CToolkitMark() override {
    m_instance->Destroy();
    CGraphicMarkInstance::Delete(m_instance);
  }
  CToolkitMark(const CToolkitMark&) = delete;
  CToolkitMark& operator=(const CToolkitMark&) = delete;
  void Load(const std::string& file, uint32_t cell) {
    // Load takes no argument and works from the name set here, so the name must come first.
    m_instance->SetImageFileName(file.c_str());
    m_instance->Load();
    m_instance->SetIndex(cell);
  }
  bool IsEmpty() const override { return m_instance->IsEmpty(); }
  int32_t GetWidth() const override { return m_instance->GetWidth(); }
  void SetPosition(float x, float y) override { m_instance->SetPosition(x, y); }
  void Render() override { m_instance->Render(); }

 private:
  CGraphicMarkInstance* m_instance;
};

class CToolkitServices : public ITextTailServices {
 public:
  explicit CToolkitServices(STextTailToolkitHooks hooks) : m_hooks(std::move(hooks)) {}

  // The hook is tested before it is called, and a hook that returns null counts as no font.
  bool TakeDefaultFont() override { return m_hooks.defaultFont && m_hooks.defaultFont() != nullptr; }
  std::unique_ptr<ITextTailLine> CreateLine() override {
    return std::make_unique<CToolkitLine>(m_hooks.defaultFont);
  }
  std::unique_ptr<ITextTailImage> LoadImage(const std::string& path) override {
    // Missing files end here, before the resource loader is asked. With no fileExists hook every
    // path counts as missing.
    if (!m_hooks.fileExists || !m_hooks.fileExists(path)) return nullptr;
    CGraphicImage* image = GetResourceAsImage(path.c_str());
    if (!image) return nullptr;
    return std::make_unique<CToolkitImage>(image);
  }
  std::unique_ptr<ITextTailImage> LoadGuildMark(uint32_t guildId) override {
    auto mark = std::make_unique<CToolkitMark>();
    if (m_hooks.guildMark) {
      // Unlike LoadImage, this hands out an object even when nothing is found, so callers must ask
      // IsEmpty, not test for null.
      if (auto found = m_hooks.guildMark(guildId)) mark->Load(found->first, found->second);
    }
    return mark;
  }
  std::string GetOwnerSuffix() override {
    return m_hooks.ownerSuffix ? m_hooks.ownerSuffix() : std::string();
  }
  float GetInterfaceDepth() override {
    CPythonGraphic* graphic = CPythonGraphic::InstancePtr();
    return graphic ? graphic->GetInterfaceDepth() : 0.0f;
  }
  void ProjectPosition(const Vector3& world, float* x, float* y, float* z) override {
    // The point is already in world coordinates; a world matrix left over from other drawing would
    // move it a second time.
    CScreen::Identity();
    CScreen::ProjectPosition(world.x, world.y, world.z, x, y, z);
  }
  uint64_t BeginProjections() override {
    // The projections leave the world matrix as the identity, whether any is made this round or not.
    CScreen::Identity();
    const SViewportState& viewport = CScreen::GetViewport();
    // The stamp starts at 0, which forces the first round to fill the saved camera and answer 1.
    // Later rounds compare bytes exactly: two rounds under an unmoved camera both answer 1, and a
    // moved one answers 2. Only the last camera is kept, so going back to an earlier view gives a
    // new number as well.
    if (m_stamp == 0 || std::memcmp(&m_view, &CScreen::GetViewMatrix(), sizeof(Matrix4)) != 0 ||
        std::memcmp(&m_projection, &CScreen::GetProjectionMatrix(), sizeof(Matrix4)) != 0 ||
        std::memcmp(&m_viewport, &viewport, sizeof(m_viewport)) != 0) {
      m_view = CScreen::GetViewMatrix();
      m_projection = CScreen::GetProjectionMatrix();
      m_viewport = viewport;
      ++m_stamp;
    }
    return m_stamp;
  }
  void ProjectPositionXY(const Vector3& world, float* x, float* y) override {
    CScreen::ProjectPositionXY(world.x, world.y, world.z, x, y);
  }
  bool GetScreenTransform(Matrix4* transform) override {
    // The view and the projection, then the viewport's scale and offset of the projected point, written
    // into the matrix so that the division by W comes last.
    const SViewportState& viewport = CScreen::GetViewport();
    // Half the viewport's size, because projected x and y run from -1 to 1. For an 800 by 600
    // viewport at (0, 0), w is 400 and h is 300: x = -1 lands on pixel 0 and x = 1 on pixel 800.
    const float w = float(viewport.width) * 0.5f, h = float(viewport.height) * 0.5f;
    Matrix4 toPixels = Matrix4Identity();
    toPixels.m[0][0] = w;
    // Negative because projected y points up while pixel rows count down: with h = 300, y = 1
    // gives row 0 and y = -1 gives row 600.
    toPixels.m[1][1] = -h;
    toPixels.m[2][2] = viewport.maxDepth - viewport.minDepth;
    // Points are row vectors, so the offsets sit in the fourth row, where they are multiplied by
    // W. The later division by W cancels that and leaves the plain pixel offset.
    toPixels.m[3][0] = w + float(viewport.x);
    toPixels.m[3][1] = h + float(viewport.y);
    toPixels.m[3][2] = viewport.minDepth;
    *transform =
        Matrix4Multiply(Matrix4Multiply(CScreen::GetViewMatrix(), CScreen::GetProjectionMatrix()), toPixels);
    return true;
  }
  void RenderBox(float x1, float y1, float x2, float y2, float z, const Vector4& color) override {
    // RenderBox takes no colour of its own and draws in the renderer's current diffuse colour, so
    // this must come first.
    CScreen::SetDiffuseColor(color.x, color.y, color.z, color.w);
    CScreen::RenderBox(x1, y1, x2, y2, z);
  }
  void RenderBar(float x1, float y1, float x2, float y2, float z, const Vector4& color) override {
    CScreen::SetDiffuseColor(color.x, color.y, color.z, color.w);
    CScreen::RenderBar(x1, y1, x2, y2, z);
  }
  uint32_t GetNowMSec() override {
    CTimer* timer = CTimer::InstancePtr();
    // Falls back to the system timer while no CTimer object exists.
    return timer ? timer->GetNowMSec() : XJTimer_GetMSec();
  }

 private:
  // Every line made by CreateLine holds a reference to defaultFont in here.
  STextTailToolkitHooks m_hooks;
  // The camera the last round of projections was made under, and that round's number.
  Matrix4 m_view, m_projection;
  SViewportState m_viewport;
  uint64_t m_stamp = 0;
};

}  // namespace

// The hooks are moved into the services and called for as long as those live, so whatever they
// capture by reference must live that long too.
std::unique_ptr<ITextTailServices> CreateToolkitTextTailServices(STextTailToolkitHooks hooks) {
  return std::make_unique<CToolkitServices>(std::move(hooks));
}
