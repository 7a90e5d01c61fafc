/*
 * Gives text tails predictable lines, pictures, projection and time, and records what they ask
 * for. The services object makes the lines and pictures and hands each a pointer into itself:
 * lines raise a shared render count, while pictures, boxes and bars append to one list that keeps
 * their drawing order. A test sets the public fields, runs the tails, then reads the counters and
 * lists. Each projection pass gets a stamp that changes only when the view does. A derived service
 * replaces the flat projection with that of the current camera.
 */
#pragma once
// Text tails over texts of fixed metrics (6 pixels a byte, 12 high), pictures of a set width, a clock the
// test moves and a projection that puts a world point (x, y, z) at screen pixel (x, y) with depth z / 1000.
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "character/PythonTextTail.h"
#include "render/Camera.h"
#include "render/GraphicObjectInstance.h"

namespace character_test {

class CFixedLine : public ITextTailLine {
 public:
  static constexpr int32_t kGlyphWidth = 6;
  static constexpr int32_t kHeight = 12;
  // The counter belongs to whoever makes the line and must outlive it; lines given the same
  // counter add up to one total.
  explicit CFixedLine(int* renders) : m_renders(renders) {}
  void SetText(const std::string& value) override { text = value; }
  const std::string& GetText() const override { return text; }
  void SetColor(uint32_t argb) override { color = argb; }
  void SetOutline(bool on) override { outline = on; }
  void SetHorizontalAlign(uint8_t align) override { hAlign = align; }
  void SetVerticalAlign(uint8_t align) override { vAlign = align; }
  void SetPosition(float px, float py, float pz) override {
    x = px;
    y = py;
    z = pz;
  }
  void Update() override {}
  // Width counts bytes, not characters: "abcd" is 24 by 12, a two-byte UTF-8 character is 12 wide,
  // and an empty text is 0 wide but still 12 high.
  void GetTextSize(int32_t* width, int32_t* height) const override {
    *width = int32_t(text.size()) * kGlyphWidth;
    *height = kHeight;
  }
  void Render() override { ++*m_renders; }
  void SetDefaultFont() override {}
  // Assigning a fresh line resets text, colour, outline, alignment and position together; passing
  // the counter on keeps later renders counted.
  void Clear() override { *this = CFixedLine(m_renders); }

  std::string text;
  uint32_t color = 0xFFFFFFFF;
  bool outline = false;
  uint8_t hAlign = 1, vAlign = 16;
  float x = 0, y = 0, z = 0;

 private:
  int* m_renders;
};

class CFixedImage : public ITextTailImage {
 public:
  CFixedImage(std::string name, int32_t width, std::vector<std::string>* drawn)
      : name(std::move(name)), width(width), m_drawn(drawn) {}
  // A picture can exist and still be empty: width 0 says so, which is how an unknown guild mark is
  // reported.
  bool IsEmpty() const override { return width == 0; }
  int32_t GetWidth() const override { return width; }
  void SetPosition(float px, float py) override {
    x = px;
    y = py;
  }
  void Render() override { m_drawn->push_back(name); }
  std::string name;
  int32_t width;
  float x = 0, y = 0;

 private:
  std::vector<std::string>* m_drawn;
};

class CFixedTailServices : public ITextTailServices {
 public:
  bool TakeDefaultFont() override { return hasFont; }
  std::unique_ptr<ITextTailLine> CreateLine() override {
    ++linesMade;
    return std::make_unique<CFixedLine>(&lineRenders);
  }
  std::unique_ptr<ITextTailImage> LoadImage(const std::string& path) override {
    // Recorded before the lookup, so failed and repeated loads show up in the list as well.
    loaded.push_back(path);
    // Checking first keeps the operator[] below from inserting the missing path with width 0,
    // after which a second load would succeed.
    if (!files.count(path)) return nullptr;
    return std::make_unique<CFixedImage>(path, files[path], &drawn);
  }
  std::unique_ptr<ITextTailImage> LoadGuildMark(uint32_t guildId) override {
    // The result is never null. Only the presence of the key counts, so a guild stored with false
    // still gets a mark 16 wide.
    return std::make_unique<CFixedImage>("mark " + std::to_string(guildId), marks.count(guildId) ? 16 : 0,
                                         &drawn);
  }
  std::string GetOwnerSuffix() override { return ownerSuffix; }
  float GetInterfaceDepth() override { return interfaceDepth; }
  // The camera shifts the screen by its x and y.
  void ProjectPosition(const Vector3& world, float* x, float* y, float* z) override {
    ++projections;
    *x = world.x - camera.x;
    *y = world.y - camera.y;
    *z = world.z / 1000.0f;
  }
  uint64_t BeginProjections() override {
    // Stamp 0 means that no pass has begun, so the first call always yields 1. Calling again with
    // the camera still yields 1; moving camera.x from 0 to 5 yields 2. The camera's z is left out
    // because the projection ignores it.
    if (stamp == 0 || camera.x != stampedCamera.x || camera.y != stampedCamera.y) {
      stampedCamera = camera;
      ++stamp;
    }
    return stamp;
  }
  void ProjectPositionXY(const Vector3& world, float* x, float* y) override {
    *x = world.x;
    *y = world.y;
  }
  void RenderBox(float x1, float y1, float x2, float y2, float, const Vector4&) override {
    // Corners are cut to whole pixels towards zero, so 10.9 is recorded as 10.
    drawn.push_back("box " + std::to_string(int(x1)) + "," + std::to_string(int(y1)) + "," +
                    std::to_string(int(x2)) + "," + std::to_string(int(y2)));
  }
  void RenderBar(float, float, float, float, float, const Vector4&) override { drawn.push_back("bar"); }
  uint32_t GetNowMSec() override { return now; }

