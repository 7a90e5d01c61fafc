/*
 * Stands in for the GPU side of model loading and drawing, so that a test can read plain vectors
 * instead of pixels. Constructing the recorder installs it as the current model renderer and
 * destroying it clears that again, so it has to exist before a model file is loaded and stay alive
 * while instances draw. Creating meshes fills one list, and binding palettes and drawing fill two
 * others, in call order. The public flags decide what callers are told and must be set before the
 * step they influence.
 */
#pragma once
// What the model tests share: a renderer stand-in that records every mesh made and drawn and every palette
// asked for, model files served from memory through the packs, and things loaded from fixture bytes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "actor/ModelRenderer.h"
#include "actor/ModelThing.h"
#include "actor/tests/fixture/ModelFixture.h"
#include "render/tests/ImageFiles.h"
#include "resource/ResourceManager.h"

class CRecordingModelRenderer : public IModelRenderer {
 public:
  struct SMade {
    std::vector<uint16_t> indices;
    std::vector<uint8_t> vertices;
    uint32_t vertexCount;
    int32_t type;
  };
  // The mesh is a bare pointer that does not keep its object alive, so use it to compare
  // identities while the owner still holds the mesh.
  struct SDraw {
    const quorvan::bgfx_mesh::Mesh* mesh;
    std::vector<uint8_t> cpuVertices;  // the first vertex's 32 bytes when drawn from CPU vertices
    bool cpu;
    Matrix4 world;
    std::vector<quorvan::bgfx_mesh::MeshPart> parts;
    uint16_t view;
    uint64_t palette;
    bool cullingOff;
  };

  // The destructor installs null rather than the renderer that was there before, so two recorders
  // must not overlap in one scope.
  CRecordingModelRenderer() { SetModelRenderer(this); }
  ~CRecordingModelRenderer() override { SetModelRenderer(nullptr); }

  std::shared_ptr<quorvan::bgfx_mesh::Mesh> CreateMesh(const uint16_t* indices, uint32_t indexCount,
                                                       const void* vertices, uint32_t vertexCount,
                                                       int32_t type) override {
    // A refused creation returns before anything is recorded, so the mesh list holds successes
    // only.
    if (failCreate) return nullptr;
    // The stride turns a vertex count into bytes: four vertices are 128 bytes for type 0 and 160
    // for the other types.
    const size_t stride = type == 0 ? 32 : 40;
    SMade made{{indices, indices + indexCount}, {}, vertexCount, type};
    // Null vertices leave the byte list empty, which is how a test recognises a mesh that gets its
    // vertices at draw time.
    if (vertices) made.vertices.assign(static_cast<const uint8_t*>(vertices),
                                       static_cast<const uint8_t*>(vertices) + stride * vertexCount);
    meshes.push_back(made);
    auto mesh = std::make_shared<quorvan::bgfx_mesh::Mesh>();
    mesh->type = type;
    mesh->vertexCount = vertexCount;
    mesh->indexCount = indexCount;
    return mesh;
  }
  bool IsSkinnedShadowAvailable() override { return gpuSkinning; }
  uint32_t DrawMesh(const std::shared_ptr<quorvan::bgfx_mesh::Mesh>& mesh, const void* cpuVertices,
                    const Matrix4& world, const quorvan::bgfx_mesh::MeshPart* parts, uint32_t partCount,
                    const quorvan::bgfx_mesh::MeshState& state, uint16_t view, uint64_t palette) override {
    SDraw draw{mesh.get(), {}, cpuVertices != nullptr, world, {parts, parts + partCount}, view, palette,
               !state.cullClockwise && !state.cullCounterClockwise};
    if (cpuVertices)
      draw.cpuVertices.assign(static_cast<const uint8_t*>(cpuVertices), static_cast<const uint8_t*>(cpuVertices) + 32);
    draws.push_back(draw);
    uint32_t triangles = 0;
    // Whole triangles are counted per part, so a part of 7 indices adds 2.
    for (uint32_t i = 0; i < partCount; ++i) triangles += parts[i].indexCount / 3;
    return triangles;
  }
  // The request is noted before the answer is chosen, so a test still sees the bone list when
  // paletteFull turns the answer into kNoPalette. The matrices are not kept.
  uint64_t BindPalette(const float*, uint32_t, const int32_t* bones, uint32_t boneCount, bool) override {
    paletteRequests.push_back({bones, bones + boneCount});
    return paletteFull ? kNoPalette : 7;
  }
  bool IsShadowPassActive() override { return shadowPass; }
  bool IsOffscreenCaptureActive() override { return false; }
  bool IsOffscreenCapturePending() override { return false; }
  void SetViewTransform(uint16_t, const Matrix4&, const Matrix4&) override {}
  quorvan::bgfx_mesh::MeshState GetMeshState() override { return state; }
  quorvan::bgfx_mesh::MeshState BuildLightingUniforms(bool) override { return state; }
  void PushMeshState(quorvan::bgfx_mesh::MeshState* saved, const quorvan::bgfx_mesh::MeshState& next) override {
    *saved = state;
    state = next;
  }
  void PopMeshState(const quorvan::bgfx_mesh::MeshState& saved) override { state = saved; }
  // Every image texture has the handle 100.
  uint16_t GetTextureHandle(CGraphicImageTexture* texture) override { return texture ? 100 : kNoTexture; }

  bool gpuSkinning = true;
  bool paletteFull = false;
  bool failCreate = false;
  bool shadowPass = false;
  quorvan::bgfx_mesh::MeshState state;
  std::vector<SMade> meshes;
  std::vector<SDraw> draws;
  std::vector<std::vector<int32_t>> paletteRequests;
};

// Files served from memory through the packs, with a resource manager that makes images and model things.
class CModelFiles : public render_test::CImageFiles {
 public:
  CModelFiles() {
    CResourceManager::Instance().RegisterFactory("gr2", &CGraphicThing::Create);
  }
};

// A thing loaded from bytes outside any resource manager; the test owns it.
inline std::unique_ptr<CGraphicThing> LoadThing(const std::vector<uint8_t>& bytes, const char* name = "thing.gr2") {
  // A failed load is not reported here; callers find out from CallOnIsEmpty, GetModelCount or
  // GetState.
  auto thing = std::make_unique<CGraphicThing>(name);
  thing->LoadFromMemory(static_cast<uint32_t>(bytes.size()), bytes.data());
  return thing;
}
