/*
 * Checks how graphics switches are read, saved and put to use. Key and value pairs go through
 * ReadConfig into a manager, and the resulting switches are read back by index and compared with a
 * ten-entry list in table order. The other tests drive one manager through its life: capabilities
 * arrive, a resource is requested, and it either runs or falls back with a logged reason and a
 * count. Log text is checked by capturing stderr around the calls, so a capture has to start
 * before the call that logs. A new manager already holds the defaults but knows no capabilities,
 * and several tests rely on that.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "render/GraphicFeatureManager.h"

namespace {

using Pairs = std::vector<std::pair<const char*, const char*>>;

// Reads a settings file the way the settings reader does: defaults, every pair, then validation.
void ReadConfig(CGraphicFeatureManager& m, const Pairs& lines) {
  // Validation has to come last because the version decides what becomes of values already loaded.
  // Without a version line, a loaded water value of 1 ends up as the default 0 again.
  m.ResetToDefaults();
  for (const auto& [key, value] : lines) m.LoadConfigValue(key, value);
  m.ValidateConfig();
}

// Reads the switches in index order, so position i in the result is resource i and can be compared
// directly with kDefaults or a case's expected list.
std::vector<int> EnabledValues(const CGraphicFeatureManager& m) {
  std::vector<int> values;
  for (int i = 0; i < CGraphicFeatureManager::RESOURCE_COUNT; ++i) values.push_back(m.GetResourceMode(i));
  return values;
}

// Indexed like the resource table: shadows (0) and the three entries at 5 to 7 are on, the rest
// off. The last test also uses these numbers as expected fallback counts, so a changed default
// changes both meanings.
const std::vector<int> kDefaults = {1, 0, 0, 0, 0, 1, 1, 1, 0, 0};

// The stream is closed before the text is read, because open_memstream only guarantees buffer and
// size after a flush or close. The buffer is allocated by the C library and belongs to the caller,
// hence the free after copying.
std::string SavedText(const CGraphicFeatureManager& m) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&buffer, &size);
  m.SaveConfig(f);
  fclose(f);
  std::string text(buffer, size);
  free(buffer);
  return text;
}

// No settings are read first, so this also pins what the constructor sets. The whole text is
// compared, which makes the tab, the line order and the final newline part of the format.
TEST(GraphicFeatureManager, SavesVersionAndTenSwitchesInTableOrder) {
  CGraphicFeatureManager m;
  EXPECT_EQ(SavedText(m),
            "GRAPHICS_CONFIG_VERSION\t2\n"
            "GRAPHICS_RESOURCE_SHADOWS\t1\n"
            "GRAPHICS_RESOURCE_WATER\t0\n"
            "GRAPHICS_RESOURCE_EFFECTS\t0\n"
            "GRAPHICS_RESOURCE_VEGETATION\t0\n"
            "GRAPHICS_RESOURCE_POST_PROCESS\t0\n"
            "GRAPHICS_RESOURCE_DEATH_CAMERA\t1\n"
            "GRAPHICS_RESOURCE_UNDERWATER_CAMERA\t1\n"
            "GRAPHICS_RESOURCE_WATER_BUBBLES\t1\n"
            "GRAPHICS_RESOURCE_TERRAIN_NORMAL\t0\n"
            "GRAPHICS_RESOURCE_TERRAIN_SPECULAR\t0\n");
  m.SaveConfig(nullptr);  // nothing happens
}

// One settings file and its outcome. The pairs are loaded in the order given, while expected
// follows the resource table, not the order of the pairs.
struct ConfigCase {
  const char* name;
  Pairs lines;
  std::vector<int> expected;
  bool logsInvalidVersion;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failures instead
// of the raw bytes of the struct.
void PrintTo(const ConfigCase& c, std::ostream* os) { *os << c.name; }

class GraphicFeatureConfig : public testing::TestWithParam<ConfigCase> {};

TEST_P(GraphicFeatureConfig, ReadsSwitches) {
  const ConfigCase& c = GetParam();
  CGraphicFeatureManager m;
  testing::internal::CaptureStderr();
  ReadConfig(m, c.lines);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(EnabledValues(m), c.expected);
  // Comparing the search result with the flag tests both directions: the line must appear for
  // version 3 and must be absent in the other cases.
  EXPECT_EQ(
      log.find("GRAPHICS_CONFIG invalid version=3 expected=2; using resource defaults") != std::string::npos,
      c.logsInvalidVersion)
      << log;
}

// A value other than 1 turns a switch off instead of leaving it alone: "-1" takes the death camera
// from its default 1 to 0. Version 1 keeps the loaded water value but turns shadows back on
// although the file says 0. Version 3 drops the loaded values and logs. The names become part of
// the test names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Files, GraphicFeatureConfig,
    testing::Values(ConfigCase{"Version2KeepsValues",
                               {{"GRAPHICS_CONFIG_VERSION", "2"},
                                {"GRAPHICS_RESOURCE_WATER", "1"},
                                {"GRAPHICS_RESOURCE_SHADOWS", "0"}},
                               {0, 1, 0, 0, 0, 1, 1, 1, 0, 0},
                               false},
                    ConfigCase{"KeysIgnoreCase",
                               {{"graphics_config_version", "2"}, {"Graphics_Resource_Terrain_Normal", "1"}},
                               {1, 0, 0, 0, 0, 1, 1, 1, 1, 0},
                               false},
                    ConfigCase{"OnlyExactlyOneEnables",
                               {{"GRAPHICS_CONFIG_VERSION", "2"},
                                {"GRAPHICS_RESOURCE_WATER", "2"},
                                {"GRAPHICS_RESOURCE_DEATH_CAMERA", "-1"}},
                               {1, 0, 0, 0, 0, 0, 1, 1, 0, 0},
                               false},
                    ConfigCase{"NoVersionLineGivesDefaults",
                               {{"GRAPHICS_RESOURCE_WATER", "1"}, {"GRAPHICS_MODE", "3"}},
                               kDefaults,
                               false},
                    ConfigCase{"Version1ForcesShadowsOn",
                               {{"GRAPHICS_CONFIG_VERSION", "1"},
                                {"GRAPHICS_RESOURCE_SHADOWS", "0"},
                                {"GRAPHICS_RESOURCE_WATER", "1"}},
                               {1, 1, 0, 0, 0, 1, 1, 1, 0, 0},
                               false},
                    ConfigCase{"Version3IsLoggedAndReset",
                               {{"GRAPHICS_CONFIG_VERSION", "3"}, {"GRAPHICS_RESOURCE_WATER", "1"}},
                               kDefaults,
                               true},
                    ConfigCase{"NullAndUnknownPairsIgnored",
                               {{"GRAPHICS_CONFIG_VERSION", "2"},
                                {nullptr, "1"},
                                {"GRAPHICS_RESOURCE_WATER", nullptr},
                                {"OTHER", "1"}},
                               kDefaults,
                               false}),
    [](const testing::TestParamInfo<ConfigCase>& info) { return std::string(info.param.name); });

TEST(GraphicFeatureManager, NamesAndIndexesOutsideTheTable) {
  CGraphicFeatureManager m;
  int32_t index = -1;
  EXPECT_TRUE(CGraphicFeatureManager::FindResource("Post_Process", &index));
  EXPECT_EQ(index, CGraphicFeatureManager::RESOURCE_POST_PROCESS);
  EXPECT_FALSE(CGraphicFeatureManager::FindResource("bloom", &index));
  EXPECT_FALSE(CGraphicFeatureManager::FindResource(nullptr, &index));
  EXPECT_STREQ(CGraphicFeatureManager::GetResourceName(10), "unknown");
  EXPECT_STREQ(CGraphicFeatureManager::GetResourceName(-1), "unknown");
  // The table has ten entries, so 10 is the first index past its end and -1 the nearest one before
  // it.
  EXPECT_FALSE(m.SetResourceEnabled(10, 1));
  EXPECT_EQ(m.GetResourceMode(-1), 0);
  EXPECT_FALSE(m.IsResourceEnabled(10));
  EXPECT_FALSE(m.RequestResource(10, true, nullptr));
  const char* reason = nullptr;
  // This manager has no capabilities yet, but the reason is about the index, so the index has to
  // be tested before the capabilities.
  EXPECT_FALSE(m.CheckResourceCaps(10, &reason));
  EXPECT_STREQ(reason, "invalid resource");
}

TEST(GraphicFeatureManager, CapsCheckReasons) {
  CGraphicFeatureManager m;
  const char* reason = nullptr;
  // Water is off by default and still gets an answer about capabilities: this check does not
  // depend on the switch.
  EXPECT_FALSE(m.CheckResourceCaps(CGraphicFeatureManager::RESOURCE_WATER, &reason));
  EXPECT_STREQ(reason, "GPU capabilities not detected");

  m.SetCapabilities(1024, false);
  EXPECT_FALSE(m.CheckResourceCaps(CGraphicFeatureManager::RESOURCE_SHADOWS, &reason));
  EXPECT_STREQ(reason, "BGFX color/depth render target unsupported");
  EXPECT_FALSE(m.CheckResourceCaps(CGraphicFeatureManager::RESOURCE_TERRAIN_NORMAL, &reason));
  EXPECT_STREQ(reason, "maximum texture size below minimum");
  // The reason still points to the previous refusal here, so a passing check must set it back to
  // null.
  EXPECT_TRUE(m.CheckResourceCaps(CGraphicFeatureManager::RESOURCE_WATER, &reason));
  EXPECT_EQ(reason, nullptr);

  const auto& caps = m.GetCapabilities();
  EXPECT_TRUE(caps.known);
  EXPECT_TRUE(caps.largeTextures);
  EXPECT_EQ(caps.value1280a, 1280u);
  EXPECT_EQ(caps.value1280b, 1280u);
  EXPECT_EQ(caps.maxTextureSize, 1024u);
  EXPECT_EQ(caps.maxTextureSize2, 1024u);
  EXPECT_EQ(caps.value16, 16u);
}

TEST(GraphicFeatureManager, FallbackIsLoggedOncePerResourceUntilCleared) {
  CGraphicFeatureManager m;
  m.SetCapabilities(1024, true);
  // Terrain normal is off by default, and a request for a disabled resource is refused without
  // counting as a fallback.
  m.SetResourceEnabled(CGraphicFeatureManager::RESOURCE_TERRAIN_NORMAL, 1);

  testing::internal::CaptureStderr();
  for (int i = 0; i < 5; ++i)
    EXPECT_FALSE(m.RequestResource(CGraphicFeatureManager::RESOURCE_TERRAIN_NORMAL, true, nullptr));
  std::string log = testing::internal::GetCapturedStderr();
  const std::string line =
      "GRAPHICS_FALLBACK resource=terrain_normal mode=Original reason=maximum texture size below minimum";
  EXPECT_NE(log.find(line), std::string::npos) << log;
  // The first and the last match are at the same place only when the line occurs once in the five
  // requests.
  EXPECT_EQ(log.find(line), log.rfind(line)) << "logged more than once";
  EXPECT_EQ(m.GetResourceFallbackCount(CGraphicFeatureManager::RESOURCE_TERRAIN_NORMAL), 1u);
  EXPECT_EQ(m.GetFallbackCount(), 1u);
  EXPECT_EQ(m.GetResourceActive(CGraphicFeatureManager::RESOURCE_TERRAIN_NORMAL), 0);

  // A resource that passes the caps check but whose own set-up failed falls back with the caller's reason.
  testing::internal::CaptureStderr();
  // Post process is still disabled, so this refusal adds nothing. The total of 2 further down is
  // one for terrain normal and one for post process after it is enabled.
  EXPECT_FALSE(m.RequestResource(CGraphicFeatureManager::RESOURCE_POST_PROCESS, false, nullptr));
  m.SetResourceEnabled(CGraphicFeatureManager::RESOURCE_POST_PROCESS, 1);
  EXPECT_FALSE(m.RequestResource(CGraphicFeatureManager::RESOURCE_POST_PROCESS, false, "shader missing"));
  log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("resource=post_process mode=Original reason=shader missing"), std::string::npos) << log;

  // Once cleared it may run again; the counts stay.
  m.ClearFallback(CGraphicFeatureManager::RESOURCE_POST_PROCESS);
  EXPECT_TRUE(m.RequestResource(CGraphicFeatureManager::RESOURCE_POST_PROCESS, true, nullptr));
  EXPECT_EQ(m.GetResourceActive(CGraphicFeatureManager::RESOURCE_POST_PROCESS), 1);
  EXPECT_EQ(m.GetFallbackCount(), 2u);

  // New capabilities forget every fallback and active flag.
  m.SetCapabilities(4096, true);
  EXPECT_EQ(m.GetFallbackCount(), 0u);
  EXPECT_EQ(m.GetResourceActive(CGraphicFeatureManager::RESOURCE_POST_PROCESS), 0);
  // The same request failed at 1024 and passes at 4096. It also shows that the switch set at the
  // start survives new capabilities.
  EXPECT_TRUE(m.RequestResource(CGraphicFeatureManager::RESOURCE_TERRAIN_NORMAL, true, nullptr));
}

TEST(GraphicFeatureManager, BeforeCapsEveryEnabledResourceFallsBackAndDisabledOnesNeverCount) {
  CGraphicFeatureManager m;
  testing::internal::CaptureStderr();
  for (int round = 0; round < 3; ++round)
    for (int i = 0; i < CGraphicFeatureManager::RESOURCE_COUNT; ++i)
      EXPECT_FALSE(m.RequestResource(i, true, nullptr));
  const std::string log = testing::internal::GetCapturedStderr();
  // After three rounds an enabled resource has a count of 1, not 3, and a disabled one has 0,
  // which is exactly the list of defaults.
  for (int i = 0; i < CGraphicFeatureManager::RESOURCE_COUNT; ++i)
    EXPECT_EQ(m.GetResourceFallbackCount(i), static_cast<uint32_t>(kDefaults[i])) << i;
  EXPECT_NE(log.find("resource=shadows mode=Original reason=GPU capabilities not detected"),
            std::string::npos);
  // The trailing " mode" matters: water bubbles is on by default and does fall back, so searching
  // for "resource=water" alone would match its line.
  EXPECT_EQ(log.find("resource=water mode"), std::string::npos);
}

}  // namespace
