// Materials of model files: images by usage and the "Blend" rule, opacity and material type, two-sided,
// shared palette entries, image matching, copy-on-write changes per instance, sphere maps and scroll.
#include <gtest/gtest.h>

#include "actor/MaterialPalette.h"
#include "actor/ModelInstance.h"
#include "actor/tests/ModelTestSupport.h"
#include "render/GraphicImage.h"

using model_fixture::CModelFileBuilder;
using model_fixture::EVertexKind;
using model_fixture::SMaterial;
using model_fixture::SMesh;
using model_fixture::SVertex;

namespace {

// Builds a minimal mesh bound to one bone, whose name must match the "root" bone that Load adds.
// `materials` holds ids returned by AddMaterial of the same builder.
SMesh Triangle(const char* name, std::vector<int32_t> materials) {
  SMesh mesh;
  mesh.name = name;
  mesh.kind = EVertexKind::Plain;
  mesh.vertices.resize(3);
  mesh.vertices[1].position[0] = 1;
  mesh.vertices[2].position[2] = 1;
  mesh.indices = {0, 1, 2};
  mesh.boneNames = {"root"};
  mesh.materials = std::move(materials);
  return mesh;
}

// Builds a small model file for each test and reads back its materials. Material() looks at the
// model's own palette, which instances share until they change an entry, so it shows whether a
// change leaked out of an instance.
class Materials : public testing::Test {
 protected:
  // A model of one triangle mesh per material (all meshes of the same material when `shared`).
  std::unique_ptr<CGraphicThing> Load(const std::vector<SMaterial>& materials, bool shared = false) {
    CModelFileBuilder b;
    b.AddBone("root", -1, 0, 0, 0);
    std::vector<int32_t> meshes;
    std::vector<int32_t> ids;
    // Materials are added before the meshes because a mesh refers to them by the ids returned
    // here.
    for (const SMaterial& m : materials) ids.push_back(b.AddMaterial(m));
    for (size_t i = 0; i < ids.size(); ++i)
      meshes.push_back(b.AddMesh(Triangle("mesh", {shared ? ids[0] : ids[i]})));
    // With one material and `shared` set, the loop makes one mesh and this makes the second, so
    // two meshes bind the same id.
    if (shared) meshes.push_back(b.AddMesh(Triangle("other", {ids[0]})));
    b.AddModel("model", meshes);
    return LoadThing(b.Write(), "model.gr2");
  }
  static const CGrannyMaterial& Material(CGraphicThing& thing, size_t index) {
    return thing.GetModelPointer(0)->GetMaterialPalette().GetMaterialRef(index);
  }
  static const char* ImageName(const CGrannyMaterial& material, int slot) {
    const CGraphicImage* image = material.GetImagePointer(slot);
    // A slot without an image yields a string instead of null, so the table tests can compare each
    // slot with EXPECT_STREQ.
    return image ? image->GetFileName() : "";
  }

  CRecordingModelRenderer renderer;
  CModelFiles files;
};

}  // namespace

TEST_F(Materials, ImagesTypeAndTwoSidedFromTheRuntimeMaterial) {
  struct Case {
    SMaterial material;
    const char* first;
    const char* second;
    int32_t type;
    bool twoSided;
  };
  // An opacity image makes the material type 1. A name starting with "Blend" in any letter case
  // takes both images from the list when it has none of its own, as BLENDrock does; Blendone has
  // its own image and no list, and stays type 0. Of the two-sided values -1, 0, 1 and 2, just 1
  // turns the flag on.
  const Case cases[] = {
      {{"plain", "a.png", "", -1, {}}, "a.png", "", 0, false},
      {{"glass", "a.png", "mask.png", -1, {}}, "a.png", "mask.png", 1, false},
      {{"BLENDrock", "", "", -1, {"rock.png", "moss.png"}}, "rock.png", "moss.png", 1, false},
      {{"Blendone", "own.png", "", -1, {}}, "own.png", "", 0, false},
      {{"cloth", "a.png", "", 1, {}}, "a.png", "", 0, true},
      {{"cloth2", "a.png", "", 2, {}}, "a.png", "", 0, false},
      {{"cloth0", "a.png", "", 0, {}}, "a.png", "", 0, false},
  };
  for (const Case& c : cases) {
    auto thing = Load({c.material});
    const CGrannyMaterial& m = Material(*thing, 0);
    EXPECT_STREQ(ImageName(m, 0), c.first) << c.material.name;
    EXPECT_STREQ(ImageName(m, 1), c.second) << c.material.name;
    EXPECT_EQ(m.GetType(), c.type) << c.material.name;
    EXPECT_EQ(m.IsTwoSided(), c.twoSided) << c.material.name;
    // The model's blend flag has to agree with the material type, since a material of type 1 is
    // what gives the model a blend mesh.
    EXPECT_EQ(thing->GetModelPointer(0)->HasBlendMesh(), c.type == 1) << c.material.name;
  }
}