  bool hasFont = true;
  int linesMade = 0;
  int lineRenders = 0;
  std::map<std::string, int32_t> files;  // picture files that exist, with their widths
  std::map<uint32_t, bool> marks;        // guilds whose mark is known
  std::vector<std::string> loaded;
  std::vector<std::string> drawn;
  std::string ownerSuffix = "'s";
  float interfaceDepth = 2.0f;
  uint32_t now = 1000;
  Vector3 camera;
  int projections = 0;
  uint64_t stamp = 0;
  Vector3 stampedCamera;
};

// The same tails seen through the current camera in perspective, on a window of the given size, as the
// game projects them: a point in front of the eye has a depth between 0 and 1.
class CCameraTailServices : public CFixedTailServices {
 public:
  CCameraTailServices(float width, float height) : width(width), height(height) {}
  void ProjectPosition(const Vector3& world, float* x, float* y, float* z) override {
    ++projections;
    Matrix4 m;
    // The matrix is fetched here for internal use, so the count is put back afterwards; transforms
    // then holds only the requests made from outside.
    const int asked = transforms;
    GetScreenTransform(&m);
    transforms = asked;
    // The matrix leaves w as the distance before the eye, and dividing by it gives pixels and
    // depth. Behind the eye w is negative and the depth exceeds 1: 10 units behind gives about
    // 2.002.
    const Vector4 p = Vector4Transform({world.x, world.y, world.z, 1.0f}, m);
    *x = p.x / p.w;
    *y = p.y / p.w;
    *z = p.z / p.w;
  }
  bool GetScreenTransform(Matrix4* transform) override {
    ++transforms;
    const Matrix4& view = CCameraManager::Instance().GetCurrentCamera()->GetViewMatrix();
    // The matrix is rebuilt only when the view's bytes change. Width and height are not part of
    // this check, so set them before the first call. Testing made first avoids comparing with a
    // view that was never stored.
    if (!made || std::memcmp(&view, &madeOf, sizeof(Matrix4)) != 0) {
      // 60 degrees of field upright, from 10 units to 10,000 units before the eye, then to the pixels.
      const float c = 1.0f / std::tan(30.0f * kDegreesToRadians), nearZ = 10.0f, farZ = 10000.0f;
      Matrix4 projection{};
      projection.m[0][0] = c * height / width;
      projection.m[1][1] = c;
      // With w = -z from the next element, a view z of -10 gives depth 0 and one of -10,000 gives
      // depth 1.
      projection.m[2][2] = farZ / (nearZ - farZ);
      projection.m[2][3] = -1.0f;
      projection.m[3][2] = nearZ * farZ / (nearZ - farZ);
      // Maps -1..1 to the window with y turned downwards: at 800 by 600, (-1, 1) lands on pixel
      // (0, 0) and (1, -1) on (800, 600). It can be applied before the division because its
      // offsets are scaled by w too.
      Matrix4 pixels = Matrix4Identity();
      pixels.m[0][0] = width / 2.0f;
      pixels.m[1][1] = -height / 2.0f;
      pixels.m[3][0] = width / 2.0f;
      pixels.m[3][1] = height / 2.0f;
      screen = Matrix4Multiply(Matrix4Multiply(view, projection), pixels);
      madeOf = view;
      made = true;
    }
    *transform = screen;
    return true;
  }
  uint64_t BeginProjections() override {
    const Matrix4& view = CCameraManager::Instance().GetCurrentCamera()->GetViewMatrix();
    // Compares the whole view, so turning the camera starts a new stamp just as moving it does.
    if (stamp == 0 || std::memcmp(&view, &stampedView, sizeof(Matrix4)) != 0) {
      stampedView = view;
      ++stamp;
    }
    return stamp;
  }
  void ProjectPositionXY(const Vector3& world, float* x, float* y) override {
    float z = 0.0f;
    // Goes through the full projection, so these calls raise the projections count too.
    ProjectPosition(world, x, y, &z);
  }
  float width, height;
  Matrix4 stampedView;
  int transforms = 0;  // the projection asked for as a matrix

 private:
  bool made = false;
  Matrix4 madeOf, screen;
};

// A ground item's placed object: only its position matters to the tails.
class CTailOwner : public CGraphicObjectInstance {
 public:
  CTailOwner(float x, float y) { SetPosition(x, y, 0.0f); }
  uint32_t GetType() const override { return TYPE_MODEL; }
  void GetBoundingSphere(Vector3& centre, float& radius) override {
    centre = GetPosition();
    radius = 1.0f;
  }
  void OnRender() override {}
  void OnBlendRender(int) override {}
  void OnRenderShadow(int) override {}
  void OnRenderToShadowMap(int, int, int) override {}
  void OnRenderPCBlocker(float, float) override {}
  void OnUpdateCollisionData(const std::vector<TCollisionDataRecord>*) override {}
  void OnUpdateHeightData(CAttributeInstance*) override {}
  bool OnGetObjectHeight(float, float, float*) override { return false; }
};

// The cast is unchecked: pass only lines made by these services. The same holds for pictures in
// the next function.
inline const CFixedLine* Line(const ITextTailLine* line) { return static_cast<const CFixedLine*>(line); }
inline const CFixedImage* Image(const std::unique_ptr<ITextTailImage>& image) {
  return static_cast<const CFixedImage*>(image.get());
}

}  // namespace character_test
