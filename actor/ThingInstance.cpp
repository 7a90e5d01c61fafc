/*
 * Runs one placed model made of several animated parts. Model files sit in slots, motion files in
 * a map by key, and both hold a counted reference that is given back on clearing. A part can be
 * bound with SetModelInstance only once its thing slot is filled and its controller reserved; a
 * motion set before that reaches no model. A frame picks detail levels, steps the clock and then
 * poses the parts. Posing raises m_poseUpdated, without which OnRender, OnBlendRender and the
 * shadow passes draw nothing. The bounding sphere, the height and picking look at part 0 alone.
 */
#include "actor/ThingInstance.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "actor/AttributeData.h"
#include "actor/ModelRenderer.h"
#include "core/ErrorLog.h"
#include "core/Timer.h"
#include "render/Camera.h"
#include "render/GraphicImage.h"

CDynamicPool<CGraphicThingInstance> CGraphicThingInstance::ms_pool;

namespace {

// Both helpers feed a %s in the error messages, where a null pointer must become printable text
// first.
const char* ThingName(const CGraphicThing* thing) { return thing ? thing->GetFileName() : "(null)"; }
const char* ImageName(const CGraphicImage* image) { return image ? image->GetFileName() : "(null)"; }

Vector3 Centre(const Vector3& low, const Vector3& high) {
  return {(low.x + high.x) * 0.5f, (low.y + high.y) * 0.5f, (low.z + high.z) * 0.5f};
}

}  // namespace

CGraphicThingInstance::CGraphicThingInstance() = default;

CGraphicThingInstance::~CGraphicThingInstance() {
  // Parts and references go with the object even when its owner did not clear it first.
  if (m_controllerCount != 0 || !m_motions.empty() || !m_modelThings.empty()) OnClear();
  // OnClear ends the controllers but keeps their block for reuse, so the raw memory is freed here,
  // with the same alignment it was allocated with in ReserveModelInstance.
  if (m_controllers) ::operator delete (m_controllers, std::align_val_t{alignof(CGrannyLODController)});
}

CGraphicThingInstance* CGraphicThingInstance::New() { return ms_pool.Acquire(); }

void CGraphicThingInstance::Delete(CGraphicThingInstance* instance) {
  if (!instance) return;
  // Cleared before it goes back, so the pool never holds an object returned here that has not been
  // cleared first.
  instance->Clear();
  ms_pool.Release(instance);
}

void CGraphicThingInstance::ClearPool() { ms_pool.DestroyAll(); }

// ---- Virtual operations ----

void CGraphicThingInstance::OnInitialize() {
  CGraphicObjectInstance::OnInitialize();
  m_averageSecondsElapsed = 0.03f;
  // Pooled objects are used again, so the pose flag of an earlier life must not let the new one
  // draw before it is posed.
  m_poseUpdated = false;
  m_previousLocalTime = m_localTime = m_motionDelay = m_secondsElapsed = 0.0f;
  // A radius of zero or less means "not worked out yet"; GetBoundingSphere then computes it at the
  // first request.
  m_boundingRadius = -1.0f;
  m_boundingCentre = {};
  ResetMotionTime();
}

void CGraphicThingInstance::OnClear() {
  m_bridgeCheckedThing = nullptr;
  // The controllers were built from the models of the things below, so they end before those
  // references are released.
  DestroyControllers();
  for (auto& [key, thing] : m_motions) thing->Release();
  m_motions.clear();
  for (auto& slot : m_modelThings) {
    for (CGraphicThing* thing : slot) thing->Release();
    // Only the contents of the slots go; the number of slots stays as ReserveModelThing set it.
    slot.clear();
  }
}

void CGraphicThingInstance::OnUpdate() {
  // The level is chosen first, so the clock step that follows already runs on the controllers with
  // this frame's choice.
  UpdateLODLevel();
  UpdateTime();
}

bool CGraphicThingInstance::OnDeform() {
  m_poseUpdated = true;
  for (size_t i = 0; i < m_controllerCount; ++i)
    if (m_controllers[i].IsModelInstance()) m_controllers[i].Deform(GetPartMatrix(i));
  return true;
}

