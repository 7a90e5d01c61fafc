// Arbitrary bytes as a camera-setting file that a script loads ("app.LoadCameraSetting"): the application
// makes it the event camera and moves it a frame on, saves the camera it stands at and reads that file
// again, then goes back to the normal camera, which none of the file's values reach. Each camera stands
// within what a camera can take.
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "UserInterface/client/PythonApplication.h"
#include "render/Camera.h"
#include "resource/TivorPackManager.h"

namespace {

void Write(const char* path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

void CheckCamera() {
  const CCamera* camera = CCameraManager::Instance().GetCurrentCamera();
  if (!camera) return;
  const Vector3& eye = camera->GetEye();
  const Vector3& target = camera->GetTarget();
  for (float v : {eye.x, eye.y, eye.z, target.x, target.y, target.z, camera->GetDistance(), camera->GetPitch(),
                  camera->GetRotation()})
    if (!std::isfinite(v)) std::abort();
  // Held to what a camera can take, whatever the file said.
  for (float v : {eye.x, eye.y, eye.z, target.x, target.y, target.z})
    if (std::fabs(v) > CCamera::kPositionLimit) std::abort();
  if (std::fabs(camera->GetPitch()) > 80.5f) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  // The files are read from a folder of the harness's own; the caller's folder is restored afterwards,
  // so relative corpus paths keep working.
  static const std::filesystem::path folder = [] {
    std::string path = (std::filesystem::temp_directory_path() / "qv-camera-fuzz-XXXXXX").string();
    if (!::mkdtemp(path.data())) std::abort();
    return std::filesystem::path(path);
  }();
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  // No archive: the files come from the working folder, as beside an installation's executable. Made in
  // the harness's folder, where the application makes its own folders (the guild marks').
  static CTivorPackManager* files = new CTivorPackManager();
  static CPythonApplication* app = new CPythonApplication();
  (void)files;
  Write("camera.txt", data, size);
  if (app->LoadCameraSetting("camera.txt")) {
    app->UpdateMovieCamera();
    CheckCamera();
    app->SaveCameraSetting("saved.txt");
    if (!app->LoadCameraSetting("saved.txt")) std::abort();
    app->SetDefaultCamera();
    app->UpdateMovieCamera();
    CheckCamera();
  }
  std::filesystem::current_path(previous);
  return 0;
}
