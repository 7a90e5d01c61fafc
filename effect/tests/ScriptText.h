#pragma once
// Effect script text fixtures shared by the effect tests.
#include <gtest/gtest.h>

#include <string>

#include "core/GroupTextParser.h"

// A loader holding the text, positioned on its root.
struct SScriptText {
  CTextFileLoader loader;
  explicit SScriptText(const std::string& text, const char* sourceName = "d:/drel work/effect/test.mse") {
    EXPECT_TRUE(loader.LoadFromText(sourceName, text.data(), static_cast<int32_t>(text.size())));
  }
};
