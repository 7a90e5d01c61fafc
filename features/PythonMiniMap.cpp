/*
 * Draws the round mini-map and the atlas, and answers what lies under a point on either. Update
 * turns world positions into window pixels and fills the mark lists that Render later draws, while
 * GetInstanceInfoAt runs the same conversion backwards. For the atlas, LoadAtlas stores the map
 * and picture sizes first, since marks and way points get their atlas pixels from them at the
 * moment their position is set; UpdateAtlas places the guild areas before RenderAtlas and
 * GetAtlasInfoAt use them. Both views share the way points and one white mark picture that is
 * tinted before use.
 */
#include "features/PythonMiniMap.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "character/CharacterServices.h"
#include "character/InstanceBase.h"
#include "character/PythonCharacterManager.h"
#include "core/ErrorLog.h"
#include "core/GuildNameLookup.h"
#include "core/SafeNumbers.h"
#include "core/TextNumbers.h"
#include "core/Timer.h"
#include "render/Camera.h"
#include "render/GraphicBase.h"
#include "render/UIRenderer.h"
#include "resource/PackFiles.h"
#include "world/MapManager.h"
#include "world/MapOutdoor.h"
#include "world/Terrain.h"

namespace ui = quorvan::bgfx_ui;

namespace {

constexpr const char* kUIRoot = "D:/drel work/ui/";
constexpr const char* kAtlasPlayerMark = "d:/drel work/ui/minimap/playermark.sub";
constexpr const char* kGuildAreaImage = "d:/drel work/ui/minimap/GuildArea01.sub";

// Name colour indices of the marks.
constexpr uint32_t kMonsterColor = 0;
constexpr uint32_t kNPCColor = 1;
// Also a test value: Update lists a player whose name has this colour index as a party member.
constexpr uint32_t kPartyColor = 24;
constexpr uint32_t kWarpColor = 25;
constexpr uint32_t kWayPointColor = 26;

// Lives outside the class and is not reset by Destroy, so a signal id is not handed out again when
// the map is set up anew.
int32_t g_nextSignalID = CPythonMiniMap::kFirstSignalID;

uint32_t PackedNameColor(uint32_t index) {
  const Vector4 c = CInstanceBase::GetIndexedNameColor(index);
  return CGraphicBase::PackColorARGB(c.x, c.y, c.z, c.w);
}

uint32_t PackedInstanceColor(CInstanceBase& instance) {
  const Vector4 c = instance.GetNameColor();
  return CGraphicBase::PackColorARGB(c.x, c.y, c.z, c.w);
}

// Takes one byte of a packed ARGB colour as 0 to 1: shift 24 is alpha, 16 red, 8 green, 0 blue. A
// byte of 51 gives 0.2.
float Channel(uint32_t packed, int shift) { return float((packed >> shift) & 0xFF) / 255.0f; }

// The image of a path from the resource manager, or null.
CGraphicImage* Image(const std::string& path) { return GetResourceAsImage(path.c_str()); }

// The texture an image instance draws with, or null while it has none.
const ui::TextureSlot* TextureOf(CGraphicImageInstance& instance) {
  // Each stage can be absent: the image, its texture, or the texture's handle. The returned
  // pointer refers to a slot inside the texture, so it must not be kept beyond the image.
  if (instance.IsEmpty()) return nullptr;
  CGraphicImageTexture* texture = instance.GetTexturePointer();
  if (!texture) return nullptr;
  const ui::TextureSlot& slot = texture->GetUITexture();
  return ui::GetTextureHandle(slot) == bgfx::kInvalidHandle ? nullptr : &slot;
}

float Number(const std::string& text) { return ParseFiniteFloatOrZero(text); }

// The mark kind of a point-file word, -1 for none.
int KindOfWord(const std::string& word) {
  // The position in this array is the mark kind, so the order has to follow the TYPE_ values that
  // AddPointFileMarks compares with: "NPC" gives 3, "WARP" gives 5.
  static const char* const kWords[] = {"OPC", "OPCPVP", "OPCPVPSELF", "NPC", "MONSTER", "WARP", "WAYPOINT"};
  for (int i = 0; i < int(std::size(kWords)); ++i)
    if (word == kWords[i]) return i;
  return -1;
}

CInstanceBase* MainInstance() {
  CPythonCharacterManager* characters = CPythonCharacterManager::InstancePtr();
  return characters ? characters->GetMainInstancePtr() : nullptr;
}

}  // namespace

// Cuts towards zero, so -12.7 gives -12, and saturates at the ends of the range. Converting NaN or
// an out-of-range float directly is undefined behaviour in C++.
int32_t MiniMapTruncate(float value) {
  if (std::isnan(value)) return 0;
  // The literal rounds to 2147483648 as a float, so each value that passes this test fits the
  // integer.
  if (value >= 2147483647.0f) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return int32_t(value);
}

CPythonMiniMap::CPythonMiniMap(CMapManager* mapManager)
    : m_clock([] { return XJTimer_GetMSec(); }), m_mapManager(mapManager) {
  Initialize();
}

CPythonMiniMap::~CPythonMiniMap() {
  // A registration is withdrawn only where it still points to this object, so a mini-map that has
  // taken its place stays registered.
  if (GetMiniMapServices() == this) SetMiniMapServices(nullptr);
  if (GetMiniMapAtlasLoader() == this) SetMiniMapAtlasLoader(nullptr);
  if (GetPlayerMiniMap() == &m_playerGuildAreas) SetPlayerMiniMap(nullptr);
}

int32_t CPythonMiniMap::GetNextSignalID() { return g_nextSignalID; }

