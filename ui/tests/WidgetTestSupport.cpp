/*
 * Builds the setting in which widget tests run: the window tree of the base fixture, a factory for
 * ".sub" resources and a set of small generated pictures. Tests then reach the windows their
 * scripts made through a lookup by name.
 */
#include "ui/tests/WidgetTestSupport.h"

#include "render/GraphicSubImage.h"
#include "resource/ResourceManager.h"

namespace ui_test {

void WidgetTest::SetUp() {
  if (ReadDiskFile(kDejaVuSans).empty()) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  WindowTreeTest::SetUp();
  CResourceManager::Instance().RegisterFactory(
      "sub", [](const char* path) -> CResource* { return new CGraphicSubImage(path); });
  m_files.files["ui/a.png"] = render_test::EncodeImage("png", 30, 20);
  const struct {
    const char* name;
    uint32_t colour;  // 0xAABBGGRR
  } visuals[] = {{"up", 0xFF0000FF}, {"over", 0xFF00FF00}, {"down", 0xFFFF0000}, {"off", 0xFF808080}};
  for (const auto& v : visuals)
    m_files.files[std::string("ui/") + v.name + ".png"] = render_test::EncodeImage("png", 20, 10, {}, v.colour);
  m_files.files["ui/digits/sheet.png"] = render_test::EncodeImage("png", 96, 12);
  const char* names[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "percent"};
  // Cell i covers x from i * 8 to i * 8 + 8, so "percent", the eleventh name, takes 80 to 88 of
  // the 96-pixel sheet.
  for (int i = 0; i < 11; ++i) {
    const std::string text = "title subimage\nversion 2.0\nimage sheet.png\nleft " + std::to_string(i * 8) +
                             "\ntop 0\nright " + std::to_string(i * 8 + 8) + "\nbottom 12\n";
    m_files.files[std::string("ui/digits/") + names[i] + ".sub"].assign(text.begin(), text.end());
  }
}

void WidgetTest::TearDown() {
  // The window tree goes first, and the image instance pools are destroyed after it.
  WindowTreeTest::TearDown();
  CGraphicExpandedImageInstance::DestroyPool();
  CGraphicMarkInstance::DestroyPool();
}

UI::CWindow* WidgetTest::Find(const std::string& name, const char* layer) const {
  // Only direct children of the layer are searched, and the first match wins.
  for (UI::CWindow* w : m_manager->GetLayer(layer)->GetChildren())
    if (w->GetName() == name) return w;
  return nullptr;
}

}  // namespace ui_test
