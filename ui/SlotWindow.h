#pragma once
// Slot windows: cells at fixed places inside a window that hold items (an icon, a count, a cool-down
// sweep, state overlays, cover and slot buttons, a requirement sign, activation effects), with the mouse
// turned into callbacks that carry the slot number and items carried between slots on the cursor. The
// grid variant lays equal cells out in columns and rows, with items covering several cells.
#include <deque>
#include <list>
#include <memory>
#include <vector>

#include "render/GraphicImage.h"
#include "render/GraphicImageInstance.h"
#include "ui/Button.h"
#include "ui/ImageBox.h"
#include "ui/TextLine.h"
#include "ui/Window.h"

namespace UI {

class CSlotWindow : public CWindow {
 public:
  enum : uint32_t {
    SLOT_STATE_LOCK = 1,
    SLOT_STATE_DISABLE = 4,
    SLOT_STATE_ALWAYS_RENDER_COVER = 8,
    SLOT_STATE_CANT_MOUSE_EVENT = 16,
    SLOT_STATE_UNUSABLE_ON_TOP_WND = 32,
  };
  enum : uint32_t { SLOT_STYLE_NONE = 0, SLOT_STYLE_PICK_UP = 1, SLOT_STYLE_SELECT = 2 };

  class CSlotButton : public CButton {
   public:
    CSlotButton(int32_t kind, uint32_t slotNumber, CSlotWindow* owner);
    void OnMouseOverIn() override;
    void OnMouseOverOut() override;
    bool OnMouseLeftButtonDown() override;
    bool OnMouseLeftButtonUp() override;

   protected:
    int32_t m_kind;
    uint32_t m_slotNumber;
    CSlotWindow* m_owner;
  };

  class CCoverButton : public CSlotButton {
   public:
    CCoverButton(uint32_t slotNumber, CSlotWindow* owner) : CSlotButton(1, slotNumber, owner) {}
    void SetLeftAsButton(bool on) { m_leftAsButton = on ? 1 : 0; }
    void SetRightAsButton(bool on) { m_rightAsButton = on ? 1 : 0; }
    // The slot window draws its cover buttons itself.
    void OnRender() override {}
    void RenderButton() { CButton::OnRender(); }
    bool OnMouseLeftButtonDown() override;
    bool OnMouseLeftButtonUp() override;
    bool OnMouseRightButtonDown() override;
    bool OnMouseRightButtonUp() override;

   private:
    int32_t m_leftAsButton = 1, m_rightAsButton = 1;
  };

  class CCoolTimeFinishEffect : public CAniImageBox {
   public:
    CCoolTimeFinishEffect(CSlotWindow* owner, uint32_t slotNumber);
    // One cycle played: the owner removes the effect at its next update.
    void OnEndFrame() override;

   private:
    CSlotWindow* m_owner;
    uint32_t m_slotNumber;
  };

  struct SSlotEntry {
    uint32_t state = 0;
    uint32_t slotNumber = 0;
    uint32_t centerSlotNumber = 0xFFFFFFFF;
    uint32_t itemIndex = 0;
    bool hasItem = false;
    float coolTime = 0.0f;
    // The widgets' clock in ms when the cool-down began; that clock wraps after 49.7 days, so the time
    // since is read by difference.
    uint32_t coolTimeStart = 0;
    bool activated = false;
    int32_t x = 0, y = 0, cellWidth = 0, cellHeight = 0;
    uint8_t placedWidth = 1, placedHeight = 1;
    CGraphicImageInstance* itemImage = nullptr;
    std::unique_ptr<CNumberLine> countLine;
    bool showBaseImage = true;
    CCoverButton* coverButton = nullptr;  // child windows, owned by the slot window
    CSlotButton* slotButton = nullptr;
    CImageBox* requirementSign = nullptr;
    std::unique_ptr<CCoolTimeFinishEffect> finishEffect;
    std::unique_ptr<CAniImageBox> slotEffects[3];
  };

  explicit CSlotWindow(PyObject* handler);
  ~CSlotWindow() override;
  static uint32_t Type();
  bool IsType(uint32_t id) const override { return id == Type() || CWindow::IsType(id); }

  // Building and filling slots.
  void AppendSlot(uint32_t slotNumber, int32_t x, int32_t y, int32_t cellWidth, int32_t cellHeight);
  void ClearSlot(uint32_t slotNumber);
  virtual void ClearAllSlot();
  bool HasSlot(uint32_t slotNumber) const { return FindSlot(slotNumber) != nullptr; }
  size_t GetSlotCount() const { return m_slots.size(); }
  void SetSlot(uint32_t slotNumber, uint32_t itemIndex, uint8_t placedWidth, uint8_t placedHeight,
               CGraphicImage* image, const float color[4]);
  void SetSlotCount(uint32_t slotNumber, uint32_t count);
  void SetSlotCountNew(uint32_t slotNumber, uint32_t grade, uint32_t count);
  void SetSlotCoolTime(uint32_t slotNumber, float length, float elapsed);
  bool GetSlotCoolTime(uint32_t slotNumber, float* length, float* elapsed) const;

  // State bits and flags of one slot.
  void SetSlotState(uint32_t slotNumber, uint32_t bit, bool on);
  void UnlockSlot(uint32_t slotNumber) { SetSlotState(slotNumber, SLOT_STATE_LOCK, false); }
  void ShowSlotBaseImage(uint32_t slotNumber, bool show);
  void ActivateSlot(uint32_t slotNumber);
  void DeactivateSlot(uint32_t slotNumber);
  bool IsActivatedSlot(uint32_t slotNumber) const;
  void ActivateEffect(uint32_t slotNumber, float r, float g, float b, float a);
  void DeactivateEffect(uint32_t slotNumber);