void CPythonMiniMap::Create() {
  const std::string root = kUIRoot;
  m_filterImage.AttachImage(Image(root + "minimap_image_filter.dds"));
  m_cameraImage.AttachImage(Image(root + "minimap_camera.dds"));
  m_playerMark.AttachImage(Image(root + "minimap/playermark.sub"));
  m_whiteMark.AttachImage(Image(root + "minimap/whitemark.sub"));
  char name[64];
  for (uint32_t i = 0; i < kMiniWayPointFrames; ++i) {
    // The files are numbered from 01 while the array starts at 0, so frame 0 loads
    // "mini_waypoint01.sub".
    std::snprintf(name, sizeof name, "minimap/mini_waypoint%02u.sub", unsigned(i + 1));
    m_miniWayPoints[i].AttachImage(Image(root + name));
    m_miniWayPoints[i].SetRenderingMode(1);
  }
  for (uint32_t i = 0; i < kWayPointFrames; ++i) {
    std::snprintf(name, sizeof name, "minimap/waypoint%02u.sub", unsigned(i + 1));
    m_wayPointFrames[i].AttachImage(Image(root + name));
    m_wayPointFrames[i].SetRenderingMode(1);
  }
  for (uint32_t i = 0; i < kTargetMarkFrames; ++i) {
    std::snprintf(name, sizeof name, "minimap/targetmark%02u.sub", unsigned(i + 1));
    m_targetMarks[i].AttachImage(Image(root + name));
    m_targetMarks[i].SetRenderingMode(1);
  }
  m_guildAreaImage.AttachImage(Image(kGuildAreaImage));
  // Has to follow the loading: centring the player mark and the camera picture needs their sizes,
  // and empty images are skipped.
  RefreshLayout();
}

void CPythonMiniMap::Destroy() {
  // Runs while the signal list is still filled, because the list supplies the ids of the way
  // points to remove.
  ClearAllSignalPoints();
  m_atlasWindow.reset();
  m_filterImage.Destroy();
  m_cameraImage.Destroy();
  m_playerMark.Destroy();
  m_whiteMark.Destroy();
  for (auto& frame : m_miniWayPoints) frame.Destroy();
  for (auto& frame : m_wayPointFrames) frame.Destroy();
  for (auto& frame : m_targetMarks) frame.Destroy();
  m_guildAreaImage.Destroy();
  m_atlasImage.Destroy();
  m_atlasPlayerMark.Destroy();
  m_wayPoints.clear();
  m_wayPointBound.Reset();
  // Comes after the images are released, so the layout step inside it finds them empty and skips
  // them.
  Initialize();
}

void CPythonMiniMap::Initialize() {
  m_windowX = m_windowY = 0.0f;
  // Set before SetMiniMapSize, whose RefreshLayout derives the radius from the scale: 2.0 gives 64
  // pixels, half of the 128-pixel window.
  m_scale = 2.0f;
  SetMiniMapSize(128.0f, 128.0f);
  m_centerX = m_width * 0.5f;
  m_centerY = m_height * 0.5f;
  m_atlasX = m_atlasY = 0.0f;
  m_baseX = m_baseY = 0;
  m_atlasMapWidth = m_atlasMapHeight = 0.0f;
  m_atlasImageWidth = m_atlasImageHeight = 0.0f;
  m_atlasLoaded = false;
  m_show = false;
  m_atlasShown = false;
  m_atlasWindow.reset();
}

// ---- Minimap ------------------------------------------------------------------------------------------

void CPythonMiniMap::SetMiniMapSize(float width, float height) {
  m_width = width;
  m_height = height;
  RefreshLayout();
}

void CPythonMiniMap::SetScale(float scale) {
  m_scale = std::clamp(scale, 0.5f, 4.0f);
  // std::clamp lets NaN through because each comparison with it is false, so that case is replaced
  // by the default scale.
  if (std::isnan(scale)) m_scale = 2.0f;
  RefreshLayout();
}

void CPythonMiniMap::ScaleUp() {
  // Doubling and halving walk through 0.5, 1, 2 and 4; at either end the scale stays put.
  m_scale = std::min(m_scale * 2.0f, 4.0f);
  RefreshLayout();
}

void CPythonMiniMap::ScaleDown() {
  m_scale = std::max(m_scale * 0.5f, 0.5f);
  RefreshLayout();
}

void CPythonMiniMap::RefreshLayout() {
  // The radius grows with the scale up to 64 pixels: 16 at scale 0.5, 32 at 1, and 64 from 2
  // upwards. It decides which marks are kept and where a pick is accepted.
  m_radius = std::min(m_scale * 32.0f, 64.0f);
  for (CGraphicExpandedImageInstance* image : {&m_playerMark, &m_cameraImage}) {
    if (image->IsEmpty()) continue;
    // Stored as absolute screen positions, so this has to run again when the window moves or its
    // size changes. A 16-pixel image in a 128-pixel window lands 56 pixels from the edge.
    image->SetPosition((m_width - float(image->GetWidth())) * 0.5f + m_windowX,
                       (m_height - float(image->GetHeight())) * 0.5f + m_windowY);
  }
}

void CPythonMiniMap::SetCenterPosition(float x, float y) {
  m_centerX = x;
  m_centerY = y;
}

bool CPythonMiniMap::HasMap() const { return m_mapManager && m_mapManager->HasMap(); }