void CGraphicThingInstance::OnUpdateCollisionData(const std::vector<TCollisionDataRecord>* records) {
  if (!records) return;
  // The records are placed with the world matrix as it stands at this call, so the transform has
  // to be up to date before.
  for (const TCollisionDataRecord& record : *records) AddCollisionInstance(record, m_worldMatrix);
}

void CGraphicThingInstance::OnUpdateHeightData(CAttributeInstance* heightData) { SetHeightInstance(heightData); }

bool CGraphicThingInstance::OnGetObjectHeight(float x, float y, float* height) {
  // Without height data the call ends at the first test and *height is left unwritten.
  return m_heightData && m_heightData->GetHeight(x, y, height);
}

bool CGraphicThingInstance::IntersectHeightSegment(const Vector3& start, const Vector3& direction, float* x,
                                                   float* y) const {
  return m_heightData && m_heightData->IntersectRay(start, direction, x, y);
}

const Matrix4& CGraphicThingInstance::GetPartMatrix(size_t slot) const {
  // The condition groups as (one thing slot or slot 5) ? scaled : plain. It counts thing slots,
  // not parts: with one thing slot every part is scaled, with three only part 5 is.
  return m_modelThings.size() == 1 || slot == 5 ? m_scaledWorldMatrix : m_worldMatrix;
}

// ---- Drawing ----

namespace {

// Bridges are drawn without back-face culling. Every other model passes through here too: the saved state
// is made only for a bridge.
class CBridgeCullingOff {
 public:
  explicit CBridgeCullingOff(bool active) {
    if (!active) return;
    IModelRenderer& renderer = GetModelRenderer();
    quorvan::bgfx_mesh::MeshState state = renderer.GetMeshState();
    // The state is a copy of the current one with just the two cull flags changed, so every other
    // setting carries over to the bridge.
    state.cullClockwise = state.cullCounterClockwise = false;
    // emplace both provides the room for the old state and marks it as present, which is what
    // tells the destructor that there is something to pop.
    renderer.PushMeshState(&m_saved.emplace(), state);
  }
  ~CBridgeCullingOff() {
    if (m_saved) GetModelRenderer().PopMeshState(*m_saved);
  }

 private:
  std::optional<quorvan::bgfx_mesh::MeshState> m_saved;
};

}  // namespace

void CGraphicThingInstance::OnRender() {
  if (!m_poseUpdated) return;
  // The guard has to be a named local: it lives to the end of the function, so the old state comes
  // back only after the last part is drawn.
  CBridgeCullingOff culling(IsBridgeModel());
  for (CGrannyLODController& controller : Controllers())
    if (controller.IsModelInstance()) controller.RenderWithOneTexture();
}

void CGraphicThingInstance::OnBlendRender(int) {
  if (!m_poseUpdated) return;
  CBridgeCullingOff culling(IsBridgeModel());
  for (CGrannyLODController& controller : Controllers())
    if (controller.IsModelInstance()) controller.BlendRenderWithOneTexture();
}

void CGraphicThingInstance::OnRenderShadow(int) {
  if (!m_poseUpdated) return;
  for (CGrannyLODController& controller : Controllers())
    if (controller.IsModelInstance()) controller.RenderToShadowMap();
}

// The three arguments play no part; this is the same pass as OnRenderShadow, including its wait
// for a first pose.
void CGraphicThingInstance::OnRenderToShadowMap(int, int, int) { OnRenderShadow(0); }

// Unlike OnRender, this neither asks m_poseUpdated nor changes culling for a bridge; it draws
// under whatever state is set.
void CGraphicThingInstance::OnRenderSecond() {
  for (CGrannyLODController& controller : Controllers())
    if (controller.IsModelInstance()) controller.RenderWithOneTexture();
}

void CGraphicThingInstance::OnRenderPCBlocker(float, float) { OnRenderSecond(); }

// ---- Model things ----