TEST_F(Materials, AnOpacityImageOfUnknownKindLeavesTheMaterialOpaque) {
  // The same setup as the "glass" row above except for the extension of the mask. No image comes
  // of it, so slot 1 stays null and the type stays 0 instead of 1.
  auto thing = Load({{"m", "a.png", "mask.xyz", -1, {}}});
  EXPECT_EQ(Material(*thing, 0).GetImagePointer(1), nullptr);
  EXPECT_EQ(Material(*thing, 0).GetType(), 0);
}

TEST_F(Materials, MeshesBindingOneRuntimeMaterialShareOneEntry) {
  auto thing = Load({{"m", "a.png", "", -1, {}}}, true);
  const CGrannyModel* model = thing->GetModelPointer(0);
  EXPECT_EQ(model->GetMaterialPalette().GetMaterialCount(), 1u);
  // Both meshes must refer to the same palette index, so a change to that one entry reaches both
  // of them.
  EXPECT_EQ(model->GetMeshPointer(0)->GetMaterialIndices(), model->GetMeshPointer(1)->GetMaterialIndices());
}

TEST_F(Materials, ImageSwapMatchesNamesLooselyAndChangesOnlyThatInstance) {
  auto thing = Load({{"body", "Char\\Skin_A.png", "", -1, {}}, {"hair", "hair.png", "", -1, {}}});
  CGrannyModel* model = thing->GetModelPointer(0);
  CGrannyModelInstance* first = CGrannyModelInstance::New();
  CGrannyModelInstance* second = CGrannyModelInstance::New();
  first->SetMainModelPointer(model);
  second->SetMainModelPointer(model);
  CGraphicImage* replacement = GetResourceAsImage("skin_b.png");
  ASSERT_NE(replacement, nullptr);

  // Differs from the name in the file by letter case and by the slash. Both forms are matched as
  // "char\skin_a.png", which is also how the stored name reads back below.
  first->SetMaterialImagePointer("char/SKIN_a.PNG", replacement);
  EXPECT_EQ(first->GetMaterialPalette().GetMaterialRef(0).GetImagePointer(0), replacement);
  EXPECT_STREQ(ImageName(second->GetMaterialPalette().GetMaterialRef(0), 0), "char\\skin_a.png");
  EXPECT_STREQ(ImageName(Material(*thing, 0), 0), "char\\skin_a.png");
  // Compares addresses, not contents: an entry nobody changed must still be the very same object
  // in both instances, with no copy made.
  EXPECT_EQ(&first->GetMaterialPalette().GetMaterialRef(1), &second->GetMaterialPalette().GetMaterialRef(1))
      << "untouched materials stay shared";

  // A match would have put null in the slot, so the replacement still being there shows that the
  // call changed nothing.
  first->SetMaterialImagePointer("nothing.png", nullptr);  // no match: nothing happens
  EXPECT_EQ(first->GetMaterialPalette().GetMaterialRef(0).GetImagePointer(0), replacement);

  SMaterialData data;
  data.pImage = replacement;
  data.isSpecularEnable = 1;
  data.fSpecularPower = 12.0f;
  data.bSphereMapIndex = 0x103;  // stored as its low byte
  // Made on the second instance, while the hair entry is still shared with the first. The copy
  // must happen before the write, or the first instance would turn specular too.
  second->SetMaterialData("hair.png", data);
  const CGrannyMaterial& hair = second->GetMaterialPalette().GetMaterialRef(1);
  EXPECT_EQ(hair.GetImagePointer(0), replacement);
  EXPECT_TRUE(hair.IsSpecularEnabled());
  EXPECT_FLOAT_EQ(hair.GetSpecularPower(), 12.0f);
  // 0x103 is 259, and its low byte is 3.
  EXPECT_EQ(hair.GetSphereMapIndex(), 3);
  EXPECT_FALSE(first->GetMaterialPalette().GetMaterialRef(1).IsSpecularEnabled());

  // The instances are given back before `thing` goes out of scope, because they point at its
  // model.
  CGrannyModelInstance::Delete(first);
  CGrannyModelInstance::Delete(second);
}