  // Window-wide settings.
  void SetSlotStyle(uint32_t style) { m_slotStyle = style; }
  uint32_t GetSlotStyle() const { return m_slotStyle; }
  void SetSlotType(uint32_t type) { m_slotType = type; }
  void SetUseMode(bool on) { m_useMode = on ? 1 : 0; }
  void SetUsableItem(bool on) { m_usableItem = on ? 1 : 0; }
  void SetSwapItem(bool on) { m_swapItem = on ? 1 : 0; }
  void SetSlotBaseImage(const char* fileName, float r, float g, float b, float a);
  bool HasBaseImage() const { return m_baseImage != nullptr; }

  // Signs and buttons over slots.
  void AppendRequirementSignImage(const char* fileName);
  void ShowRequirementSign(uint32_t slotNumber, bool show);
  void SetCoverButton(uint32_t slotNumber, const char* up, const char* over, const char* down, const char* disable,
                      bool leftIsButton, bool rightIsButton);
  void EnableCoverButton(uint32_t slotNumber, bool enable);
  bool IsEnabledCoverButton(uint32_t slotNumber) const;
  void AppendSlotButton(const char* up, const char* over, const char* down);
  void ShowSlotButton(uint32_t slotNumber);
  void HideAllSlotButton();
  void RefreshSlot();

  // Selection.
  void SelectSlot(uint32_t slotNumber);
  void ClearSelected() { m_selected.clear(); }
  size_t GetSelectedSlotCount() const { return m_selected.size(); }
  uint32_t GetSelectedSlotNumber(size_t index) const { return index < m_selected.size() ? m_selected[index] : 0xFFFFFFFF; }
  bool IsSelectedSlot(uint32_t slotNumber) const;

  SSlotEntry* FindSlot(uint32_t slotNumber);
  const SSlotEntry* FindSlot(uint32_t slotNumber) const;

  void OnRender() override;
  void OnUpdate() override;
  void OnMouseOverOut() override { OverOutStep(); }
  void OnMouseOver() override;
  bool OnMouseLeftButtonDown() override;
  bool OnMouseLeftButtonUp() override;
  bool OnMouseLeftButtonDoubleClick() override;
  bool OnMouseRightButtonDown() override;

  virtual void RenderPickHighlight();
  virtual void RenderSelectedSlots();
  virtual bool FindSlotUnderMouse(SSlotEntry** slot);
  virtual void OnRefreshSlots() {}

  // The over-in step for a slot number (false when it holds no item) and the over-out step.
  bool OverInStep(uint32_t slotNumber);
  void OverOutStep();
  void QueueFinishEffectRemoval(uint32_t slotNumber) { m_finishRemovals.push_back(slotNumber); }

 protected:
  void ResetSlot(SSlotEntry& slot);
  void SelectItemSlot(uint32_t slotNumber);
  void RaiseSlot(const char* name, uint32_t slotNumber);
  void RenderBar(const SSlotEntry& slot, int32_t width, int32_t height, uint32_t color) const;
  void CreateFinishEffect(SSlotEntry& slot);
  // Hands a child window or an effect to the manager's deferred deletion.
  static void QueueDeletion(CWindow* window);
  void ReleaseSlotOwnings(SSlotEntry& slot);

  uint32_t m_slotType = 0;
  uint32_t m_slotStyle = SLOT_STYLE_PICK_UP;
  std::vector<uint32_t> m_selected;
  std::list<SSlotEntry> m_slots;
  int32_t m_overInSlot = -1;
  uint32_t m_useMode = 0, m_usableItem = 0, m_swapItem = 0;
  CGraphicImageInstance* m_baseImage = nullptr;
  std::unique_ptr<CAniImageBox> m_activeEffects[3];
  std::deque<uint32_t> m_finishRemovals;
};

class CGridSlotWindow : public CSlotWindow {
 public:
  explicit CGridSlotWindow(PyObject* handler) : CSlotWindow(handler) {}
  static uint32_t Type();
  bool IsType(uint32_t id) const override { return id == Type() || CSlotWindow::IsType(id); }

  // A grid of more cells than this is refused (and logged), the window left as it was.
  static constexpr uint32_t kMaxCells = 65536;
  void ArrangeSlot(uint32_t startIndex, uint32_t columns, uint32_t rows, int32_t cellWidth, int32_t cellHeight,
                   int32_t gapX, int32_t gapY);
  // Removes the slots and, with them, the grid's cells: the grid is empty until it is arranged again.
  void ClearAllSlot() override;
  void OnRefreshSlots() override;
  bool FindSlotUnderMouse(SSlotEntry** slot) override;
  void RenderPickHighlight() override;

  // The cells an attached icon of the manager's size would cover with the mouse where it is.
  std::vector<SSlotEntry*> CoveredCells();
  bool CanPlace(uint32_t attachedSlot, uint32_t attachedItem, const std::vector<SSlotEntry*>& cells) const;
  SSlotEntry* Cell(uint32_t column, uint32_t row) const;

 private:
  uint32_t m_columns = 0, m_rows = 0;
  std::vector<SSlotEntry*> m_cells;
};

}  // namespace UI