void CGraphicThingInstance::ReserveModelThing(int32_t count) {
  if (count < 0) return;
  // Forget the checked bridge thing at each change of the slots: a released thing's address may be
  // taken by a new one, and comparing pointers alone would then keep the old answer.
  m_bridgeCheckedThing = nullptr;
  // Shrinking gives back the references of the slots that fall away: going from 3 slots to 1
  // releases the things in slots 1 and 2. Growing adds empty slots.
  for (size_t i = static_cast<size_t>(count); i < m_modelThings.size(); ++i)
    for (CGraphicThing* thing : m_modelThings[i]) thing->Release();
  m_modelThings.resize(static_cast<size_t>(count));
}

void CGraphicThingInstance::RegisterModelThing(int32_t slot, CGraphicThing* thing) {
  if (!CheckModelThingIndex(slot)) {
    SysErrFormat("CGraphicThingInstance::RegisterModelThing(iModelThing=%d, pModelThing=%s)\n", slot,
                 ThingName(thing));
    return;
  }
  // The new reference is taken before the old ones are released, so registering the thing that is
  // already in the slot cannot drop its count to zero in between. A null thing just empties the
  // slot.
  if (thing) thing->AddReference();
  m_bridgeCheckedThing = nullptr;
  for (CGraphicThing* old : m_modelThings[slot]) old->Release();
  m_modelThings[slot].clear();
  if (thing) m_modelThings[slot].push_back(thing);
}

void CGraphicThingInstance::AppendModelThing(int32_t slot, CGraphicThing* thing) {
  if (!CheckModelThingIndex(slot) || !thing) return;
  thing->AddReference();
  m_bridgeCheckedThing = nullptr;
  // The order of appending matters: SetModelInstance adds the models to a controller in this
  // order, the registered main file first.
  m_modelThings[slot].push_back(thing);
}

CGraphicThing* CGraphicThingInstance::GetBaseThing() const {
  return m_modelThings.empty() || m_modelThings[0].empty() ? nullptr : m_modelThings[0][0];
}

bool CGraphicThingInstance::IsBridgeModel() const {
  // Asked at every draw: the name is searched only when the base thing is another than last time.
  const CGraphicThing* base = GetBaseThing();
  if (!base) return false;
  if (base != m_bridgeCheckedThing) {
    const std::string& name = base->GetFileNameString();
    // Only these two spellings count; a name with "BRIDGE" in capitals is not a bridge.
    m_isBridge = name.find("bridge") != std::string::npos || name.find("Bridge") != std::string::npos;
    m_bridgeCheckedThing = base;
  }
  return m_isBridge;
}

// ---- Parts ----

void CGraphicThingInstance::ReserveModelInstance(int32_t count) {
  // Every part is made anew, so models, attachments and motions set on the old controllers are
  // gone and have to be set again.
  DestroyControllers();
  const uint32_t wanted = count > 0 ? static_cast<uint32_t>(count) : 0;
  // The block only grows. With room for 4, asking for 2 reuses it, and asking for 6 then allocates
  // a new one. A negative count is taken as 0.
  if (wanted > m_controllerRoom) {
    constexpr std::align_val_t kAlignment{alignof(CGrannyLODController)};
    void* block = ::operator new(wanted * sizeof(CGrannyLODController), kAlignment);
    // The old block holds no live controllers by now, so freeing the raw memory is enough. The new
    // block is obtained first, so if that allocation throws the old one is still owned.
    if (m_controllers) ::operator delete(m_controllers, kAlignment);
    m_controllers = static_cast<CGrannyLODController*>(block);
    m_controllerRoom = wanted;
  }
  // The count rises only after each constructor is done, so it never covers a controller that was
  // not made.
  for (; m_controllerCount < wanted; ++m_controllerCount)
    new (m_controllers + m_controllerCount) CGrannyLODController();
  // Controller 0 writes to this member through its address. The slot is a fresh object after each
  // reserve, so it has to be told again each time.
  if (wanted != 0) m_controllers[0].SetDirectInstanceSlot(&m_directInstance);
}