// One pixel stands for 200 world units at scale 1, so 4000 units at scale 2 are 40 pixels. The
// offsets are written even when the answer is false; Update needs them for way points beyond the
// circle.
bool CPythonMiniMap::ToMiniMap(float px, float py, float* dx, float* dy) const {
  *dx = (px - m_centerX) * 0.005f * m_scale;
  *dy = (py - m_centerY) * 0.005f * m_scale;
  // The two box tests are cheap and spare most distant positions the square root; the last test
  // makes the area round.
  return std::fabs(*dx) < m_radius && std::fabs(*dy) < m_radius &&
         std::sqrt(*dx * *dx + *dy * *dy) < m_radius;
}

// Turns an offset from the centre into the top-left corner at which the white mark has to be drawn
// to be centred there.
void CPythonMiniMap::MarkPosition(float dx, float dy, float* x, float* y) const {
  *x = (m_width - float(m_whiteMark.GetWidth())) * 0.5f + dx + m_windowX;
  *y = (m_height - float(m_whiteMark.GetHeight())) * 0.5f + dy + m_windowY;
}

void CPythonMiniMap::Update(float x, float y) {
  if (!HasMap()) return;
  m_centerX = x;
  m_centerY = y;
  // Emptied before the look-up of the main character, so without one the map shows no old
  // character marks.
  for (auto& list : m_marks) list.clear();

  CPythonCharacterManager* characters = CPythonCharacterManager::InstancePtr();
  CInstanceBase* main = characters ? characters->GetMainInstancePtr() : nullptr;
  if (!main) return;

  float dx, dy;
  SMarkPosition mark;
  for (const auto& [vid, instance] : characters->GetLiveInstances()) {
    const Vector3 position = instance->GetPixelPosition();
    if (!ToMiniMap(position.x, position.y, &dx, &dy)) continue;
    MarkPosition(dx, dy, &mark.x, &mark.y);
    // The mark is reused for the whole loop, so the colour index is cleared before each instance.
    mark.nameColorIndex = 0;
    if (instance->IsPC()) {
      // The player's own character is left out because Render draws it with its own rotating
      // picture.
      if (instance->IsInvisible() || instance == main) continue;
      const uint32_t color = uint32_t(instance->GetNameColorIndex());
      if (color == kPartyColor) {
        m_marks[MARK_PARTY].push_back(mark);
      } else {
        mark.nameColorIndex = color;
        m_marks[MARK_PC].push_back(mark);
      }
    } else if (instance->IsNPC()) {
      m_marks[MARK_NPC].push_back(mark);
    } else if (instance->IsEnemy()) {
      m_marks[MARK_MONSTER].push_back(mark);
    } else if (instance->IsWarp()) {
      m_marks[MARK_WARP].push_back(mark);
    }
  }

  const uint32_t now = Now();
  for (auto& [id, marker] : m_movingMarkers) {
    // Unsigned subtraction survives the wrap of the millisecond counter: a start at 4294967000 and
    // a now of 200 give 496.
    const uint32_t elapsed = now - marker.startTime;
    const uint32_t span = marker.endTime - marker.startTime;
    // A zero span counts as arrived and avoids dividing by zero. Otherwise 250 of 1000 ms put the
    // marker a quarter of the way along, and the clamp holds it at the target afterwards.
    float t = span ? float(elapsed) / float(span) : 1.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    marker.currentX = marker.startX + (marker.targetX - marker.startX) * t;
    marker.currentY = marker.startY + (marker.targetY - marker.startY) * t;
    if (ToMiniMap(marker.currentX, marker.currentY, &dx, &dy)) {
      MarkPosition(dx, dy, &mark.x, &mark.y);
      mark.nameColorIndex = 0;
      // Moving markers join the party list and so share its colour and its pulse.
      m_marks[MARK_PARTY].push_back(mark);
    }
  }

  for (SWayPoint& wayPoint : m_wayPoints) {
    // Other way points, such as those of signals, appear on the atlas alone.
    if (wayPoint.type != TYPE_SERVER_WAYPOINT) continue;
    if (wayPoint.characterID != 0) {
      // While the followed character is present its position wins. Once it is gone the last
      // position stays, and MoveWayPoint may change it again.
      if (CInstanceBase* followed = characters->GetInstancePtr(wayPoint.characterID)) {
        const Vector3 position = followed->GetPixelPosition();
        SetWayPointPosition(wayPoint, MiniMapTruncate(position.x), MiniMapTruncate(position.y));
      }
    }
    // The answer is ignored on purpose: a target outside the circle still needs its offsets to be
    // pinned to the rim.
    ToMiniMap(wayPoint.x, wayPoint.y, &dx, &dy);
    const float d = std::sqrt(dx * dx + dy * dy);
    if (d < kServerWayPointRadius) {
      MarkPosition(dx, dy, &wayPoint.miniMapX, &wayPoint.miniMapY);
    } else {
      // Pinned to the rim in the way point's direction.
      const float cx = std::clamp(dx / d, -1.0f, 1.0f), cy = std::clamp(dy / d, -1.0f, 1.0f);
      // The cosine of the arc cosine gives the ratio back, so an offset of (300, 400) with length
      // 500 lands at 0.6 and 0.8 of the radius. The clamp above keeps a ratio that rounding pushed
      // past 1 from turning into NaN.
      wayPoint.miniMapX = kServerWayPointRadius * std::cos(std::acos(cx)) +
                          (m_width - float(m_whiteMark.GetWidth())) * 0.5f + m_windowX + 2.0f;
      wayPoint.miniMapY = kServerWayPointRadius * std::sin(std::asin(cy)) +
                          (m_height - float(m_whiteMark.GetHeight())) * 0.5f + m_windowY + 2.0f;
    }
  }
}

