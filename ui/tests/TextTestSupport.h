#pragma once
// A renderer on the recording back end so that atlas pages can be made, the pack fonts, and the
// process-wide text state reset around each test.
#include <gtest/gtest.h>

#include "core/CodePage.h"
#include "render/tests/RecordingDevice.h"
#include "ui/IME.h"
#include "ui/tests/TextFiles.h"

namespace ui_test {

// Recording renderer, pack fonts, and the process-wide text state reset around each test.
class TextTest : public testing::Test {
 protected:
  void SetUp() override {
    if (ReadDiskFile(kDejaVuSans).empty()) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    ResetCodePageForTest();
    CIME::ResetForTest();
    CGraphicFontTexture::ResetStatsForTest();
    CGraphicTextInstance::SetHyperlinkMousePosition(-1000, -1000);
  }
  void TearDown() override {
    ResetCodePageForTest();
    CIME::ResetForTest();
  }

  // A text instance with the font of the identifier, the text colour white and the text laid out.
  CGraphicTextInstance* Make(const char* text, const char* font = "Arial:12.fnt") {
    CGraphicTextInstance* instance = CGraphicTextInstance::Generate();
    instance->SetFontColor(0xFFFFFFFF);
    instance->SetFont(GetResourceAsFont(font));
    instance->SetText(text);
    instance->Update();
    return instance;
  }

  render_test::RecordingDevice m_device{320, 240, true};
  CTextFiles m_files;
};

}  // namespace ui_test