void CGraphicThingInstance::DestroyControllers() {
  // In slot order; the end of each detaches it from its parent and from the parts attached to it.
  for (size_t i = 0; i < m_controllerCount; ++i) m_controllers[i].~CGrannyLODController();
  m_controllerCount = 0;
  // The instance it pointed at belonged to controller 0, which has just ended; left set, the clock
  // shortcut would follow a dead pointer.
  m_directInstance = nullptr;
}

CGrannyLODController* CGraphicThingInstance::GetLODController(int32_t slot) const {
  return CheckModelInstanceIndex(slot) ? &m_controllers[slot] : nullptr;
}

bool CGraphicThingInstance::SetModelInstance(int32_t dst, int32_t thingSlot, int32_t sourceModel,
                                             int32_t skeletonSlot) {
  // All indices are checked before the part is cleared, so a call refused for a bad index leaves
  // the part as it was.
  if (!CheckModelInstanceIndex(dst) || !CheckModelThingIndex(thingSlot)) {
    SysErrFormat("CGraphicThingInstance::SetModelInstance(iDstModelInstance=%d, pModelThing=%d, iSrcModel=%d)\n", dst,
                 thingSlot, sourceModel);
    return false;
  }
  CGrannyLODController* controller = &m_controllers[dst];
  CGrannyLODController* skeleton = nullptr;
  // -1 means no other part's skeleton is followed; any other value names the part whose controller
  // is passed on with every model.
  if (skeletonSlot != -1) {
    if (!CheckModelInstanceIndex(skeletonSlot)) {
      SysErrFormat("CGraphicThingInstance::SetModelInstanceByOtherSkeletonInstance(iSkelInstance=%d, "
                   "iDstModelInstance=%d, pModelThing=%d, iSrcModel=%d)\n",
                   skeletonSlot, dst, thingSlot, sourceModel);
      return false;
    }
    skeleton = &m_controllers[skeletonSlot];
  }
  // The old levels go first, since AddModel only adds. An empty thing slot therefore leaves the
  // part without a model, and the call still returns true.
  controller->Clear();
  for (CGraphicThing* thing : m_modelThings[thingSlot]) {
    if (!thing) return false;
    controller->AddModel(thing, sourceModel, skeleton);
  }
  return true;
}

void CGraphicThingInstance::AttachModelInstance(int32_t dst, const char* boneName, CGraphicThingInstance& other,
                                                int32_t src) {
  if (!CheckModelInstanceIndex(dst) || !other.CheckModelInstanceIndex(src)) {
    SysErrFormat("CGraphicThingInstance::AttachModelInstance(iDstModelInstance=%d, c_szBoneName=%s, "
                 "iSrcModelInstance=%d)",
                 dst, boneName ? boneName : "", src);
    return;
  }
  m_controllers[dst].AttachModelInstance(&other.m_controllers[src], boneName);
}

void CGraphicThingInstance::AttachModelInstance(int32_t dst, const char* boneName, int32_t src) {
  AttachModelInstance(dst, boneName, *this, src);
}

void CGraphicThingInstance::DetachModelInstance(int32_t dst, CGraphicThingInstance& other, int32_t src) {
  // Bad indices are ignored without a message, unlike in AttachModelInstance.
  if (!CheckModelInstanceIndex(dst) || !other.CheckModelInstanceIndex(src)) return;
  m_controllers[dst].DetachModelInstance(&other.m_controllers[src]);
}

// ---- Motions ----

void CGraphicThingInstance::RegisterMotionThing(uint32_t key, CGraphicThing* thing) {
  // The first thing under a key stays: a second registration changes nothing and takes no
  // reference.
  if (!thing || m_motions.count(key)) return;
  thing->AddReference();
  m_motions[key] = thing;
}

bool CGraphicThingInstance::GetMotionThingPointer(uint32_t key, CGraphicThing** thing) const {
  auto it = m_motions.find(key);
  if (it == m_motions.end()) return false;
  *thing = it->second;
  return true;
}