void CPythonMiniMap::RenderMarks(const std::vector<SMarkPosition>& marks, uint32_t colorIndex, bool ownColor,
                                 float pulse) {
  uint32_t packed = PackedNameColor(colorIndex);
  for (const SMarkPosition& mark : marks) {
    // With ownColor each mark brings its own index and the colour computed before the loop is not
    // used. The pulse dims the colour channels; alpha stays at 1.
    if (ownColor) packed = PackedNameColor(mark.nameColorIndex);
    m_whiteMark.SetDiffuseColor(Channel(packed, 16) * pulse, Channel(packed, 8) * pulse,
                                Channel(packed, 0) * pulse, 1.0f);
    m_whiteMark.SetPosition(mark.x, mark.y);
    m_whiteMark.Render();
  }
}

void CPythonMiniMap::Render(float x, float y) {
  if (!m_mapManager || !m_mapManager->IsMapLoaded() || !m_show) return;
  const ui::TextureSlot* mask = TextureOf(m_filterImage);
  // Without the circular mask nothing is drawn, marks included.
  if (!mask) return;

  // A moved window shifts the centred images at once; the marks keep the pixels of the last Update
  // until the next one.
  if (x != m_windowX || y != m_windowY) {
    m_windowX = x;
    m_windowY = y;
    RefreshLayout();
  }
  const ui::UIRect clip{MiniMapTruncate(x), MiniMapTruncate(y),
                        MiniMapTruncate(x + float(m_filterImage.GetWidth())),
                        MiniMapTruncate(y + float(m_filterImage.GetHeight()))};

  // The 3 x 3 terrain window, each cell's mini-map picture through the circular mask.
  CMapOutdoor* map = m_mapManager->GetCurrentMap();
  // The same 200 units per pixel as in ToMiniMap; the two must agree or the marks drift off the
  // terrain.
  const float s = m_scale / 200.0f;
  const float cell = s * kCellUnits;
  int16_t centerCellX = 0, centerCellY = 0;
  map->GetCenterCell(&centerCellX, &centerCellY);
  static const ui::TextureSlot kNoPicture;
  for (uint32_t i = 0; i < 9; ++i) {
    // The index runs row by row: 5 is column 2, row 1. Index 4 is the centre cell.
    const float column = float(i % 3), row = float(i / 3);
    // This is the cell's world edge minus the map centre, scaled to pixels and moved to the
    // window's middle. The -1 starts the window one cell before the centre cell.
    const float tx = column * cell + float(centerCellX - 1) * cell + m_width * 0.5f + x - s * m_centerX;
    const float ty = row * cell + float(centerCellY - 1) * cell + m_height * 0.5f + y - s * m_centerY;
    if (tx >= float(clip.right) || ty >= float(clip.bottom) || tx + cell <= float(clip.left) ||
        ty + cell <= float(clip.top))
      continue;
    CTerrain* terrain = nullptr;
    const ui::TextureSlot* picture = nullptr;
    // A cell that is not loaded, or has no picture yet, is still drawn, with the empty slot in
    // place of its picture.
    if (map->GetLoadedTerrain(i, &terrain) && terrain) picture = TextureOf(terrain->GetMiniMapImage());
    ui::RenderMaskedQuad(tx, ty, cell, cell, picture ? *picture : kNoPicture, *mask, clip);
  }

  const uint32_t now = Now();
  // Zoomed out below 2, monsters, players and party marks are left out; GetInstanceInfoAt skips
  // monsters and players by the same limit.
  if (m_scale >= 2.0f) {
    RenderMarks(m_marks[MARK_MONSTER], kMonsterColor, false, 1.0f);
    RenderMarks(m_marks[MARK_PC], 0, true, 1.0f);
    const float seconds = float(now) / 1000.0f;
    // The sine moves between -1 and 1, so the brightness swings between 0.6 and 1.0, about once a
    // second.
    RenderMarks(m_marks[MARK_PARTY], kPartyColor, false, (std::sin(6.0f * seconds) + 1.0f) / 5.0f + 0.6f);
  }
  RenderMarks(m_marks[MARK_NPC], kNPCColor, false, 1.0f);
  RenderMarks(m_marks[MARK_WARP], kWarpColor, false, 1.0f);

  if (CInstanceBase* main = MainInstance()) {
    // Mirrors the turning direction and adds half a turn: a rotation of 90 gives 450, which is 90
    // again, and 0 gives 540, which is 180.
    m_playerMark.SetRotation(NormalizeDegrees(540.0f - main->GetRotation()));
    m_playerMark.Render();
  }

  // Each frame stays for 80 ms, and all way points show the same one because the index comes from
  // the clock.
  CGraphicExpandedImageInstance& target = m_targetMarks[(now / 80) % kTargetMarkFrames];
  for (const SWayPoint& wayPoint : m_wayPoints) {
    if (wayPoint.type != TYPE_SERVER_WAYPOINT || wayPoint.miniMapX <= 0.0f || wayPoint.miniMapY <= 0.0f)
      continue;
    target.SetPosition(float(MiniMapTruncate(wayPoint.miniMapX) - target.GetWidth() / 2),
                       float(MiniMapTruncate(wayPoint.miniMapY) - target.GetHeight() / 2));
    target.Render();
  }

  CCameraManager* cameras = CCameraManager::InstancePtr();
  if (CCamera* camera = cameras ? cameras->GetCurrentCamera() : nullptr) {
    m_cameraImage.SetRotation(camera->GetRotation());
    m_cameraImage.Render();
  }
}