TEST_F(Materials, SpecularChangesStayWithTheInstanceThatMadeThem) {
  auto thing = Load({{"body", "a.png", "", -1, {}}, {"hair", "b.png", "", -1, {}}});
  CGrannyModel* model = thing->GetModelPointer(0);
  CGrannyModelInstance* lit = CGrannyModelInstance::New();
  CGrannyModelInstance* plain = CGrannyModelInstance::New();
  lit->SetMainModelPointer(model);
  plain->SetMainModelPointer(model);

  // A null name selects every material of the instance, so both entries become private copies
  // here.
  lit->SetSpecularInfo(nullptr, true, 20.0f);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(lit->GetMaterialPalette().GetMaterialRef(i).IsSpecularEnabled());
    EXPECT_FALSE(plain->GetMaterialPalette().GetMaterialRef(i).IsSpecularEnabled());
    EXPECT_FALSE(Material(*thing, i).IsSpecularEnabled());
  }
  // A second change to an already private material changes it in place.
  const CGrannyMaterial* own = &lit->GetMaterialPalette().GetMaterialRef(1);
  lit->SetSpecularInfo("B.PNG", false, 5.0f);
  // The entry must keep its address: `own` is read through again below, and a second copy would
  // leave it pointing at outdated data.
  EXPECT_EQ(&lit->GetMaterialPalette().GetMaterialRef(1), own);
  EXPECT_FALSE(own->IsSpecularEnabled());
  EXPECT_TRUE(lit->GetMaterialPalette().GetMaterialRef(0).IsSpecularEnabled());
  // The image of a private copy is kept.
  EXPECT_STREQ(ImageName(*own, 0), "b.png");
  CGrannyModelInstance::Delete(lit);
  CGrannyModelInstance::Delete(plain);
}

TEST_F(Materials, SphereMapsNeedSpecularAndAnIndexBelowTen) {
  files.Add("sphere.png", render_test::EncodeImage("png", 2, 2, {}, 0xFF8080FF));
  // Sphere maps are static and outlive a single material, so this test has to remove the one it
  // makes.
  CGrannyMaterial::CreateSphereMap(2, "sphere.png");
  CGrannyMaterial material;
  material.SetSpecularInfo(true, 1.0f, 2);
  EXPECT_NE(material.GetSphereMapTexture(), nullptr);
  // Map 2 still exists here; turning specular off is enough to hide it.
  material.SetSpecularInfo(false, 1.0f, 2);
  EXPECT_EQ(material.GetSphereMapTexture(), nullptr);
  // Valid indices are 0 to 9, so 10 must give null and not read past the maps.
  material.SetSpecularInfo(true, 1.0f, 10);
  EXPECT_EQ(material.GetSphereMapTexture(), nullptr);
  material.SetSpecularInfo(true, 1.0f, 1);
  EXPECT_EQ(material.GetSphereMapTexture(), nullptr) << "sphere map 1 was never made";
  CGrannyMaterial::DestroySphereMaps();
  material.SetSpecularInfo(true, 1.0f, 2);
  EXPECT_EQ(material.GetSphereMapTexture(), nullptr);
}

TEST(MaterialScroll, WrapsToZeroAtOneMillion) {
  const float* scroll = CGrannyMaterial::GetSpecularScroll();
  // The scroll is static and may hold values from earlier code. Subtracting each component from
  // itself brings it to exactly zero; `scroll` points at the live values, so later reads see each
  // advance.
  CGrannyMaterial::AdvanceSpecularScroll(-scroll[0], -scroll[1], -scroll[2]);
  CGrannyMaterial::AdvanceSpecularScroll(999999.5f, 0.25f, 0.0f);
  // The first component reaches 1000000.5 and is set to 0, not to the remainder 0.5. The second
  // goes from 0.25 to 0.5 and is not affected by the reset of the first.
  CGrannyMaterial::AdvanceSpecularScroll(1.0f, 0.25f, 0.0f);
  EXPECT_EQ(scroll[0], 0.0f);
  EXPECT_FLOAT_EQ(scroll[1], 0.5f);
  // Takes the second component back to 0, so the shared scroll ends the test at zero.
  CGrannyMaterial::AdvanceSpecularScroll(0.0f, -0.5f, 0.0f);
}