bool CGraphicThingInstance::SetMotion(uint32_t key, float blendTime, int32_t loopCount, float speed) {
  CGraphicThing* thing = nullptr;
  // Only motion 0 of the file is used, so a file without one is refused here. True means the
  // motion was found, even if no part has a model to play it.
  if (!GetMotionThingPointer(key, &thing) || !thing->CheckMotionIndex(0)) return false;
  const CGrannyMotion* motion = thing->GetMotionPointer(0);
  for (CGrannyLODController& controller : Controllers())
    if (controller.IsModelInstance()) controller.SetMotionPointer(motion, blendTime, loopCount, speed);
  return true;
}

bool CGraphicThingInstance::ChangeMotion(uint32_t key, int32_t loopCount, float speed) {
  CGraphicThing* thing = nullptr;
  if (!GetMotionThingPointer(key, &thing) || !thing->CheckMotionIndex(0)) return false;
  const CGrannyMotion* motion = thing->GetMotionPointer(0);
  // Same lookup as SetMotion, but the controllers are given no blend time.
  for (CGrannyLODController& controller : Controllers())
    if (controller.IsModelInstance()) controller.ChangeMotionPointer(motion, loopCount, speed);
  return true;
}

void CGraphicThingInstance::SetMotionAtEnd() {
  for (CGrannyLODController& controller : Controllers())
    if (controller.IsModelInstance()) controller.SetMotionAtEnd();
}

void CGraphicThingInstance::ResetMotionTime() {
  // Both times are set, so no step is left between the previous and the current time. The motion
  // delay and the average frame time keep their values.
  m_previousLocalTime = m_localTime = 0.0f;
  for (CGrannyLODController& controller : Controllers())
    if (controller.IsModelInstance()) controller.ResetLocalTime();
}

void CGraphicThingInstance::SetLocalTime(double seconds) {
  // The old time is kept as the previous one, so a jump shows up as the distance between the two.
  m_previousLocalTime = m_localTime;
  m_localTime = seconds;
  for (CGrannyLODController& controller : Controllers())
    if (controller.IsModelInstance()) controller.SetLocalTime(static_cast<float>(seconds));
}

void CGraphicThingInstance::UpdateTransform(Matrix4* matrix, float seconds, int32_t slot) {
  // m_directInstance stands for part 0 alone, so other slots always go through their controller.
  if (slot == 0 && m_directInstance) {
    m_directInstance->UpdateTransform(matrix, seconds);
    return;
  }
  CGrannyLODController* controller = GetLODController(slot);
  if (controller && controller->IsModelInstance()) controller->GetModelIntance()->UpdateTransform(matrix, seconds);
}

// ---- Per frame ----

void CGraphicThingInstance::UpdateLODLevel() {
  CCameraManager* cameras = CCameraManager::InstancePtr();
  CCamera* camera = cameras ? cameras->GetCurrentCamera() : nullptr;
  // Without a camera the parts keep their present levels, and OnUpdate still goes on to the clock.
  if (!camera) {
    SysErrFormat("CGraphicThingInstance::UpdateLODLevel - GetCurrentCamera() == NULL");
    return;
  }
  // One part of one level: there is no level to choose.
  if (m_controllerCount == 1 && m_directInstance) return;
  const Vector3& p = m_position;
  const Vector3& target = camera->GetTarget();
  const Vector3& eye = camera->GetEye();
  // The first distance is flat, from the camera's target and without z; the second is the full
  // distance from the eye. For a thing at the origin, a target at (300, 400, 50) gives 500 and an
  // eye at (300, 400, 1200) gives 1300.
  const float d2 = std::sqrt((target.x - p.x) * (target.x - p.x) + (target.y - p.y) * (target.y - p.y));
  const float d3 = std::sqrt(Vector3LengthSq(eye - p));
  for (CGrannyLODController& controller : Controllers())
    if (controller.IsModelInstance()) controller.UpdateLODLevel(d2, d3);
}

void CGraphicThingInstance::UpdateTime() {
  CTimer* timer = CTimer::InstancePtr();
  // Without a timer the step is zero and the clock stands still.
  UpdateTime(timer ? timer->GetClampedDeltaSec() : 0.0f);
}