// Answers for a screen position in three steps: reject points outside the circle, turn the pixel
// into world units, then look for a character nearby. The info is written just when something is
// found.
bool CPythonMiniMap::GetInstanceInfoAt(float x, float y, SPickInfo* info) {
  const float ox = x - m_windowX - m_width * 0.5f, oy = y - m_windowY - m_height * 0.5f;
  if (std::sqrt(ox * ox + oy * oy) > m_radius) return false;
  // The inverse of ToMiniMap: 40 pixels at scale 2 are 4000 units from the centre.
  const float mx = ox / m_scale * 200.0f + m_centerX, my = oy / m_scale * 200.0f + m_centerY;

  CPythonCharacterManager* characters = CPythonCharacterManager::InstancePtr();
  if (!characters) return false;
  const auto answer = [info](CInstanceBase& instance, const Vector3& position) {
    info->name = instance.GetNameString();
    info->x = position.x;
    info->y = position.y;
    info->color = PackedInstanceColor(instance);
    return true;
  };
  if (CInstanceBase* main = characters->GetMainInstancePtr()) {
    const Vector3 p = main->GetPixelPosition();
    // Dividing by the scale keeps the reach the same on screen: 1200 units are 6 pixels at any
    // zoom, and the 600 used for others are 3. The own character is tested first and wins where
    // marks overlap.
    const float near = 1200.0f / m_scale;
    if (std::fabs(p.x - mx) < near && std::fabs(p.y - my) < near) return answer(*main, p);
  }
  if (m_scale < 1.0f) return false;
  const float near = 600.0f / m_scale;
  for (const auto& [vid, instance] : characters->GetLiveInstances()) {
    if (instance->IsInvisible()) continue;
    // Characters that Render hides at this zoom must not be picked either.
    if (m_scale < 2.0f && (instance->IsEnemy() || instance->IsPC())) continue;
    const Vector3 p = instance->GetPixelPosition();
    // The first match in the order of the list is taken, not the nearest.
    if (std::fabs(p.x - mx) < near && std::fabs(p.y - my) < near) return answer(*instance, p);
  }
  return false;
}

void CPythonMiniMap::AddMovingMarker(uint32_t id, float x, float y) {
  const uint32_t now = Now();
  // Start, target and current position are all the same, so the marker rests until it is
  // retargeted. An existing marker with this id is replaced.
  m_movingMarkers[id] = SMovingMarker{x, y, x, y, x, y, now, now + 1000};
}

void CPythonMiniMap::RetargetMovingMarker(uint32_t id, float x, float y) {
  auto it = m_movingMarkers.find(id);
  if (it == m_movingMarkers.end()) return;
  SMovingMarker& marker = it->second;
  const uint32_t now = Now();
  // The new leg starts where the last Update left the marker, so a new target in mid-course causes
  // no jump. The leg lasts one second again.
  marker.startX = marker.currentX;
  marker.startY = marker.currentY;
  marker.targetX = x;
  marker.targetY = y;
  marker.startTime = now;
  marker.endTime = now + 1000;
}

void CPythonMiniMap::RemoveMovingMarker(uint32_t id) { m_movingMarkers.erase(id); }

// ---- Atlas --------------------------------------------------------------------------------------------

bool CPythonMiniMap::LoadAtlas() {
  if (!HasMap()) return false;
  CMapOutdoor* map = m_mapManager->GetCurrentMap();
  const std::string& name = map->GetName();
  std::string path = name + "/atlas.sub";
  // The map's own folder goes first; the shared atlas folder is the fallback.
  if (!IsFileInPacksOrDisk(path.c_str())) path = "d:/drel work/ui/atlas/" + name + "/atlas.sub";

  // The old pictures go first, so a map whose atlas cannot be loaded ends with an empty image and
  // not with the previous map's.
  m_atlasImage.Destroy();
  m_atlasPlayerMark.Destroy();
  m_atlasImage.AttachImage(Image(path));
  // Follows the picture alone: the method still returns true without one, and the drawing and
  // picking calls check this flag.
  m_atlasLoaded = !m_atlasImage.IsEmpty();
  m_atlasPlayerMark.AttachImage(Image(kAtlasPlayerMark));

  int32_t baseX = 0, baseY = 0;
  map->GetBasePosition(&baseX, &baseY);
  m_baseX = uint32_t(baseX);
  m_baseY = uint32_t(baseY);
  m_atlasMapWidth = float(map->GetMapSizeX()) * kCellUnits;
  m_atlasMapHeight = float(map->GetMapSizeY()) * kCellUnits;
  m_atlasImageWidth = float(m_atlasImage.GetWidth());
  m_atlasImageHeight = float(m_atlasImage.GetHeight());

  // Needs the sizes stored above, because each mark gets its atlas pixel while it is being added.
  LoadAtlasMarkInfo();
  if (m_atlasShown) ShowAtlasWindow();
  return true;
}

std::string CPythonMiniMap::GetPointFilePath() const {
  if (!HasMap()) return {};
  const std::string folder = m_localeFolder ? m_localeFolder() : std::string();
  return folder + "/map/" + m_mapManager->GetCurrentMap()->GetName() + "_point.txt";
}

void CPythonMiniMap::LoadAtlasMarkInfo() {
  // The guild areas go too, so they have to be added again after each load. If the point file
  // cannot be read, the lists stay empty.
  m_npcAtlasMarks.clear();
  m_warpAtlasMarks.clear();
  m_guildAreas.clear();
  if (!HasMap()) return;
  const std::string path = GetPointFilePath();
  std::map<std::string, std::vector<std::string>> keys;
  if (!ReadKeyedTokenFile(path.c_str(), keys)) {
    LogFormat(" CPythonMiniMap::__LoadAtlasMarkInfo File Load %s ERROR\n", path.c_str());
    return;
  }
  AddPointFileMarks(keys);
}

