// The resource owner's factory table: which object a path makes, and the download prefix.
#include <gtest/gtest.h>

#include "UserInterface/client/PythonResource.h"
#include "UserInterface/client/tests/ShellTestSupport.h"
#include "actor/AttributeData.h"
#include "actor/ModelThing.h"
#include "effect/EffectMesh.h"
#include "render/GraphicImage.h"
#include "render/GraphicSubImage.h"

namespace {

// Asks the manager for one path after another and checks the class, stored name and download flag
// of the object it returns. The test writes none of the named files, so the path alone decides
// these results.
TEST(ResourceFactories, ExtensionsMakeTheirObjects) {
  shelltest::ScopedWorkFolder folder;
  CPythonResource resources;
  CResourceManager& manager = resources.Manager();
  struct Case {
    const char* path;
    bool image, subImage, download;
    const char* name;
  };
  // Expected names are lower case with backslashes: "ON->icon/x.png" loses its prefix, becomes
  // icon\x.png and is the one case that allows download.
  const Case cases[] = {
      {"ui/a.TGA", true, false, false, "ui\\a.tga"},
      {"ui/b.mse", true, false, false, "ui\\b.mse"},
      {"ON->icon/x.png", true, false, true, "icon\\x.png"},
      {"ui/sheet.sub", true, true, false, "ui\\sheet.sub"},  // a sub-image is an image of a sheet
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    CResource* r = manager.GetResourcePointer(c.path);
    // Stops the test here, since the checks below dereference the pointer.
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(dynamic_cast<CGraphicImage*>(r) != nullptr, c.image);
    EXPECT_EQ(dynamic_cast<CGraphicSubImage*>(r) != nullptr, c.subImage);
    EXPECT_EQ(r->IsDownloadAllowed(), c.download);
    EXPECT_STREQ(r->GetFileName(), c.name);
  }
  // A dynamic_cast of null gives null, so these three checks fail for a missing object as well as
  // for one of another class.
  EXPECT_NE(dynamic_cast<CEffectMesh*>(manager.GetResourcePointer("effect/ring.mde")), nullptr);
  EXPECT_NE(dynamic_cast<CGraphicThing*>(manager.GetResourcePointer("models/a.gr2")), nullptr);
  EXPECT_NE(dynamic_cast<CAttributeData*>(manager.GetResourcePointer("models/a.mdatr")), nullptr);
  resources.DestroyAll();
}

}  // namespace