void CGraphicThingInstance::UpdateTime(float dt) {
  float elapsed = 0.0f;
  // With a delay of 0.05 s and frames of 0.03 s, the first frame passes no time and leaves 0.02 s
  // of delay; the second uses up the rest and passes 0.01 s on to the motion.
  if (dt >= m_motionDelay) {
    elapsed = dt - m_motionDelay;
    m_motionDelay = 0.0f;
  } else {
    m_motionDelay -= dt;
  }
  m_secondsElapsed = elapsed;
  m_previousLocalTime = m_localTime;
  // The sum is kept in double because a float beyond 131072 s, about 36 hours, can only move in
  // steps of 1/64 s.
  m_localTime += elapsed;
  // Moves a quarter of the way to the new step: from 0.03, a step of 0.01 gives 0.025. Frames
  // swallowed by the delay count as 0 and pull it down too.
  m_averageSecondsElapsed += (elapsed - m_averageSecondsElapsed) * 0.25f;
  // This shortcut stands in for the controller's UpdateTime, so a change to that clock step has to
  // be made here as well, or one-part things would run differently from the others.
  if (m_controllerCount == 1 && m_directInstance) {
    // What the controller's clock step does for one level at the full rate.
    m_directInstance->UpdateClockAtRate(CGrannyLODController::kFullUpdateRate);
    m_directInstance->AdvanceTime(elapsed);
    return;
  }
  for (CGrannyLODController& controller : Controllers())
    if (controller.IsModelInstance()) controller.UpdateTime(elapsed);
}

// Does not ask whether the thing shows, so UpdateTraceSource gets a fresh pose for a hidden one
// too.
void CGraphicThingInstance::UpdatePoseOnly() {
  m_poseUpdated = true;
  for (size_t i = 0; i < m_controllerCount; ++i)
    if (m_controllers[i].IsModelInstance()) m_controllers[i].UpdatePoseOnly(GetPartMatrix(i));
}

void CGraphicThingInstance::UpdatePoseAndMatrices() {
  // A hidden thing is skipped before the flag is touched, so an earlier pose still counts as made.
  if (!IsShowing()) return;
  m_poseUpdated = true;
  for (size_t i = 0; i < m_controllerCount; ++i)
    if (m_controllers[i].IsModelInstance()) m_controllers[i].UpdatePose(GetPartMatrix(i));
}

// Leaves m_poseUpdated alone: skinning by itself does not make a thing drawable in OnRender, a
// pose pass has to have run.
void CGraphicThingInstance::SkinOnly() {
  if (!IsShowing()) return;
  for (CGrannyLODController& controller : Controllers())
    if (controller.IsModelInstance()) controller.Skin();
}

void CGraphicThingInstance::UpdateWorldPose() {
  m_poseUpdated = true;
  // All parts take the plain world matrix here, part 5 and single-slot things included;
  // GetPartMatrix is not asked.
  for (CGrannyLODController& controller : Controllers())
    if (controller.IsModelInstance()) controller.DeformAll(m_worldMatrix);
}

// ---- Materials ----

void CGraphicThingInstance::SetMaterialImagePointer(uint32_t part, const char* imageName, CGraphicImage* image) {
  // The part number is unsigned, so one comparison is enough: a -1 passed in arrives as 4294967295
  // and is out of range.
  if (part >= m_controllerCount) {
    SysErrFormat(
        "CGraphicThingInstance::SetMaterialImagePointer(ePart(%u)<uPartCount(%zu), c_szImageName=%s, "
        "pImage=%s) - ePart OUT OF RANGE",
        part, static_cast<size_t>(m_controllerCount), imageName ? imageName : "", ImageName(image));
    return;
  }
  m_controllers[part].SetMaterialImagePointer(imageName, image);
}

void CGraphicThingInstance::SetMaterialData(uint32_t part, const char* imageName, const SMaterialData& data) {
  if (part >= m_controllerCount) {
    SysErrFormat("CGraphicThingInstance::SetMaterialData(ePart(%u)<uPartCount(%zu)) - ePart OUT OF RANGE",
                 part, static_cast<size_t>(m_controllerCount));
    return;
  }
  m_controllers[part].SetMaterialData(imageName, data);
}