void CPythonMiniMap::AddPointFileMarks(const std::map<std::string, std::vector<std::string>>& keys) {
  for (size_t i = 0; i < keys.size(); ++i) {
    // Entries are looked up by number because the map sorts its keys as text, with "10" before
    // "2". Numbers have to run from 0 without gaps: with just the keys 0 and 5 the loop ends at 1
    // and never reaches 5.
    auto it = keys.find(std::to_string(i));
    if (it == keys.end()) continue;
    const std::vector<std::string>& values = it->second;
    if (values.size() < 3) continue;
    if (values.size() == 3) {
      // A mark named after the monster table's name of a race: the point files list NPCs this way.
      std::string name;
      // The three values are x, y and the race number; text without leading digits reads as race
      // 0.
      const unsigned long race = std::strtoul(values[2].c_str(), nullptr, 10);
      ICharacterMonsterTable* table = ICharacterMonsterTable::Get();
      // The range test matters where unsigned long has 64 bits, as the cast would cut the number.
      // Whatever fails here, the mark is still added, without a name.
      if (table && race <= 0xFFFFFFFFul && !table->GetName(uint32_t(race), &name)) name.clear();
      AddAtlasMarkAt(TYPE_NPC, Number(values[0]), Number(values[1]), name);
      continue;
    }
    // Longer entries hold the kind word, x, y and the name, so at least four values are present
    // here. Other kinds are passed over.
    const int kind = KindOfWord(values[0]);
    if (kind == TYPE_NPC || kind == TYPE_WARP)
      AddAtlasMarkAt(uint8_t(kind), Number(values[1]), Number(values[2]), values[3]);
  }
}

void CPythonMiniMap::AddAtlasMarkAt(uint8_t type, float x, float y, const std::string& name) {
  SWayPoint mark;
  mark.type = type;
  // Within the world, as every place a mark can stand for is.
  mark.x = x = HoldWorldCoordinate(x);
  mark.y = y = HoldWorldCoordinate(y);
  mark.name = name;
  LocalToAtlasPixel(x, y, &mark.atlasX, &mark.atlasY);
  // Moves the stored pixel to the mark's top-left corner, so RenderAtlas can draw it without
  // further offset. The white mark has to be loaded by then for its size to count.
  mark.atlasX -= float(m_whiteMark.GetWidth()) * 0.5f;
  mark.atlasY -= float(m_whiteMark.GetHeight()) * 0.5f;
  (type == TYPE_NPC ? m_npcAtlasMarks : m_warpAtlasMarks).push_back(std::move(mark));
}

void CPythonMiniMap::AddAtlasMark(uint8_t kind, const std::string& name, int32_t x, int32_t y) {
  // Kinds other than 1 and 3 are ignored. A warp's name is cut at its first space, so "Desert 2"
  // becomes "Desert"; without a space the whole name is kept.
  if (kind == 1)
    AddAtlasMarkAt(TYPE_NPC, float(x), float(y), name);
  else if (kind == 3)
    AddAtlasMarkAt(TYPE_WARP, float(x), float(y), name.substr(0, name.find(' ')));
}

void CPythonMiniMap::ClearAtlasMarks() {
  m_npcAtlasMarks.clear();
  m_warpAtlasMarks.clear();
}

// Scales by the map's share: on a map 51200 units wide with a 256-pixel atlas, x 25600 is pixel
// 128.
void CPythonMiniMap::LocalToAtlasPixel(float x, float y, float* atlasX, float* atlasY) const {
  // Without a map size there is no atlas geometry: every position is the atlas's corner.
  *atlasX = m_atlasMapWidth > 0.0f ? x / m_atlasMapWidth * m_atlasImageWidth : 0.0f;
  *atlasY = m_atlasMapHeight > 0.0f ? y / m_atlasMapHeight * m_atlasImageHeight : 0.0f;
}

void CPythonMiniMap::SetWayPointPosition(SWayPoint& wayPoint, int32_t x, int32_t y) {
  wayPoint.x = float(x);
  wayPoint.y = float(y);
  // The pixel is the way point's middle, unlike that of atlas marks; RenderAtlas subtracts half of
  // the frame when it draws.
  LocalToAtlasPixel(wayPoint.x, wayPoint.y, &wayPoint.atlasX, &wayPoint.atlasY);
}

void CPythonMiniMap::AddWayPoint(uint8_t type, int32_t id, float x, float y, const std::string& name,
                                 uint32_t characterID) {
  // The first way point with an id is kept: adding the id again changes neither its name nor its
  // place.
  if (FindWayPoint(id) || !m_wayPointBound.Admits(m_wayPoints.size())) return;
  SWayPoint wayPoint;
  wayPoint.type = type;
  wayPoint.id = id;
  wayPoint.name = name;
  wayPoint.characterID = characterID;
  m_wayPoints.push_back(std::move(wayPoint));
  SetWayPointPosition(m_wayPoints.back(), MiniMapTruncate(HoldWorldCoordinate(x)),
                      MiniMapTruncate(HoldWorldCoordinate(y)));
}

void CPythonMiniMap::AddServerWayPoint(uint32_t id, const std::string& name) {
  AddServerWayPoint(id, name, 0);
}

void CPythonMiniMap::AddServerWayPoint(uint32_t id, const std::string& name, uint32_t characterID) {
  // Starts at the map's corner, where its atlas pixel is 0, so the atlas leaves it out until
  // MoveWayPoint or the followed character gives it a place.
  AddWayPoint(TYPE_SERVER_WAYPOINT, int32_t(id), 0.0f, 0.0f, name, characterID);
}

