#pragma once
// The lines of text the chat and the dialogue boxes draw. Both managers make their lines through a text
// source, so that they work the same over the interface toolkit's text instances with the game's
// default font and over any other source with metrics of its own.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ui/TextInstance.h"

class CGraphicText;

class IFeatureText {
 public:
  virtual ~IFeatureText() = default;
  // A narrow text in the locale's code page; the line keeps its own copy.
  virtual void SetText(const char* text) = 0;
  virtual const std::string& GetText() const = 0;
  // The source's default font; the text keeps it until it is cleared.
  virtual void SetDefaultFont() = 0;
  virtual void SetColor(uint32_t argb) = 0;
  virtual void SetPosition(float x, float y) = 0;
  virtual void SetHorizontalAlign(uint8_t align) = 0;
  virtual void SetLimitWidth(float width) = 0;
  virtual void SetMultiLine(bool multiLine) = 0;
  // Lays the text out again after a change.
  virtual void Update() = 0;
  virtual void Render(const STextClip* clip) = 0;
  virtual void GetTextSize(int32_t* width, int32_t* height) const = 0;
  // Rows the text takes when wrapped at its limit width.
  virtual int32_t CountWrappedLines() const = 0;
  // Back to an empty text without a font, colour white, left aligned, single line.
  virtual void Clear() = 0;
};

class IFeatureTextSource {
 public:
  virtual ~IFeatureTextSource() = default;
  // Whether the default font can be had now.
  virtual bool HasDefaultFont() = 0;
  virtual std::unique_ptr<IFeatureText> CreateText() = 0;
};

// Texts over the interface toolkit's text instances, the font coming from the given getter.
class CFeatureTextSource : public IFeatureTextSource {
 public:
  using FontGetter = std::function<CGraphicText*()>;
  explicit CFeatureTextSource(FontGetter font) : m_font(std::move(font)) {}

  bool HasDefaultFont() override { return m_font && m_font() != nullptr; }
  std::unique_ptr<IFeatureText> CreateText() override;

 private:
  FontGetter m_font;
};
