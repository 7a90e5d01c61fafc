#include "player/PlayerInputServices.h"

#include "character/PythonCharacterManager.h"
#include "render/Camera.h"

namespace {

class CPlayerInputStandIn : public IPlayerInput {
 public:
  void GetMousePosition(int32_t* x, int32_t* y) override { *x = *y = 0; }
  void GetScreenSize(int32_t* width, int32_t* height) override {
    *width = 800;
    *height = 600;
  }
  bool IsKeyPressed(int32_t) override { return false; }
  float GetFrameTime() override { return 0.0f; }
  bool GetPickedActorVID(uint32_t* vid) override {
    CPythonCharacterManager* characters = CPythonCharacterManager::InstancePtr();
    return characters && characters->GetPickedVID(vid);
  }
  bool GetPickingPoint(Vector3*) override { return false; }
  bool IsMapLoaded() override { return false; }
  bool IsBlockedAt(int32_t, int32_t) override { return false; }
  void ChangeCursorShape(int32_t) override {}
  void SetCursorVisible(bool) override {}
  bool IsSoftwareCursor() override { return false; }
  CCamera* GetCurrentCamera() override {
    CCameraManager* cameras = CCameraManager::InstancePtr();
    return cameras ? cameras->GetCurrentCamera() : nullptr;
  }
};

IPlayerInput* g_input = nullptr;

}  // namespace

IPlayerInput& GetPlayerInput() {
  static CPlayerInputStandIn standIn;
  return g_input ? *g_input : standIn;
}

void SetPlayerInput(IPlayerInput* input) { g_input = input; }
