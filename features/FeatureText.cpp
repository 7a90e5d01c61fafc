/*
 * Implements the IFeatureText interface on top of a CGraphicTextInstance, so callers can set,
 * measure and draw text through the interface alone. CreateText hands out a new object carrying
 * the source's font getter, and calls go straight to the wrapped instance except for the choice of
 * font.
 */
#include "features/FeatureText.h"

namespace {

class CToolkitText : public IFeatureText {
 public:
  explicit CToolkitText(CFeatureTextSource::FontGetter font) : m_fontGetter(std::move(font)) {}

  void SetText(const char* text) override { m_instance.SetText(text); }
  const std::string& GetText() const override { return m_instance.GetText(); }
  // The getter is asked at each call, not at creation; without one the font is set to null.
  void SetDefaultFont() override { m_instance.SetFont(m_fontGetter ? m_fontGetter() : nullptr); }
  void SetColor(uint32_t argb) override { m_instance.SetFontColor(argb); }
  void SetPosition(float x, float y) override { m_instance.SetPosition(x, y); }
  void SetHorizontalAlign(uint8_t align) override { m_instance.SetHorizontalAlign(align); }
  void SetLimitWidth(float width) override { m_instance.SetLimitWidth(width); }
  void SetMultiLine(bool multiLine) override { m_instance.SetMultiLine(multiLine); }
  void Update() override { m_instance.Update(); }
  void Render(const STextClip* clip) override { m_instance.Render(clip); }
  void GetTextSize(int32_t* width, int32_t* height) const override { m_instance.GetTextSize(width, height); }
  int32_t CountWrappedLines() const override { return m_instance.CountWrappedLines(); }
  void Clear() override { m_instance.Clear(); }

 private:
  CFeatureTextSource::FontGetter m_fontGetter;
  CGraphicTextInstance m_instance;
};

}  // namespace

std::unique_ptr<IFeatureText> CFeatureTextSource::CreateText() {
  // The getter is copied, so replacing the source's own later does not affect texts already
  // created.
  return std::make_unique<CToolkitText>(m_font);
}