void CPythonMiniMap::RemoveWayPoint(uint32_t id) {
  auto it = std::find_if(m_wayPoints.begin(), m_wayPoints.end(),
                         [id](const SWayPoint& w) { return w.id == int32_t(id); });
  if (it != m_wayPoints.end()) m_wayPoints.erase(it);
}

void CPythonMiniMap::MoveWayPoint(uint32_t id, uint32_t x, uint32_t y) {
  SWayPoint* wayPoint = FindWayPoint(int32_t(id));
  if (!wayPoint) return;
  // While the followed character is present, Update takes the position from it, so a reported one
  // is dropped.
  if (wayPoint->characterID != 0) {
    CPythonCharacterManager* characters = CPythonCharacterManager::InstancePtr();
    if (characters && characters->GetInstancePtr(wayPoint->characterID)) return;
  }
  // Doubles hold each 32-bit value exactly, so the range test neither wraps nor rounds the
  // coordinates. It also ensures that the subtraction below cannot go under zero: base 409600 and
  // x 420000 give the local 10400.
  const double left = m_baseX, top = m_baseY;
  if (double(x) < left || double(x) > left + m_atlasMapWidth || double(y) < top ||
      double(y) > top + m_atlasMapHeight)
    return;
  SetWayPointPosition(*wayPoint, int32_t(x - m_baseX), int32_t(y - m_baseY));
}

// The pointer refers into the vector and is good until a way point is added or removed.
CPythonMiniMap::SWayPoint* CPythonMiniMap::FindWayPoint(int32_t id) {
  for (SWayPoint& wayPoint : m_wayPoints)
    if (wayPoint.id == id) return &wayPoint;
  return nullptr;
}

void CPythonMiniMap::AddSignalPoint(float x, float y) {
  const int32_t id = g_nextSignalID;
  x = HoldWorldCoordinate(x), y = HoldWorldCoordinate(y);
  // The signal and its way point share one id; that is how ClearAllSignalPoints finds the way
  // point again.
  m_signalPoints.push_back({x, y, id});
  AddWayPoint(TYPE_WAYPOINT, id, x, y, "", 0);
  ++g_nextSignalID;
}

void CPythonMiniMap::ClearAllSignalPoints() {
  for (const SSignalPoint& signal : m_signalPoints) RemoveWayPoint(uint32_t(signal.id));
  m_signalPoints.clear();
}

void CPythonMiniMap::AddGuildAreaRect(uint32_t guildID, int32_t x, int32_t y, int32_t width, int32_t height) {
  SGuildArea area;
  area.guildID = guildID;
  area.x = x;
  area.y = y;
  area.width = width;
  area.height = height;
  // The atlas corners are not computed here; UpdateAtlas has to run before the area can be drawn
  // or picked in its place.
  m_guildAreas.push_back(area);
}

void CPythonMiniMap::ClearGuildAreaList() { m_guildAreas.clear(); }

uint32_t CPythonMiniMap::GetGuildAreaID(uint32_t x, uint32_t y) const {
  for (const SGuildArea& area : m_guildAreas) {
    const uint32_t left = uint32_t(area.x), top = uint32_t(area.y);
    // Both edges count as inside: x 100 with width 50 covers 100 to 150. Where areas overlap, the
    // first one added answers.
    if (left <= x && x <= left + uint32_t(area.width) && top <= y && y <= top + uint32_t(area.height))
      return area.guildID;
  }
  return 0xFFFFFFFFu;
}

void CPythonMiniMap::UpdateAtlas() {
  if (!m_atlasLoaded) return;
  for (SGuildArea& area : m_guildAreas) {
    LocalToAtlasPixel(float(area.x), float(area.y), &area.left, &area.top);
    // The sums are made in float, so a large position plus a large size cannot overflow an
    // integer.
    LocalToAtlasPixel(float(area.x) + float(area.width), float(area.y) + float(area.height), &area.right,
                      &area.bottom);
  }
}

