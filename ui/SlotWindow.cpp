/*
 * Keeps a list of numbered slots and draws them, tracks their cool-downs and turns mouse input
 * into named script events that carry the slot number. Script calls find a slot by number and
 * change its entry; OnRender reads the entries and also ends cool-downs, while OnUpdate removes
 * finished effects. The grid variant keeps a table of pointers into the same list and links the
 * cells under a large item to that item's slot through centerSlotNumber. Those links are rebuilt
 * in RefreshSlot, so it must follow a change of items before the mouse and highlight code can rely
 * on them.
 */
#include "ui/SlotWindow.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/ErrorLog.h"
#include "core/SafeNumbers.h"
#include "core/Utils.h"
#include "render/UIRenderer.h"
#include "ui/WindowManager.h"

namespace UI {

namespace {

namespace ui = quorvan::bgfx_ui;

// May be null, so callers test the result before using it.
CWindowManager* Manager() { return CWindowManager::InstancePtr(); }

// Seconds from `start` to `now` on the widgets' millisecond clock, negative for a start still to come.
float SecondsSince(uint32_t now, uint32_t start) { return float(int32_t(now - start)) / 1000.0f; }

// The time on that clock `seconds` before `now`; seconds from a script beyond what the difference can hold
// are cut to it.
uint32_t SecondsBefore(uint32_t now, float seconds) {
  // Milliseconds are worked out as a float first, since converting a float outside the int32_t
  // range to an integer is undefined.
  const float ms = seconds * 1000.0f;
  int32_t back = 0;
  // As a float this constant is rounded to 2147483648, so the test catches exactly the positive
  // values that do not fit. A value that is no number fails all three tests and leaves 0, which
  // means now.
  if (ms >= 2147483647.0f)
    back = INT32_MAX;
  else if (ms <= -2147483648.0f)
    back = INT32_MIN;
  else if (ms == ms)
    back = int32_t(ms);
  // Unsigned subtraction wraps, so this holds across the clock's overflow, and negative seconds
  // give a start still to come.
  return now - uint32_t(back);
}

void Bar(float x0, float y0, float x1, float y1, uint32_t color) { ui::RenderBar(x0, y0, x1, y1, color, color, 0, 0); }

// An animation of the numbered frames of a folder ("%02d.sub"), drawn in modulate mode.
std::unique_ptr<CAniImageBox> MakeEffect(CAniImageBox* box, const std::string& folder, int32_t frames,
                                         const float color[4]) {
  // Takes ownership at once, so the box is freed if loading a frame throws.
  std::unique_ptr<CAniImageBox> effect(box);
  // Frames count from zero: 13 frames are 00.sub to 12.sub.
  for (int32_t i = 0; i < frames; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%02d.sub", i);
    effect->AppendImage((folder + name).c_str(), color[0], color[1], color[2], color[3]);
  }
  effect->SetRenderingMode(1);
  return effect;
}

const float kWhite[4] = {1, 1, 1, 1};
// The closing slash is needed, because folder and frame names are simply joined.
const char* const kEffectFolder = "d:/drel work/ui/public/slotactiveeffect/";

}  // namespace

uint32_t CSlotWindow::Type() {
  static const uint32_t id = WindowTypeId("CSlotWindow");
  return id;
}

uint32_t CGridSlotWindow::Type() {
  static const uint32_t id = WindowTypeId("CGridSlotWindow");
  return id;
}

CSlotWindow::CSlotWindow(PyObject* handler) : CWindow(handler) {}

CSlotWindow::~CSlotWindow() {
  // The child windows go with the window: nothing else names them.
  for (SSlotEntry& slot : m_slots) {
    if (slot.itemImage) CGraphicImageInstance::Delete(slot.itemImage);
    slot.itemImage = nullptr;
    delete slot.coverButton;
    delete slot.slotButton;
    delete slot.requirementSign;
  }
  // The children were deleted above, so their pointers are dropped before the base destructor
  // runs.
  m_children.clear();
  m_slots.clear();
  if (m_baseImage) CGraphicImageInstance::Delete(m_baseImage);
}

// A linear search that returns the first match, or null for an unknown number. The script setters
// rely on that null to ignore numbers that do not exist.
CSlotWindow::SSlotEntry* CSlotWindow::FindSlot(uint32_t slotNumber) {
  for (SSlotEntry& slot : m_slots)
    if (slot.slotNumber == slotNumber) return &slot;
  return nullptr;
}

const CSlotWindow::SSlotEntry* CSlotWindow::FindSlot(uint32_t slotNumber) const {
  // Shares the search above; the cast is harmless because the search changes nothing.
  return const_cast<CSlotWindow*>(this)->FindSlot(slotNumber);
}

// Empties a slot but keeps its number, place and cell size. Its widgets are hidden rather than
// destroyed, so they can be shown again for the next item without being rebuilt.
void CSlotWindow::ResetSlot(SSlotEntry& slot) {
  slot.state = 0;
  slot.itemIndex = 0;
  slot.hasItem = false;
  slot.coolTime = 0.0f;
  slot.coolTimeStart = 0;
  slot.activated = false;
  // No slot number, until AppendSlot or the grid's refresh writes a real one.
  slot.centerSlotNumber = 0xFFFFFFFF;
  slot.placedWidth = slot.placedHeight = 1;
  slot.showBaseImage = true;
  if (slot.itemImage) CGraphicImageInstance::Delete(slot.itemImage);
  slot.itemImage = nullptr;
  for (CWindow* w : {static_cast<CWindow*>(slot.coverButton), static_cast<CWindow*>(slot.slotButton),
                     static_cast<CWindow*>(slot.requirementSign), static_cast<CWindow*>(slot.finishEffect.get())})
    if (w) w->Hide();
  for (auto& effect : slot.slotEffects)
    if (effect) effect->Hide();
}

void CSlotWindow::AppendSlot(uint32_t slotNumber, int32_t x, int32_t y, int32_t cellWidth, int32_t cellHeight) {
  SSlotEntry& slot = m_slots.emplace_back();
  slot.slotNumber = slotNumber;
  ResetSlot(slot);
  // Must come after ResetSlot, which has just wiped this field: a new slot is its own centre.
  slot.centerSlotNumber = slotNumber;
  slot.x = HoldScreenCoordinate(x), slot.y = HoldScreenCoordinate(y);
  slot.cellWidth = HoldScreenCoordinate(cellWidth), slot.cellHeight = HoldScreenCoordinate(cellHeight);
}

void CSlotWindow::ClearSlot(uint32_t slotNumber) {
  if (SSlotEntry* slot = FindSlot(slotNumber)) ResetSlot(*slot);
}

// Slots can be cleared from a script event that one of their own buttons raised, so the button
// must outlive the handler that is running. The manager's queue deletes it later; without a
// manager it is deleted at once.
void CSlotWindow::QueueDeletion(CWindow* window) {
  if (!window) return;
  if (CWindowManager* manager = Manager()) manager->QueueWindowDeletion(window);
  else delete window;
}

void CSlotWindow::ReleaseSlotOwnings(SSlotEntry& slot) {
  slot.countLine.reset();
  QueueDeletion(slot.coverButton);
  QueueDeletion(slot.slotButton);
  QueueDeletion(slot.requirementSign);
  slot.coverButton = nullptr, slot.slotButton = nullptr, slot.requirementSign = nullptr;
  // release() gives up the ownership, so the effect is not deleted a second time by its
  // unique_ptr. An empty pointer yields null, which QueueDeletion ignores.
  QueueDeletion(slot.finishEffect.release());
  for (auto& effect : slot.slotEffects) QueueDeletion(effect.release());
}

void CSlotWindow::ClearAllSlot() {
  for (SSlotEntry& slot : m_slots) {
    // Hides the widgets before they are handed over, as they may go on existing for a while in the
    // deletion queue.
    ResetSlot(slot);
    ReleaseSlotOwnings(slot);
  }
  m_slots.clear();
  for (auto& effect : m_activeEffects) effect.reset();
  if (m_baseImage) CGraphicImageInstance::Delete(m_baseImage);
  m_baseImage = nullptr;
  m_slotStyle = SLOT_STYLE_PICK_UP;
  m_slotType = 0;
  m_useMode = m_usableItem = m_swapItem = 0;
  // Forgets the hovered slot without raising OnOverOutItem; a caller that wants the script told
  // must run OverOutStep first, as ArrangeSlot does.
  m_overInSlot = -1;
}

void CSlotWindow::SetSlot(uint32_t slotNumber, uint32_t itemIndex, uint8_t placedWidth, uint8_t placedHeight,
                          CGraphicImage* image, const float color[4]) {
  SSlotEntry* slot = FindSlot(slotNumber);
  if (!slot) return;
  // The same item set again keeps its cool-down, effects and buttons, so a script may resend its
  // whole inventory without restarting them. The picture is replaced in place; colour and size are
  // not applied again.
  if (slot->hasItem && slot->itemIndex == itemIndex) {
    slot->state = 0;
    slot->hasItem = true;
    if (image && slot->itemImage) slot->itemImage->AttachImage(image);
    return;
  }
  ResetSlot(*slot);
  slot->state = 0;
  slot->hasItem = true;
  slot->itemIndex = itemIndex;
  // An item without a picture is allowed: the slot still counts as filled and still answers the
  // mouse.
  if (image) {
    slot->itemImage = CGraphicImageInstance::New();
    slot->itemImage->SetDiffuseColor(color[0], color[1], color[2], color[3]);
    slot->itemImage->AttachImage(image);
  }
  slot->placedWidth = placedWidth, slot->placedHeight = placedHeight;
  // ResetSlot has hidden the cover button, so it is shown again for the new item.
  if (slot->coverButton) slot->coverButton->Show();
}

void CSlotWindow::SetSlotCount(uint32_t slotNumber, uint32_t count) { SetSlotCountNew(slotNumber, 0, count); }

void CSlotWindow::SetSlotCountNew(uint32_t slotNumber, uint32_t grade, uint32_t count) {
  SSlotEntry* slot = FindSlot(slotNumber);
  if (!slot) return;
  // A count of 0 removes the number altogether, whatever the grade.
  if (count == 0) {
    slot->countLine.reset();
    return;
  }
  std::string text;
  // With a count of 5, grade 0 shows "5", grade 1 "m5" and grade 2 "g5"; grade 3 shows "p" without
  // the count. Any other grade leaves the number shown before.
  switch (grade) {
    case 0: text = std::to_string(count); break;
    case 1: text = "m" + std::to_string(count); break;
    case 2: text = "g" + std::to_string(count); break;
    case 3: text = "p"; break;
    default: return;
  }
  if (!slot->countLine) {
    // Created at the first count and reused afterwards. OnRender places, updates and draws it by
    // hand.
    slot->countLine = std::make_unique<CNumberLine>(this);
    slot->countLine->SetHorizontalAlign(2);
    slot->countLine->Show();
  }
  slot->countLine->SetNumber(text);
}

void CSlotWindow::SetSlotCoolTime(uint32_t slotNumber, float length, float elapsed) {
  if (SSlotEntry* slot = FindSlot(slotNumber)) {
    slot->coolTime = length;
    // Stores the moment of the start instead of a running counter: with length 10 and elapsed 4
    // the start lies 4000 ms back, so 6 seconds remain however often the window is drawn.
    slot->coolTimeStart = SecondsBefore(GetWidgetMSec(), elapsed);
  }
}

// An unknown slot gives zeros and false. The elapsed time has a meaning only while the length is
// not 0, because a finished cool-down has its start set to 0 too.
bool CSlotWindow::GetSlotCoolTime(uint32_t slotNumber, float* length, float* elapsed) const {
  const SSlotEntry* slot = FindSlot(slotNumber);
  *length = slot ? slot->coolTime : 0.0f;
  *elapsed = slot ? SecondsSince(GetWidgetMSec(), slot->coolTimeStart) : 0.0f;
  return slot != nullptr;
}

void CSlotWindow::SetSlotState(uint32_t slotNumber, uint32_t bit, bool on) {
  // Changes just the given bit: state 5 with bit 1 switched off becomes 4.
  if (SSlotEntry* slot = FindSlot(slotNumber)) slot->state = on ? slot->state | bit : slot->state & ~bit;
}

void CSlotWindow::ShowSlotBaseImage(uint32_t slotNumber, bool show) {
  if (SSlotEntry* slot = FindSlot(slotNumber)) slot->showBaseImage = show;
}

void CSlotWindow::ActivateSlot(uint32_t slotNumber) {
  SSlotEntry* slot = FindSlot(slotNumber);
  if (!slot) return;
  slot->activated = true;
  // One set of three effects serves every activated slot, so it is built at the first activation
  // and then reused. Index 0 is drawn over items one cell high, index 1 over two and index 2 over
  // three.
  if (m_activeEffects[0] && m_activeEffects[1] && m_activeEffects[2]) return;
  const char* folders[3] = {"", "slot2/", "slot3/"};
  for (int i = 0; i < 3; ++i) {
    m_activeEffects[i] = MakeEffect(new CAniImageBox(nullptr), std::string(kEffectFolder) + folders[i], 13, kWhite);
    m_activeEffects[i]->Show();
  }
}

void CSlotWindow::DeactivateSlot(uint32_t slotNumber) {
  if (SSlotEntry* slot = FindSlot(slotNumber)) slot->activated = false;
}

bool CSlotWindow::IsActivatedSlot(uint32_t slotNumber) const {
  const SSlotEntry* slot = FindSlot(slotNumber);
  return slot && slot->activated;
}

void CSlotWindow::ActivateEffect(uint32_t slotNumber, float r, float g, float b, float a) {
  SSlotEntry* slot = FindSlot(slotNumber);
  if (!slot) return;
  const float color[4] = {r, g, b, a};
  // Unlike the shared active effects, these belong to the slot, since the colour may differ from
  // slot to slot. A repeated call replaces them and starts them again. OnRender draws just the one
  // that fits the item's height.
  for (int i = 0; i < 3; ++i)
    slot->slotEffects[i] = MakeEffect(new CAniImageBox(nullptr),
                                      std::string(kEffectFolder) + "slot" + std::to_string(i + 1) + "/", 13, color);
}

void CSlotWindow::DeactivateEffect(uint32_t slotNumber) {
  if (SSlotEntry* slot = FindSlot(slotNumber))
    for (auto& effect : slot->slotEffects) effect.reset();
}

void CSlotWindow::SetSlotBaseImage(const char* fileName, float r, float g, float b, float a) {
  // The old image is given back first, as the pointer is about to be overwritten.
  if (m_baseImage) CGraphicImageInstance::Delete(m_baseImage);
  m_baseImage = CGraphicImageInstance::New();
  m_baseImage->AttachImage(fileName ? GetResourceAsImage(fileName) : nullptr);
  m_baseImage->SetDiffuseColor(r, g, b, a);
}

void CSlotWindow::AppendRequirementSignImage(const char* fileName) {
  // Reaches the slots that exist now; slots appended later have no sign until this is called
  // again.
  for (SSlotEntry& slot : m_slots) {
    if (!slot.requirementSign) {
      slot.requirementSign = new CImageBox(nullptr);
      AddChild(slot.requirementSign);
    }
    slot.requirementSign->LoadImage(fileName);
    // Loading does not show the sign; ShowRequirementSign does that slot by slot.
    slot.requirementSign->Hide();
  }
}

void CSlotWindow::ShowRequirementSign(uint32_t slotNumber, bool show) {
  SSlotEntry* slot = FindSlot(slotNumber);
  if (!slot || !slot->requirementSign) return;
  show ? slot->requirementSign->Show() : slot->requirementSign->Hide();
}

void CSlotWindow::SetCoverButton(uint32_t slotNumber, const char* up, const char* over, const char* down,
                                 const char* disable, bool leftIsButton, bool rightIsButton) {
  SSlotEntry* slot = FindSlot(slotNumber);
  if (!slot) return;
  if (!slot->coverButton) {
    // Built once per slot. Later calls change the pictures and flags of the same button, so its
    // place among the children stays.
    slot->coverButton = new CCoverButton(slotNumber, this);
    if (CWindowManager* manager = Manager()) manager->SetParent(slot->coverButton, this);
    else AddChild(slot->coverButton);
  }
  CCoverButton* button = slot->coverButton;
  button->SetLeftAsButton(leftIsButton);
  button->SetRightAsButton(rightIsButton);
  button->SetUpVisual(up);
  button->SetOverVisual(over);
  button->SetDownVisual(down);
  button->SetDisableVisual(disable);
  button->Enable();
  button->Show();
  // The cover has the size of the slot and would lie over the small slot button, so that one is
  // brought back to the top.
  if (slot->slotButton) SetTop(slot->slotButton);
}

void CSlotWindow::EnableCoverButton(uint32_t slotNumber, bool enable) {
  SSlotEntry* slot = FindSlot(slotNumber);
  if (!slot || !slot->coverButton) return;
  enable ? slot->coverButton->Enable() : slot->coverButton->Disable();
}

bool CSlotWindow::IsEnabledCoverButton(uint32_t slotNumber) const {
  const SSlotEntry* slot = FindSlot(slotNumber);
  return slot && slot->coverButton && slot->coverButton->IsEnabled();
}

void CSlotWindow::AppendSlotButton(const char* up, const char* over, const char* down) {
  for (SSlotEntry& slot : m_slots) {
    if (!slot.slotButton) {
      // The button is given the slot's number, which it reports to the owner and to the script.
      slot.slotButton = new CSlotButton(0, slot.slotNumber, this);
      slot.slotButton->AddFlag(FLAG_FLOAT);
      AddChild(slot.slotButton);
    }
    slot.slotButton->SetUpVisual(up);
    slot.slotButton->SetOverVisual(over);
    slot.slotButton->SetDownVisual(down);
    // OnRender sets the same offset at every draw, so the two places must be changed together.
    slot.slotButton->SetPosition(slot.x + 1, slot.y + 19);
    slot.slotButton->Hide();
  }
}

void CSlotWindow::ShowSlotButton(uint32_t slotNumber) {
  SSlotEntry* slot = FindSlot(slotNumber);
  if (slot && slot->slotButton) slot->slotButton->Show();
}

void CSlotWindow::HideAllSlotButton() {
  for (SSlotEntry& slot : m_slots)
    if (slot.slotButton) slot.slotButton->Hide();
}

// OnRefreshSlots goes first, because finding the slot under the mouse in a grid depends on the
// centre numbers it rebuilds.
void CSlotWindow::RefreshSlot() {
  OnRefreshSlots();
  if (!IsIn()) return;
  SSlotEntry* slot = nullptr;
  if (!FindSlotUnderMouse(&slot)) return;
  // Leaving and entering again makes the script rebuild what it shows for the slot. OverInStep
  // alone would stay silent, as the slot number has not changed.
  OverOutStep();
  // The script's handler for the out event may have destroyed this window.
  if (!IsDestroyed()) OverInStep(slot->slotNumber);
}

// Works as a switch: the first call selects and the second deselects. Deselecting comes before the
// item test, so a slot that has lost its item can still be deselected.
void CSlotWindow::SelectSlot(uint32_t slotNumber) {
  auto it = std::find(m_selected.begin(), m_selected.end(), slotNumber);
  if (it != m_selected.end()) {
    m_selected.erase(it);
    return;
  }
  const SSlotEntry* slot = FindSlot(slotNumber);
  if (slot && slot->hasItem) m_selected.push_back(slotNumber);
}

bool CSlotWindow::IsSelectedSlot(uint32_t slotNumber) const {
  return std::find(m_selected.begin(), m_selected.end(), slotNumber) != m_selected.end();
}

// ---- Drawing ----

void CSlotWindow::RenderBar(const SSlotEntry& slot, int32_t width, int32_t height, uint32_t color) const {
  // Slot places are relative to the window, while the renderer takes screen coordinates.
  const float x = float(m_left + slot.x), y = float(m_top + slot.y);
  Bar(x, y, x + float(width), y + float(height), color);
}

// Builds the flash shown when a cool-down ends. It plays once: the end of its last frame queues
// its removal, and OnUpdate carries that out.
void CSlotWindow::CreateFinishEffect(SSlotEntry& slot) {
  slot.finishEffect = std::make_unique<CCoolTimeFinishEffect>(this, slot.slotNumber);
  CCoolTimeFinishEffect& effect = *slot.finishEffect;
  // The upper bound is included, so this loads 11 frames, 00 to 10.
  for (int32_t i = 0; i <= 10; ++i) {
    char path[80];
    std::snprintf(path, sizeof path, "d:/drel work/ui/public/slotfinishcooltimeeffect/%02d.sub", i);
    effect.AppendImage(path, 1, 1, 1, 1);
  }
  effect.SetRenderingMode(1);
  effect.ResetFrame();
  effect.SetDelay(2);
  effect.Show();
}

void CSlotWindow::OnRender() {
  if (!IsShow()) return;
  // One image is moved and drawn for each slot. The backgrounds have a loop of their own so that
  // they lie beneath every item; in a joint loop a later slot's background would cover part of a
  // larger item.
  if (m_baseImage)
    for (const SSlotEntry& slot : m_slots)
      if (slot.showBaseImage) {
        m_baseImage->SetPosition(float(m_left + slot.x), float(m_top + slot.y));
        m_baseImage->Render();
      }
  if (m_slotStyle == SLOT_STYLE_PICK_UP) RenderPickHighlight();
  else if (m_slotStyle == SLOT_STYLE_SELECT) RenderSelectedSlots();
  // The child windows (slot buttons, signs) are drawn once, by the window tree after this: drawing them
  // here too would blend translucent images twice.
  const uint32_t now = GetWidgetMSec();
  for (SSlotEntry& slot : m_slots) {
    // Child windows are placed relative to this window, so the window's own position is not added.
    if (slot.slotButton) slot.slotButton->SetPosition(slot.x + 1, slot.y + 19);
    if (slot.requirementSign) slot.requirementSign->SetPosition(slot.x - 7, slot.y + 10);
    if (slot.itemImage) {
      slot.itemImage->SetPosition(float(m_left + slot.x), float(m_top + slot.y));
      slot.itemImage->Render();
    }
    // An empty slot shows at most its cover button; count, cool-down and effects below belong to
    // an item.
    if (!slot.hasItem) {
      if ((slot.state & SLOT_STATE_ALWAYS_RENDER_COVER) && slot.coverButton) {
        slot.coverButton->Show();
        slot.coverButton->SetPosition(slot.x, slot.y);
        slot.coverButton->RenderButton();
      }
      continue;
    }
    // The disable shade covers a single cell, while the next two shades cover the whole item: 1 by
    // 2 cells of 32 pixels give 32 by 64.
    const int32_t itemWidth = slot.placedWidth * slot.cellWidth, itemHeight = slot.placedHeight * slot.cellHeight;
    if (slot.state & SLOT_STATE_DISABLE) RenderBar(slot, slot.cellWidth, slot.cellHeight, 0x4DFF0000);
    if (slot.state & SLOT_STATE_CANT_MOUSE_EVENT) RenderBar(slot, itemWidth, itemHeight, 0x4DFF0000);
    if (slot.state & SLOT_STATE_UNUSABLE_ON_TOP_WND) RenderBar(slot, itemWidth, itemHeight, 0x4DFFFFFF);
    // A length of 0 means no cool-down, and skipping it also keeps the division below from
    // dividing by zero.
    if (slot.coolTime != 0.0f) {
      const float elapsed = SecondsSince(now, slot.coolTimeStart);
      // The box is given by its centre and half size, so it covers 32 by 32 pixels from the slot's
      // corner even for a larger item.
      ui::RenderCoolTimeBox(float(m_left + slot.x + 16), float(m_top + slot.y + 16), 16, elapsed / slot.coolTime);
      if (elapsed >= slot.coolTime) {
        // A cool-down that ended while the window was not drawn for more than a second flashes no more.
        if (elapsed - slot.coolTime < 1.0f) CreateFinishEffect(slot);
        // Clearing the length here makes the end happen once; otherwise each draw within the next
        // second would create a new flash.
        slot.coolTime = 0.0f;
        slot.coolTimeStart = 0;
      }
    }
    if (slot.coverButton) {
      slot.coverButton->SetPosition(slot.x, slot.y);
      slot.coverButton->RenderButton();
    }
    if (slot.countLine) {
      // Counted from the item's far corner at 32 pixels a cell: a 1 by 1 item puts the number at
      // (28, 22) from the slot, a 1 by 2 item at (28, 54).
      slot.countLine->SetPosition(slot.x - 4 + slot.placedWidth * 32, slot.y - 10 + slot.placedHeight * 32);
      slot.countLine->Update();
      slot.countLine->RenderTree();
    }
    if (slot.finishEffect) {
      slot.finishEffect->SetPosition(slot.x, slot.y);
      slot.finishEffect->Update();
      if (slot.finishEffect) slot.finishEffect->RenderTree();
    }
    // The height picks the effect by index, so heights outside 1..3 are skipped to stay within the
    // arrays.
    if (slot.placedHeight >= 1 && slot.placedHeight <= 3) {
      if (CAniImageBox* effect = slot.slotEffects[slot.placedHeight - 1].get()) {
        effect->Show();
        // These effects have no parent window, so they take screen positions, unlike the cover
        // button and the count.
        effect->SetPosition(m_left + slot.x, m_top + slot.y);
        effect->Update();
        effect->RenderTree();
      }
      if (slot.activated)
        if (CAniImageBox* active = m_activeEffects[slot.placedHeight - 1].get()) {
          // The same effect is drawn at several slots in one pass. It is not updated here but once
          // in OnUpdate; otherwise it would run faster with every activated slot.
          active->SetPosition(m_left + slot.x, m_top + slot.y);
          active->RenderTree();
        }
    }
  }
  const uint32_t locked = PackFloatColor({0, 0, 0, 0.5f});
  // A second pass, so that the lock shade lies on top of items that reach in from other slots.
  for (const SSlotEntry& slot : m_slots)
    if (slot.hasItem && (slot.state & SLOT_STATE_LOCK)) RenderBar(slot, slot.cellWidth, slot.cellHeight, locked);
}

// Lights the slot under the mouse while something is being dragged. Both borders count as inside,
// so a point shared by two neighbours goes to the one earlier in the list, and the return keeps a
// second one from lighting up.
void CSlotWindow::RenderPickHighlight() {
  CWindowManager* manager = Manager();
  if (!manager || !manager->IsAttaching()) return;
  int32_t mx = 0, my = 0;
  GetMouseLocalPosition(&mx, &my);
  for (const SSlotEntry& slot : m_slots)
    if (slot.x <= mx && mx <= slot.x + slot.cellWidth && slot.y <= my && my <= slot.y + slot.cellHeight) {
      RenderBar(slot, slot.cellWidth, slot.cellHeight, PackFloatColor({1, 1, 1, 0.5f}));
      return;
    }
}

void CSlotWindow::RenderSelectedSlots() {
  // The selection holds numbers, not pointers, so a slot that is gone is simply skipped.
  for (uint32_t number : m_selected)
    if (const SSlotEntry* slot = FindSlot(number)) RenderBar(*slot, slot->cellWidth, slot->cellHeight, 0x80FFFFFF);
}

void CSlotWindow::OnUpdate() {
  // Effects are destroyed here and not in their own end-of-frame callback, where the object would
  // still be running. The number is looked up again because the slots may have been rebuilt since
  // it was queued.
  while (!m_finishRemovals.empty()) {
    const uint32_t number = m_finishRemovals.front();
    m_finishRemovals.pop_front();
    if (SSlotEntry* slot = FindSlot(number)) {
      slot->finishEffect.reset();
      // The coloured slot effects end together with the flash.
      for (auto& effect : slot->slotEffects) effect.reset();
    }
  }
  for (auto& effect : m_activeEffects)
    if (effect) effect->Update();
}

// ---- Input ----

void CSlotWindow::RaiseSlot(const char* name, uint32_t slotNumber) {
  // The brackets in the format make a tuple of one element even for a single value.
  Raise(name, Py_BuildValue("(i)", int32_t(slotNumber)));
}

// Returns true when the slot holds an item, whether or not an event was raised. Going straight
// from item 3 to item 4 raises the in event for 4 without an out event for 3.
bool CSlotWindow::OverInStep(uint32_t slotNumber) {
  const SSlotEntry* slot = FindSlot(slotNumber);
  if (!slot || !slot->hasItem) return false;
  if (m_overInSlot == int32_t(slotNumber)) return true;
  // Recorded before the event, so a handler that leads back here for the same slot does not raise
  // it twice.
  m_overInSlot = int32_t(slotNumber);
  RaiseSlot("OnOverInItem", slotNumber);
  return true;
}

void CSlotWindow::OverOutStep() {
  if (m_overInSlot == -1) return;
  // Cleared first for the same reason: a nested call finds nothing left to report.
  m_overInSlot = -1;
  Raise("OnOverOutItem");
}

void CSlotWindow::SelectItemSlot(uint32_t slotNumber) {
  RaiseSlot("OnSelectItemSlot", slotNumber);
  // The script may have started a drag in answer to the click, and the hover display then has to
  // go.
  if (CWindowManager* manager = Manager(); manager && manager->IsAttaching()) OverOutStep();
}

// Finds the first slot in list order that contains the mouse, and leaves the output untouched when
// there is none.
bool CSlotWindow::FindSlotUnderMouse(SSlotEntry** out) {
  CWindowManager* manager = Manager();
  if (!manager) return false;
  int32_t mx = 0, my = 0;
  manager->GetMousePosition(&mx, &my);
  mx -= m_left, my -= m_top;
  for (SSlotEntry& slot : m_slots) {
    int32_t w = slot.cellWidth, h = slot.cellHeight;
    // A filled slot answers over the whole item at 32 pixels a cell: a 1 by 3 item in a cell 32
    // high is hit down to 96. An empty slot answers over its own cell.
    if (slot.hasItem) w = std::max(w, slot.placedWidth * 32), h = std::max(h, slot.placedHeight * 32);
    if (slot.x <= mx && mx <= slot.x + w && slot.y <= my && my <= slot.y + h) {
      *out = &slot;
      return true;
    }
  }
  return false;
}

void CSlotWindow::OnMouseOver() {
  CWindowManager* manager = Manager();
  SSlotEntry* slot = nullptr;
  // The mouse counts as over a slot only if this window is the one under it, the slot is found and
  // it holds an item; otherwise the hover ends.
  if (manager && manager->GetOverWindow() == this && FindSlotUnderMouse(&slot) && OverInStep(slot->slotNumber))
    return;
  if (!IsDestroyed()) OverOutStep();
}

bool CSlotWindow::OnMouseLeftButtonDown() {
  SSlotEntry* slot = nullptr;
  if (!FindSlotUnderMouse(&slot)) {
    // A click between the slots drops whatever is being dragged.
    if (CWindowManager* manager = Manager()) manager->DeattachObject();
    return true;
  }
  // The click is swallowed, so it does not travel on to another window.
  if (slot->state & SLOT_STATE_CANT_MOUSE_EVENT) return true;
  if (slot->hasItem && !(slot->state & SLOT_STATE_LOCK)) SelectItemSlot(slot->slotNumber);
  else RaiseSlot("OnSelectEmptySlot", slot->slotNumber);
  return true;
}

bool CSlotWindow::OnMouseLeftButtonUp() {
  CWindowManager* manager = Manager();
  // Handles the end of a drag: without something attached, a drag in progress and the mouse inside
  // this window, the release is left to others.
  if (!manager || !manager->IsAttaching() || !manager->IsDragging() || !IsIn()) return false;
  int32_t mx = 0, my = 0;
  manager->GetMousePosition(&mx, &my);
  CWindow* under = manager->FindWindowAt(mx, my);
  // The type test is what makes the static_cast below valid.
  if (!under || !under->IsType(Type())) return false;
  auto* target = static_cast<CSlotWindow*>(under);
  SSlotEntry* slot = nullptr;
  // Search and events go to the window under the mouse, so its script handlers receive the drop.
  // The search is virtual, so a grid target applies its own rules for large items.
  if (!target->FindSlotUnderMouse(&slot)) {
    manager->DeattachObject();
    return true;
  }
  if (slot->state & SLOT_STATE_CANT_MOUSE_EVENT) return true;
  if (slot->hasItem) target->SelectItemSlot(slot->slotNumber);
  else target->RaiseSlot("OnSelectEmptySlot", slot->slotNumber);
  return true;
}

bool CSlotWindow::OnMouseLeftButtonDoubleClick() {
  SSlotEntry* slot = nullptr;
  // A double click beside the slots or on a blocked one is consumed without an event.
  if (!FindSlotUnderMouse(&slot) || (slot->state & SLOT_STATE_CANT_MOUSE_EVENT)) return true;
  if (FindSlotUnderMouse(&slot) && slot->hasItem) RaiseSlot("OnUseSlot", slot->slotNumber);
  return true;
}

bool CSlotWindow::OnMouseRightButtonDown() {
  SSlotEntry* slot = nullptr;
  if (!FindSlotUnderMouse(&slot) || (slot->state & SLOT_STATE_CANT_MOUSE_EVENT)) return true;
  // The event name depends on whether the slot is filled; the number is passed either way.
  RaiseSlot(slot->hasItem ? "OnUnselectItemSlot" : "OnUnselectEmptySlot", slot->slotNumber);
  return true;
}

// ---- Buttons over slots ----

CSlotWindow::CSlotButton::CSlotButton(int32_t kind, uint32_t slotNumber, CSlotWindow* owner)
    : CButton(nullptr), m_kind(kind), m_slotNumber(slotNumber), m_owner(owner) {}

void CSlotWindow::CSlotButton::OnMouseOverIn() {
  if (m_enabled) SetCurrentVisual(&m_overVisual);
  // The button lies over its slot and takes the mouse for itself, so it reports entering and
  // leaving on the owner's behalf.
  m_owner->OverInStep(m_slotNumber);
}

void CSlotWindow::CSlotButton::OnMouseOverOut() {
  if (m_enabled) SetUp();
  m_owner->OverOutStep();
}

bool CSlotWindow::CSlotButton::OnMouseLeftButtonDown() {
  CWindowManager* manager = Manager();
  // A press during a drag is not taken as a button press, though it is still consumed.
  if (m_enabled && !(manager && manager->IsAttaching())) {
    m_pressed = 1;
    Down();
  }
  return true;
}

bool CSlotWindow::CSlotButton::OnMouseLeftButtonUp() {
  // Needs a press that began on this button; a release after a press elsewhere does nothing.
  if (m_enabled && m_pressed) {
    // The look is put right before the script runs, since its handler may clear the slots and with
    // them this button.
    SetOverOrUpByMouse();
    m_owner->RaiseSlot("OnPressedSlotButton", m_slotNumber);
  }
  return true;
}

bool CSlotWindow::CCoverButton::OnMouseLeftButtonDown() {
  // A disabled cover swallows the click, so the slot beneath cannot be used.
  if (!m_enabled) return true;
  // When the left side is not a button, the cover is transparent to it and the slot handles the
  // press directly.
  return m_leftAsButton ? CButton::OnMouseLeftButtonDown() : m_owner->OnMouseLeftButtonDown();
}

bool CSlotWindow::CCoverButton::OnMouseLeftButtonUp() {
  if (!m_enabled) return true;
  if (!m_leftAsButton) return m_owner->OnMouseLeftButtonUp();
  CButton::OnMouseLeftButtonUp();
  // When it is a button, the press has just changed its look, so the slot's click is carried out
  // now, at the release.
  return m_owner->OnMouseLeftButtonDown();
}

bool CSlotWindow::CCoverButton::OnMouseRightButtonDown() {
  // The right button borrows the left button's pressed look.
  if (m_enabled && m_rightAsButton) CButton::OnMouseLeftButtonDown();
  return true;
}

bool CSlotWindow::CCoverButton::OnMouseRightButtonUp() {
  if (!m_enabled) return true;
  // The slot's right click happens at the release, whether or not the right side acts as a button.
  m_owner->OnMouseRightButtonDown();
  if (m_rightAsButton) CButton::OnMouseLeftButtonUp();
  return true;
}

CSlotWindow::CCoolTimeFinishEffect::CCoolTimeFinishEffect(CSlotWindow* owner, uint32_t slotNumber)
    : CAniImageBox(nullptr), m_owner(owner), m_slotNumber(slotNumber) {
  SetParentField(owner);
}

void CSlotWindow::CCoolTimeFinishEffect::OnEndFrame() { m_owner->QueueFinishEffectRemoval(m_slotNumber); }

// ---- Grid ----

CSlotWindow::SSlotEntry* CGridSlotWindow::Cell(uint32_t column, uint32_t row) const {
  const size_t index = size_t(column) + size_t(row) * m_columns;
  // The column needs a test of its own: with 4 columns, column 5 of row 0 would give index 5, a
  // valid cell of the next row.
  return column < m_columns && index < m_cells.size() ? m_cells[index] : nullptr;
}

void CGridSlotWindow::ArrangeSlot(uint32_t startIndex, uint32_t columns, uint32_t rows, int32_t cellWidth,
                                  int32_t cellHeight, int32_t gapX, int32_t gapY) {
  // Multiplied in 64 bits, since 65536 by 65536 would wrap to 0 in 32 bits and pass the test. A
  // refused grid leaves the old one in place.
  if (uint64_t(columns) * rows > kMaxCells) {
    SysErrFormat("wndMgr.ArrangeSlot : a grid of %u x %u cells is more than %u", columns, rows, kMaxCells);
    return;
  }
  // Comes before the clearing, which forgets the hovered slot without telling the script.
  OverOutStep();
  ClearAllSlot();
  // Set after ClearAllSlot, which puts both counts back to 0.
  m_columns = columns, m_rows = rows;
  m_cells.assign(size_t(columns) * rows, nullptr);
  // The steps are summed wide and each place held to the interface's bound: the numbers are a script's.
  const int64_t stepX = int64_t(cellWidth) + gapX, stepY = int64_t(cellHeight) + gapY;
  for (uint32_t i = 0; i < columns; ++i)
    for (uint32_t j = 0; j < rows; ++j) {
      // Numbers run along the rows although the list is filled column by column: from 100 with 5
      // columns, column 2 of row 1 is 100 + 2 + 5 = 107.
      AppendSlot(startIndex + i + j * columns, HoldScreenCoordinate(stepX * i),
                 HoldScreenCoordinate(stepY * j), cellWidth, cellHeight);
      // The table keeps addresses of list entries, so the slot container must not move its
      // elements when more are appended.
      m_cells[i + j * size_t(columns)] = &m_slots.back();
    }
  SetSize(HoldScreenCoordinate(stepX * columns), HoldScreenCoordinate(stepY * rows));
}

void CGridSlotWindow::ClearAllSlot() {
  // The cells point into the slot list, which is gone.
  CSlotWindow::ClearAllSlot();
  m_cells.clear();
  m_columns = m_rows = 0;
}

void CGridSlotWindow::OnRefreshSlots() {
  // A full pass of its own: each cell becomes its own centre before items claim their neighbours,
  // so that links left by an item since moved or removed disappear.
  for (SSlotEntry* cell : m_cells)
    if (cell) cell->centerSlotNumber = cell->slotNumber;
  for (uint32_t i = 0; i < m_columns; ++i)
    for (uint32_t j = 0; j < m_rows; ++j) {
      SSlotEntry* cell = Cell(i, j);
      if (!cell) continue;
      if (!cell->hasItem) {
        cell->itemIndex = 0;
        continue;
      }
      for (uint32_t a = 0; a < cell->placedWidth; ++a)
        for (uint32_t b = 0; b < cell->placedHeight; ++b)
          if (SSlotEntry* covered = Cell(i + a, j + b)) {
            // In a grid 5 wide numbered from 0, an item 1 by 2 in slot 7 makes slot 12 point to 7.
            // Cells beyond the edge come back null from Cell and are skipped.
            covered->centerSlotNumber = cell->slotNumber;
            covered->itemIndex = cell->itemIndex;
          }
    }
}

// Lists the cells the dragged item would take if dropped at the mouse. The result is empty when
// the mouse is outside the window or in a gap between cells.
std::vector<CSlotWindow::SSlotEntry*> CGridSlotWindow::CoveredCells() {
  std::vector<SSlotEntry*> cells;
  CWindowManager* manager = Manager();
  if (!manager || m_columns == 0 || m_rows == 0) return cells;
  int32_t mx = 0, my = 0;
  GetMouseLocalPosition(&mx, &my);
  if (mx < 0 || mx >= m_width || my < 0 || my >= m_height) return cells;
  int32_t column = -1, row = -1;
  // The break leaves the inner loop only, so the outer condition ends the search once a column is
  // found.
  for (uint32_t i = 0; i < m_columns && column < 0; ++i)
    for (uint32_t j = 0; j < m_rows; ++j) {
      const SSlotEntry* c = Cell(i, j);
      if (c && c->x <= mx && mx <= c->x + c->cellWidth && c->y <= my && my <= c->y + c->cellHeight) {
        column = int32_t(i), row = int32_t(j);
        break;
      }
    }
  if (column < 0) return cells;
  int32_t width = 0, height = 0;
  manager->GetAttachingSize(&width, &height);
  const int32_t h = width / 2;
  // Width 1 gives h = 0 and just the column under the mouse; width 2 gives h = 1 and that column
  // with the next one.
  int32_t firstColumn = column - h + (h % 2), lastColumn = column + h;
  int32_t firstRow = 0, lastRow = 0;
  switch (height) {
    case 1: firstRow = lastRow = row; break;
    case 2: firstRow = row, lastRow = row + 1; break;
    // A height of 3 is centred on the mouse, one row above and one below, while a height of 2
    // reaches downwards.
    case 3: firstRow = row - 1, lastRow = row + 1; break;
    default: break;
  }
  // Ranges are shifted, keeping their length, to lie inside the grid.
  auto fit = [](int32_t& first, int32_t& last, int32_t count) {
    // With 5 columns, -1..1 becomes 0..2, and the next line turns 4..5 into 3..4.
    if (first < 0) last -= first, first = 0;
    if (last >= count - 1) first -= last - (count - 1), last = count - 1;
  };
  fit(firstColumn, lastColumn, int32_t(m_columns));
  fit(firstRow, lastRow, int32_t(m_rows));
  // A range longer than the grid still starts below 0 after the shift; the tests inside skip those
  // places before the cast to unsigned.
  for (int32_t i = firstColumn; i <= lastColumn; ++i)
    for (int32_t j = firstRow; j <= lastRow; ++j)
      if (i >= 0 && j >= 0)
        if (SSlotEntry* c = Cell(uint32_t(i), uint32_t(j))) cells.push_back(c);
  // In use mode a single cell stands for the item lying on it, so the other cells with the same
  // centre are added.
  if (m_useMode && cells.size() == 1) {
    const uint32_t center = cells[0]->centerSlotNumber;
    for (SSlotEntry* c : m_cells)
      if (c && c->centerSlotNumber == center && std::find(cells.begin(), cells.end(), c) == cells.end())
        cells.push_back(c);
  }
  return cells;
}

bool CGridSlotWindow::FindSlotUnderMouse(SSlotEntry** out) {
  CWindowManager* manager = Manager();
  // Without a drag the mouse points at one place and the plain search is enough.
  if (!manager || !manager->IsAttaching()) return CSlotWindow::FindSlotUnderMouse(out);
  const std::vector<SSlotEntry*> cells = CoveredCells();
  if (cells.empty()) return false;
  SSlotEntry* best = cells[0];
  for (size_t n = 1; n < cells.size(); ++n) {
    SSlotEntry* c = cells[n];
    if (c->slotNumber < best->slotNumber || (c->hasItem && !best->hasItem)) best = c;
  }
  // Goes from the chosen cell to the slot that owns the item on it. If that owner is the very slot
  // being dragged, the cell itself is returned, so an item can be moved by one cell and overlap
  // its old place.
  SSlotEntry* slot = FindSlot(best->centerSlotNumber);
  if (!slot) return false;
  *out = slot->slotNumber == uint32_t(manager->GetAttachedSlotNumber()) ? best : slot;
  return true;
}

// Each cell must be part of the dragged item's old place, be free, or hold the same item number;
// one cell that fails refuses the drop. An empty list passes.
bool CGridSlotWindow::CanPlace(uint32_t attachedSlot, uint32_t attachedItem,
                               const std::vector<SSlotEntry*>& cells) const {
  for (const SSlotEntry* c : cells) {
    const bool ownPlace = c->centerSlotNumber == attachedSlot;
    // Both tests are needed: a cell beneath a larger item may have no item number of its own, but
    // its centre then names another slot.
    const bool free = c->itemIndex == 0 && c->centerSlotNumber == c->slotNumber;
    if (!ownPlace && !free && c->itemIndex != attachedItem) return false;
  }
  return true;
}

void CGridSlotWindow::RenderPickHighlight() {
  CWindowManager* manager = Manager();
  if (!manager || !manager->IsAttaching()) return;
  const std::vector<SSlotEntry*> cells = CoveredCells();
  if (cells.empty()) return;
  // The highlight covers the target item as a whole, yellow when the dragged item can be used on
  // it and red when not. A target without an item falls through to the placing highlight.
  if (m_useMode) {
    const SSlotEntry* item = FindSlot(cells[0]->centerSlotNumber);
    if (item && item->hasItem) {
      RenderBar(*item, item->placedWidth * 32, item->placedHeight * 32,
                PackFloatColor({1, m_usableItem ? 1.0f : 0.0f, 0, 0.5f}));
      return;
    }
  }
  // Starts as an inside-out box, so the first cell sets the bounds and the others widen them.
  int32_t x0 = m_right, y0 = m_bottom, x1 = 0, y1 = 0;
  for (const SSlotEntry* c : cells) {
    x0 = std::min(x0, m_left + c->x), y0 = std::min(y0, m_top + c->y);
    x1 = std::max(x1, m_left + c->x + c->placedWidth * 32), y1 = std::max(y1, m_top + c->y + c->placedHeight * 32);
  }
  uint32_t color = 0x80FFFFFF;
  // In swap mode the occupied cells do not matter, so the highlight stays white.
  if (!m_swapItem && !CanPlace(uint32_t(manager->GetAttachedSlotNumber()), uint32_t(manager->GetAttachedItemIndex()), cells))
    color = PackFloatColor({1, 0, 0, 0.5f});
  Bar(float(x0), float(y0), float(x1), float(y1), color);
}

}  // namespace UI