void CGraphicThingInstance::SetSpecularInfo(uint32_t part, const char* imageName, bool enable, float power) {
  if (part >= m_controllerCount) {
    SysErrFormat("CGraphicThingInstance::SetSpecularInfo(ePart(%u)<uPartCount(%zu)) - ePart OUT OF RANGE",
                 part, static_cast<size_t>(m_controllerCount));
    return;
  }
  m_controllers[part].SetSpecularInfo(imageName, enable, power);
}

// ---- Bounds, bones and picking ----

bool CGraphicThingInstance::GetModelBoundBox(int32_t slot, Vector3* minimum, Vector3* maximum) const {
  if (!CheckModelInstanceIndex(slot)) return false;
  *minimum = {100000.0f, 100000.0f, 100000.0f};
  *maximum = {-100000.0f, -100000.0f, -100000.0f};
  // The box was set inside out before this test, so a part without a model leaves minimum above
  // maximum. A bad slot returns earlier and writes nothing.
  if (!m_controllers[slot].IsModelInstance()) return false;
  m_controllers[slot].GetBoundBox(minimum, maximum);
  return true;
}

void CGraphicThingInstance::GetBoundBox(Vector3* minimum, Vector3* maximum) const {
  *minimum = {100000.0f, 100000.0f, 100000.0f};
  *maximum = {-100000.0f, -100000.0f, -100000.0f};
  // Each part's box widens the result: x from 0 to 10 and x from 5 to 20 give 0 to 20. If no part
  // has a model, the inside-out start box is what the caller gets.
  for (const CGrannyLODController& controller : Controllers()) {
    if (!controller.IsModelInstance()) continue;
    Vector3 low, high;
    controller.GetBoundBox(&low, &high);
    *minimum = {std::min(minimum->x, low.x), std::min(minimum->y, low.y), std::min(minimum->z, low.z)};
    *maximum = {std::max(maximum->x, high.x), std::max(maximum->y, high.y), std::max(maximum->z, high.z)};
  }
}

void CGraphicThingInstance::ComputeBoundingBox() {
  GetModelBoundBox(0, &m_boxMin, &m_boxMax);
  // ComputeBoundingSphere writes this same member, also from the middle of part 0's box.
  m_boundingCentre = Centre(m_boxMin, m_boxMax);
}

void CGraphicThingInstance::ComputeBoundingSphere() {
  Vector3 low, high;
  GetModelBoundBox(0, &low, &high);
  m_boundingCentre = Centre(low, high);
  // Half the box diagonal plus a margin of 50: a box of 300 by 400 by 1200 has a diagonal of 1300
  // and gives 700.
  m_boundingRadius = std::sqrt(Vector3LengthSq(high - low)) * 0.5f + 50.0f;
}

void CGraphicThingInstance::GetBoundingSphere(Vector3& centre, float& radius) {
  // Worked out once and then kept; after the model changes, ComputeBoundingSphere has to be called
  // for a new radius. Only the centre goes through the world matrix, the radius is returned as
  // stored.
  if (m_boundingRadius <= 0.0f) ComputeBoundingSphere();
  radius = m_boundingRadius;
  const Vector4 p = Vector4Transform({m_boundingCentre.x, m_boundingCentre.y, m_boundingCentre.z, 1.0f}, m_worldMatrix);
  // Guards the division below; an ordinary placement matrix gives w = 1 and changes nothing.
  const float w = p.w != 0.0f ? p.w : 1.0f;
  centre = {p.x / w, p.y / w, p.z / w};
}