void CPythonMiniMap::RenderAtlas(float x, float y) {
  if (!m_atlasShown || !m_atlasLoaded) return;
  // Remembered because GetAtlasInfoAt subtracts this corner to turn a screen position into an
  // atlas position.
  m_atlasX = x;
  m_atlasY = y;
  m_atlasImage.SetPosition(x, y);
  m_atlasImage.Render();

  const auto renderMarks = [&](const std::vector<SWayPoint>& marks, uint32_t colorIndex) {
    const uint32_t packed = PackedNameColor(colorIndex);
    m_whiteMark.SetDiffuseColor(Channel(packed, 16), Channel(packed, 8), Channel(packed, 0),
                                Channel(packed, 24));
    for (const SWayPoint& mark : marks) {
      m_whiteMark.SetPosition(x + mark.atlasX, y + mark.atlasY);
      m_whiteMark.Render();
    }
  };
  renderMarks(m_npcAtlasMarks, kNPCColor);
  renderMarks(m_warpAtlasMarks, kWarpColor);
  // The white mark is shared, so the tint of the last list is taken off again.
  m_whiteMark.SetDiffuseColor(1.0f, 1.0f, 1.0f, 1.0f);

  const uint32_t now = Now();
  for (const SWayPoint& wayPoint : m_wayPoints) {
    // An atlas pixel of 0 or less stands for a way point that has no place yet.
    if (wayPoint.atlasX <= 0.0f || wayPoint.atlasY <= 0.0f) continue;
    CGraphicExpandedImageInstance& frame = wayPoint.type == TYPE_SERVER_WAYPOINT
                                               ? m_miniWayPoints[(now / 67) % kMiniWayPointFrames]
                                               : m_wayPointFrames[(now / 67) % kWayPointFrames];
    // Whole pixels first, as the frames are drawn; a position saturated at the end of the range stays
    // there rather than wrapping to the other end.
    const int64_t px = MiniMapTruncate(x + wayPoint.atlasX), py = MiniMapTruncate(y + wayPoint.atlasY);
    frame.SetPosition(float(px - frame.GetWidth() / 2), float(py - frame.GetHeight() / 2));
    frame.Render();
  }

  CInstanceBase* main = MainInstance();
  // Blinks: hidden for the first half of each second of the clock and shown for the second. The
  // size tests keep the divisions below from dividing by zero.
  if ((now / 500) % 2 == 1 && main && m_atlasMapWidth > 0.0f && m_atlasMapHeight > 0.0f) {
    const Vector3 p = main->GetPixelPosition();
    m_atlasPlayerMark.SetPosition(
        p.x / m_atlasMapWidth * m_atlasImageWidth + x - float(m_atlasPlayerMark.GetWidth()) * 0.5f,
        p.y / m_atlasMapHeight * m_atlasImageHeight + y - float(m_atlasPlayerMark.GetHeight()) * 0.5f);
    m_atlasPlayerMark.SetRotation(NormalizeDegrees(540.0f - main->GetRotation()));
    m_atlasPlayerMark.Render();
  }

  for (const SGuildArea& area : m_guildAreas) {
    // The picture keeps its own size and is centred on the area, whatever the area's extent.
    m_guildAreaImage.SetPosition((area.left + area.right - float(m_guildAreaImage.GetWidth())) * 0.5f + x,
                                 (area.top + area.bottom - float(m_guildAreaImage.GetHeight())) * 0.5f + y);
    m_guildAreaImage.Render();
  }
}

// Tests in a fixed order and takes the first match: own character, NPCs, warps, way points, guild
// areas.
bool CPythonMiniMap::GetAtlasInfoAt(float x, float y, SPickInfo* info, uint32_t* guildID) {
  if (!m_atlasLoaded || m_atlasImageWidth <= 0.0f || m_atlasImageHeight <= 0.0f) return false;
  // World units per atlas pixel: 51200 units on 256 pixels give 200, so the reach of 5 pixels
  // below is 1000 units.
  const float kx = m_atlasMapWidth / m_atlasImageWidth, ky = m_atlasMapHeight / m_atlasImageHeight;
  const float mx = (x - m_atlasX) * kx, my = (y - m_atlasY) * ky;

  if (CInstanceBase* main = MainInstance()) {
    const Vector3 p = main->GetPixelPosition();
    if (p.x - 5.0f * kx < mx && mx < p.x + 5.0f * kx && p.y - 5.0f * ky < my && my < p.y + 5.0f * ky) {
      info->name = main->GetNameString();
      info->x = p.x;
      info->y = p.y;
      info->color = PackedInstanceColor(*main);
      return true;
    }
  }

  const auto pick = [&](const std::vector<SWayPoint>& marks, uint32_t colorIndex, bool wayPoints) {
    // The reach is uneven, 2.5 pixels to the left of a mark and 5 to the right. Way points without
    // a place are not drawn and so cannot be picked.
    for (const SWayPoint& mark : marks) {
      if (wayPoints && (mark.atlasX <= 0.0f || mark.atlasY <= 0.0f)) continue;
      // The lower bound of y is measured with the x scale, as the atlas window has always picked.
      if (mark.x - 2.5f * kx < mx && mx < mark.x + 5.0f * kx && mark.y - 2.5f * kx < my &&
          my < mark.y + 5.0f * ky) {
        info->name = mark.name;
        info->x = mark.x;
        info->y = mark.y;
        info->color = PackedNameColor(colorIndex);
        return true;
      }
    }
    return false;
  };
  if (pick(m_npcAtlasMarks, kNPCColor, false) || pick(m_warpAtlasMarks, kWarpColor, false) ||
      pick(m_wayPoints, kWayPointColor, true))
    return true;

  const float ax = x - m_atlasX, ay = y - m_atlasY;
  for (const SGuildArea& area : m_guildAreas) {
    // Compared in atlas pixels, unlike the marks above, since the corners come from UpdateAtlas.
    if (area.left <= ax && ax <= area.right && area.top <= ay && ay <= area.bottom) {
      // guildID is written just when the name is known, so the caller has to give it a starting
      // value.
      if (LookupGuildName(area.guildID, info->name))
        *guildID = area.guildID;
      else
        info->name = "empty_guild_area";
      // Reports the middle of the area. The 64-bit sum cannot overflow, and the halving drops a
      // remainder: x 10 with width 5 gives 12.
      info->x = float(int64_t(area.width) / 2 + area.x);
      info->y = float(int64_t(area.height) / 2 + area.y);
      info->color = PackedNameColor(kPartyColor);
      return true;
    }
  }
  return false;
}

bool CPythonMiniMap::GetAtlasSize(float* width, float* height) const {
  *width = m_atlasImageWidth;
  *height = m_atlasImageHeight;
  // The sizes are written in any case; the answer tells whether a map is present, not whether its
  // atlas picture was loaded.
  return HasMap();
}

void CPythonMiniMap::ShowAtlasWindow() {
  // The window is optional, and without one the call does nothing.
  if (m_atlasWindow) m_atlasWindow->Call("Show", {});
}

void CPythonMiniMap::SetAtlasCenterPosition(int32_t x, int32_t y) {
  if (m_atlasWindow) m_atlasWindow->Call("SetCenterPositionAdjust", {x, y});
}