void CGraphicThingInstance::UpdateBoundingBoxCorners() {
  Vector3 low, high;
  GetBoundBox(&low, &high);
  // All eight corners are needed, since turning the object can make any of them the outermost: a 2
  // by 1 box turned by 90 degrees about z becomes 1 by 2.
  const Vector3 corners[8] = {{low.x, low.y, low.z},  {low.x, high.y, low.z},  {high.x, low.y, low.z},
                              {high.x, high.y, low.z}, {low.x, low.y, high.z},  {low.x, high.y, high.z},
                              {high.x, low.y, high.z}, {high.x, high.y, high.z}};
  // Starts near the limits of a float, so the first corner replaces every value.
  Vector3 worldLow{3.4e38f, 3.4e38f, 3.4e38f}, worldHigh{-3.4e38f, -3.4e38f, -3.4e38f};
  for (const Vector3& c : corners) {
    const Vector3 p = Vector3TransformCoord(c, m_worldMatrix);
    worldLow = {std::min(worldLow.x, p.x), std::min(worldLow.y, p.y), std::min(worldLow.z, p.z)};
    worldHigh = {std::max(worldHigh.x, p.x), std::max(worldHigh.y, p.y), std::max(worldHigh.z, p.z)};
  }
  SetBoundingBox(worldLow, worldHigh);
}

// The box stays in the object's own space; the sphere's stored centre is never turned into world space here.
bool CGraphicThingInstance::GetBoundingAABB(Vector3* minimum, Vector3* maximum) {
  // Worked out at each call, so unlike the sphere it does not rest on a stored result.
  ComputeBoundingBox();
  *minimum = m_boxMin;
  *maximum = m_boxMax;
  return true;
}

float CGraphicThingInstance::GetHeight() const {
  if (m_controllerCount == 0 || !m_controllers[0].IsModelInstance()) return 0.0f;
  Vector3 low, high;
  m_controllers[0].GetBoundBox(&low, &high);
  // The z extent of part 0's box without the world matrix applied; a thing with no model in part 0
  // has height 0.
  return std::fabs(high.z - low.z);
}

bool CGraphicThingInstance::HasBlendMesh() const {
  for (const CGrannyLODController& controller : Controllers()) {
    const CGrannyModelInstance* instance = controller.GetModelIntance();
    if (instance && instance->GetModel() && instance->GetModel()->HasBlendMesh()) return true;
  }
  return false;
}

bool CGraphicThingInstance::GetBoneMatrix(int32_t slot, int32_t bone, Matrix4* matrix) const {
  const CGrannyLODController* controller = GetLODController(slot);
  if (!controller || !controller->IsModelInstance()) return false;
  const float* values = controller->GetModelIntance()->GetBoneMatrix(bone);
  if (!values) return false;
  // The caller gets its own copy of the values; on each of the false returns above, *matrix stays
  // untouched.
  std::memcpy(matrix->m, values, sizeof(matrix->m));
  return true;
}

bool CGraphicThingInstance::GetBoneTransform(int32_t slot, int32_t bone, const float** matrix) const {
  const CGrannyLODController* controller = GetLODController(slot);
  if (!controller || !controller->IsModelInstance()) return false;
  *matrix = controller->GetModelIntance()->GetCompositeBoneMatrix(bone);
  // Passes on the instance's pointer instead of a copy. True says only that the part has a model;
  // the bone number is not checked here.
  return true;
}

bool CGraphicThingInstance::GetBoneIndexByName(int32_t slot, const char* name, int32_t* index) const {
  const CGrannyLODController* controller = GetLODController(slot);
  if (!controller || !controller->IsModelInstance()) return false;
  return controller->GetModelIntance()->GetBoneIndexByName(name, index);
}

bool CGraphicThingInstance::IntersectRay() {
  // A ray can only hit what is showing and has been posed. GetPickBox keeps the same pose rule but
  // leaves out the showing test.
  if (!IsShowing() || !m_poseUpdated || m_controllerCount == 0) return false;
  return m_controllers[0].Intersect(m_worldMatrix);
}

bool CGraphicThingInstance::GetPickBox(Vector3* minimum, Vector3* maximum) const {
  if (!m_poseUpdated || m_controllerCount == 0) return false;
  const CGrannyModelInstance* instance = m_controllers[0].GetModelIntance();
  return instance && instance->ComputeBoundBox(minimum, maximum);
}
