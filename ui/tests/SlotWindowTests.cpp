// Slot windows driven from scripts: slots and their items, counts, cool-downs, state bits, selection,
// the mouse callbacks with carried items, cover buttons, and the grid's cells for multi-cell items.
#include <gtest/gtest.h>

#include "ui/SlotWindow.h"
#include "ui/tests/WidgetTestSupport.h"

namespace {

using ui_test::WidgetTest;

// A slot window at (100, 100), 128 x 48, in the UI layer with four 32 x 32 slots in its top row, 0..3.
const char* const kSlots = R"py(
ICON = uitest.image_handle("ui/a.png")

def slots(name="inv", make=wndMgr.RegisterSlotWindow):
    s = Recorder(name, make=make).place(100, 100, 128, 48)
    for n in range(4):
        wndMgr.AppendSlot(s.hwnd, n, n * 32, 0, 32, 32)
    return s

def slot_calls(name):
    return [e[1:] for e in take() if e[0] == name and ("Slot" in e[1] or "Item" in e[1])]
)py";

// The script leaves its windows alive when it ends, and the C++ part finds them by name to read
// fields that the script calls do not return. Slot 0 of "inv" takes the successful calls one after
// another, so its final state depends on their order: item, count, refused count, lock, then the
// same item again.
TEST_F(WidgetTest, SlotsAndTheirItems) {
  EXPECT_TRUE(Run(std::string(kSlots) + R"py(
def test_building_and_filling():
    s = slots()
    eq(wndMgr.GetSlotCount(s.hwnd), 4)
    eq((wndMgr.HasSlot(s.hwnd, 3), wndMgr.HasSlot(s.hwnd, 9)), (1, 0))
    eq(wndMgr.HasSlot(0, 3), None)
    wndMgr.SetSlot(s.hwnd, 0, 27, 1, 2, ICON)
    wndMgr.SetSlot(s.hwnd, 1, 28, 1, 1, ICON, (1.0, 1.0, 1.0))          # three colours: nothing
    wndMgr.SetSlot(s.hwnd, 2, 29, 1, 1, 12345)                          # no such image: nothing
    wndMgr.SetSlotCountNew(s.hwnd, 0, 3, 7)
    wndMgr.SetSlotCountNew(s.hwnd, 0, 4, 9)                             # unknown grade: keeps "p"
    wndMgr.LockSlot(s.hwnd, 0)
    wndMgr.SetSlot(s.hwnd, 0, 27, 2, 3, ICON)                           # same item: state cleared, size kept
    wndMgr.SetName(s.hwnd, "inv")
    w = slots("plain")
    wndMgr.ArrangeSlot(w.hwnd, 0, 2, 2, 32, 32, 0, 0)                   # not a grid: logged, nothing
    eq(wndMgr.GetSlotCount(w.hwnd), 4)
    eq(wndMgr.SetToggleSlot(w.hwnd, "anything", 1), None)

def test_lock_unlock_and_selection():
    s = slots("sel")
    wndMgr.SetSlot(s.hwnd, 1, 5, 1, 1, ICON)
    wndMgr.UnlockSlot(s.hwnd, 1)
    wndMgr.UnlockSlot(s.hwnd, 1)        # unlocking twice leaves the slot unlocked
    wndMgr.SelectSlot(s.hwnd, 0)        # empty: not selected
    wndMgr.SelectSlot(s.hwnd, 1)
    eq(wndMgr.GetSelectedSlotCount(s.hwnd), 1)
    eq((wndMgr.GetSelectedSlotNumber(s.hwnd, 0), wndMgr.GetSelectedSlotNumber(s.hwnd, 1)), (1, -1))
    wndMgr.ClearSlot(s.hwnd, 1)
    wndMgr.SelectSlot(s.hwnd, 1)        # a selected number is removed even after the slot was cleared
    eq(wndMgr.IsSelectedSlot(s.hwnd, 1), 0)
    wndMgr.SetSlotStyle(s.hwnd, wndMgr.SLOT_STYLE_SELECT)
    wndMgr.SetSlotBaseImage(s.hwnd, "ui/a.png", 1.0, 1.0, 1.0, 1.0)
    wndMgr.ActivateSlot(s.hwnd, 2)
    eq(wndMgr.IsActivatedSlot(s.hwnd, 2), 1)
    wndMgr.SetName(s.hwnd, "sel")
)py"));
  // The cast checks the kind of window as well as its presence: a window of another type under
  // that name gives null too, and the ASSERT stops before it is used.
  auto* inv = dynamic_cast<UI::CSlotWindow*>(Find("inv"));
  ASSERT_NE(inv, nullptr);
  const UI::CSlotWindow::SSlotEntry* slot = inv->FindSlot(0);
  // The last SetSlot names item 27, which the slot already holds, so it wipes the lock bit set
  // just before.
  EXPECT_EQ(slot->state, 0u);
  // Two cells come from the first SetSlot (1 x 2). The repeated call passes 2 x 3, but for an item
  // already in place the new size is not taken over.
  EXPECT_EQ(slot->placedHeight, 2);
  ASSERT_TRUE(slot->countLine);
  // Grade 7 put this text there. The later call with grade 9 must leave the line as it was,
  // neither emptying it nor removing it.
  EXPECT_EQ(slot->countLine->GetNumber(), "p");
  // Both refused calls, the one with three colours and the one with an unknown image, leave their
  // slot empty rather than holding an item without a picture.
  EXPECT_FALSE(inv->FindSlot(1)->hasItem);
  EXPECT_FALSE(inv->FindSlot(2)->hasItem);
  auto* sel = dynamic_cast<UI::CSlotWindow*>(Find("sel"));
  ASSERT_NE(sel, nullptr);
  // Masked with the lock bit, since other state bits the slot may carry are of no concern here.
  EXPECT_EQ(sel->FindSlot(1)->state & UI::CSlotWindow::SLOT_STATE_LOCK, 0u);
  // Read before ClearAllSlot below, so that the later false shows that the clearing removed the
  // image and not that it was never set.
  EXPECT_TRUE(sel->HasBaseImage());
  sel->ClearAllSlot();  // back to the pick-up style, without base image; the selection stays
  EXPECT_EQ(sel->GetSlotStyle(), 1u);
  EXPECT_FALSE(sel->HasBaseImage());
  // The slots themselves are gone, not just their items. A script has to append them again before
  // it can fill the window.
  EXPECT_EQ(sel->GetSlotCount(), 0u);
  // Runs a frame on the emptied window, which has to get by without the slots that the script
  // activated and selected.
  m_manager->ProcessFrame();
}

// SetSlotCoolTime takes the length and the time already elapsed, both in seconds, and the start is
// reckoned back from the clock. At 10 s, slot 0 began at 7.5 and ended at 9.5, slot 1 began at 6
// and ended at 8, and slot 2 began at 9 and runs until 14.
TEST_F(WidgetTest, SlotCoolDownsFlashOnlyWhenJustEnded) {
  // The render call is what notices that a cool-down has ended, so the values for slot 0 are read
  // after it. With its start reset to 0, the elapsed time reads as the whole clock, which is why
  // 10.0 comes back beside the length 0.0.
  EXPECT_TRUE(Run(std::string(kSlots) + R"py(
def test_cool_downs():
    s = slots("cool")
    for n in range(3):
        wndMgr.SetSlot(s.hwnd, n, n + 1, 1, 1, ICON)
    uitest.msec(10000)
    wndMgr.SetSlotCoolTime(s.hwnd, 0, 2.0, 2.5)      # ended half a second ago: flashes
    wndMgr.SetSlotCoolTime(s.hwnd, 1, 2.0, 4.0)      # ended two seconds ago: no flash
    wndMgr.SetSlotCoolTime(s.hwnd, 2, 5.0, 1.0)      # running
    eq(wndMgr.GetSlotCoolTime(s.hwnd, 2), (5.0, 1.0))
    uitest.render()
    eq(wndMgr.GetSlotCoolTime(s.hwnd, 0), (0.0, 10.0))  # ended: length 0, the start reset to 0
    eq(wndMgr.GetSlotCoolTime(s.hwnd, 2)[0], 5.0)
    eq(wndMgr.GetSlotCoolTime(s.hwnd, 9), (0.0, 0.0))
)py"));
  auto* cool = dynamic_cast<UI::CSlotWindow*>(Find("cool"));
  ASSERT_NE(cool, nullptr);
  // Half a second past the end still counts as just ended, while the two seconds of slot 1 do not.
  // This keeps a window that is filled late from flashing for cool-downs long over.
  EXPECT_TRUE(cool->FindSlot(0)->finishEffect);
  EXPECT_FALSE(cool->FindSlot(1)->finishEffect);
  // Slot 2 has four of its five seconds left, so the render must leave it alone.
  EXPECT_FALSE(cool->FindSlot(2)->finishEffect);
}

// The widgets' clock goes round after 49.7 days: a cool-down begun before that runs on across it, ends on
// time and flashes as it ends.
TEST_F(WidgetTest, SlotCoolDownsRunOnAcrossTheClocksWrap) {
  // The clock stands 1000 ms before the wrap and is then set to 2000, so 3 s pass. Slot 0 had 1 s
  // behind it and now shows 4 of 5. Slot 1 had 0.5 s and now has 3.5 of 3, so it is over. A plain
  // comparison of start and clock would fail here, because the start is a far larger number than
  // the clock; the difference has to be taken modulo 2**32.
  EXPECT_TRUE(Run(std::string(kSlots) + R"py(
def test_cool_downs_across_the_wrap():
    s = slots("wrap")
    for n in range(2):
        wndMgr.SetSlot(s.hwnd, n, n + 1, 1, 1, ICON)
    uitest.msec(2**32 - 1000)
    wndMgr.SetSlotCoolTime(s.hwnd, 0, 5.0, 1.0)      # four seconds to go
    wndMgr.SetSlotCoolTime(s.hwnd, 1, 3.0, 0.5)      # two and a half seconds to go
    uitest.msec(2000)
    eq(wndMgr.GetSlotCoolTime(s.hwnd, 0), (5.0, 4.0))
    uitest.render()
    eq(wndMgr.GetSlotCoolTime(s.hwnd, 0), (5.0, 4.0))  # running still
    eq(wndMgr.GetSlotCoolTime(s.hwnd, 1)[0], 0.0)       # ended half a second ago
)py"));
  auto* wrap = dynamic_cast<UI::CSlotWindow*>(Find("wrap"));
  ASSERT_NE(wrap, nullptr);
  // One second is left, so the wrap must not be mistaken for the end.
  EXPECT_FALSE(wrap->FindSlot(0)->finishEffect);
  // This one ended at 1500 ms after the wrap and the clock reads 2000, so the half second between
  // them falls within the time that flashes.
  EXPECT_TRUE(wrap->FindSlot(1)->finishEffect);
}

// Mouse positions are screen coordinates and the window starts at (100, 100): x 110, 140, 175 and
// 205 fall in slots 0, 1, 2 and 3. The slots are 32 high in a window of 48, so y 140 is on the
// window but below them. Each function destroys its windows at the end, because the next one puts
// its own in the same place and would otherwise share the mouse with them.
TEST_F(WidgetTest, SlotMouseCallbacks) {
  // A locked slot answers in two ways. Pressed with an empty hand it counts as empty, but with an
  // item carried it reports the item in it, so the script can act on the pair. In both cases
  // hovering still raises "OnOverInItem". The calls are compared as whole ordered lists, so an
  // extra callback fails the test as surely as a missing one. Where only the choice matters, the
  // list is first narrowed to the names that begin with "OnSelect".
  EXPECT_TRUE(Run(std::string(kSlots) + R"py(
class MouseHandler:
    def __init__(self):
        self.deattached = 0
    def DeattachObject(self):
        self.deattached += 1

def test_press_use_unselect_and_hover():
    s = slots("a")
    wndMgr.SetSlot(s.hwnd, 1, 7, 1, 1, ICON)
    wndMgr.SetSlot(s.hwnd, 2, 8, 1, 1, ICON)
    wndMgr.LockSlot(s.hwnd, 2)
    wndMgr.SetSlot(s.hwnd, 3, 9, 1, 1, ICON)
    wndMgr.SetCantMouseEventSlot(s.hwnd, 3)
    take()
    uitest.move(110, 110); uitest.ldown(110, 110); uitest.lup(110, 110)        # empty slot 0
    uitest.move(140, 110); uitest.ldown(140, 110); uitest.lup(140, 110)        # item in slot 1
    uitest.ldouble(140, 110); uitest.rdown(140, 110); uitest.rup(140, 110)
    uitest.move(175, 110); uitest.ldown(175, 110); uitest.lup(175, 110)        # locked item: empty
    uitest.move(205, 110); uitest.ldown(205, 110); uitest.rdown(205, 110)     # bit 16: hover only
    uitest.move(10, 10)
    # Moving from one item to the next raises only the new "OnOverInItem".
    eq(slot_calls("a"), [("OnSelectEmptySlot", 0), ("OnOverInItem", 1), ("OnSelectItemSlot", 1),
                         ("OnUseSlot", 1), ("OnUnselectItemSlot", 1), ("OnOverInItem", 2),
                         ("OnSelectEmptySlot", 2), ("OnOverInItem", 3), ("OnOverOutItem",)])
    wndMgr.Destroy(s.hwnd)

def test_carried_item_dropped_on_a_locked_slot():
    handler = MouseHandler()
    wndMgr.SetMouseHandler(handler)
    s = slots("b")
    wndMgr.SetSlot(s.hwnd, 0, 7, 1, 1, ICON)
    wndMgr.SetSlot(s.hwnd, 2, 8, 1, 1, ICON)
    wndMgr.LockSlot(s.hwnd, 2)
    uitest.move(110, 110); uitest.ldown(110, 110)
    uitest.attach(1, 7, 0, 1, 1)
    take()
    uitest.move(175, 110); uitest.lup(175, 110)                                 # dragged onto slot 2
    eq([c for c in slot_calls("b") if c[0].startswith("OnSelect")], [("OnSelectItemSlot", 2)])
    uitest.move(300, 300); uitest.ldown(300, 300)                               # outside any window
    eq(handler.deattached, 0)
    uitest.move(110, 140); uitest.ldown(110, 140)                               # on the window, no slot
    eq(handler.deattached, 1)
    eq([c for c in slot_calls("b") if c[0].startswith("OnSelect")], [])
    wndMgr.SetMouseHandler(None)
    wndMgr.Destroy(s.hwnd)

def test_carried_item_dragged_onto_another_window():
    # Picked up in one window and let go over another's empty slot: that window's slot takes it.
    source = slots("from")
    target = Recorder("to", make=wndMgr.RegisterSlotWindow).place(100, 200, 128, 48)
    for n in range(4):
        wndMgr.AppendSlot(target.hwnd, n, n * 32, 0, 32, 32)
    wndMgr.SetSlot(source.hwnd, 0, 7, 1, 1, ICON)
    uitest.move(110, 110); uitest.ldown(110, 110)
    uitest.attach(1, 7, 0, 1, 1)
    take()
    uitest.move(150, 160); uitest.move(145, 210); uitest.lup(145, 210)
    eq([c for c in slot_calls("to") if c[0].startswith("OnSelect")], [("OnSelectEmptySlot", 1)])
    eq([c for c in slot_calls("from") if c[0].startswith("OnSelect")], [])
    wndMgr.DeattachIcon()
    wndMgr.Destroy(source.hwnd)
    wndMgr.Destroy(target.hwnd)

def test_cover_button():
    s = slots("c")
    wndMgr.SetSlot(s.hwnd, 1, 7, 1, 1, ICON)
    wndMgr.SetCoverButton(s.hwnd, 1, "ui/up.png", "ui/over.png", "ui/down.png", "ui/off.png", 0, 0)
    eq(wndMgr.IsDisableCoverButton(s.hwnd, 1), 1)            # enabled answers 1
    take()
    uitest.move(140, 105); uitest.ldown(140, 105); uitest.lup(140, 105)   # on the cover: selects the slot
    eq([c for c in slot_calls("c") if c[0].startswith("OnSelect")], [("OnSelectItemSlot", 1)])
    wndMgr.DisableCoverButton(s.hwnd, 1)
    eq(wndMgr.IsDisableCoverButton(s.hwnd, 1), 0)
    eq(wndMgr.IsDisableCoverButton(s.hwnd, 0), 0)
    wndMgr.AppendSlotButton(s.hwnd, "ui/up.png", "ui/over.png", "ui/down.png")
    wndMgr.ShowSlotButton(s.hwnd, 0)
    take()
    uitest.move(102, 120); uitest.ldown(102, 120); uitest.lup(102, 120)
    eq([c for c in slot_calls("c") if c[0] == "OnPressedSlotButton"], [("OnPressedSlotButton", 0)])
    wndMgr.ClearAllSlot(s.hwnd)                                 # buttons go to the destroy queue
    uitest.frame()
    wndMgr.Destroy(s.hwnd)
    uitest.frame()
)py"));
}

// Goes from the layout of the cells to the cells a carried icon covers, and from there to the slot
// a drop would name. Each part uses the grid as the script left it: item 5 over cells 10 and 13,
// and item 6 in cell 15.
TEST_F(WidgetTest, GridSlotCells) {
  // Three columns by four rows of 32 pixels, numbered from 10, give slots 10 to 21 and a window of
  // 96 x 128, although it was placed with no size. Slot 15 is 10 + 2 + 1 * 3, hence column 2 of
  // row 1. RefreshSlot comes after both items are set, so the cells read below belong to the
  // finished layout.
  EXPECT_TRUE(Run(std::string(kSlots) + R"py(
def test_grid():
    g = Recorder("grid", make=wndMgr.RegisterGridSlotWindow).place(0, 0, 0, 0)
    wndMgr.ArrangeSlot(g.hwnd, 10, 3, 4, 32, 32, 0, 0)
    eq(wndMgr.GetWindowRect(g.hwnd), (0, 0, 96, 128))
    eq(wndMgr.GetSlotCount(g.hwnd), 12)
    wndMgr.SetSlot(g.hwnd, 10, 5, 1, 2, ICON)     # item two cells high at column 0, rows 0 and 1
    wndMgr.SetSlot(g.hwnd, 15, 6, 1, 1, ICON)     # column 2, row 1
    wndMgr.RefreshSlot(g.hwnd)
)py"));
  auto* grid = dynamic_cast<UI::CGridSlotWindow*>(Find("grid"));
  ASSERT_NE(grid, nullptr);
  // Numbers run row by row: column 1 of row 2 is 10 + 1 + 2 * 3.
  EXPECT_EQ(grid->Cell(1, 2)->slotNumber, 17u);
  // Cell takes the column first and then the row. The position is in pixels: column 1 gives 1 * 32
  // and row 2 gives 2 * 32.
  EXPECT_EQ(grid->Cell(1, 2)->x, 32);
  EXPECT_EQ(grid->Cell(1, 2)->y, 64);
  EXPECT_EQ(grid->Cell(0, 1)->centerSlotNumber, 10u);  // covered by the tall item, which holds the index
  // A covered cell has no item index of its own, so code that looks for the item there has to go
  // through centerSlotNumber.
  EXPECT_EQ(grid->Cell(0, 1)->itemIndex, 0u);
  EXPECT_EQ(grid->Cell(0, 0)->itemIndex, 5u);
  // Columns run from 0 to 2. A column past the edge gives null and does not run on into the next
  // row, where 10 + 3 would be a valid number.
  EXPECT_EQ(grid->Cell(3, 0), nullptr);

  // Covered rows of an attached icon by its height, at the top and the bottom edge of the grid.
  const struct {
    // The height is in cells and mouseY in pixels.
    int32_t height, mouseY;
    // Both rows are inclusive, so a single row has the same number twice.
    uint32_t firstRow, lastRow;
  } rows[] = {{1, 5, 0, 0}, {2, 5, 0, 1}, {3, 5, 0, 2}, {3, 120, 1, 3}, {2, 120, 2, 3}, {3, 50, 0, 2}};
  // Two rows start at the row under the mouse, and three have it in the middle. A block that would
  // stick out is moved back inside, not cut: at y 120 the mouse is in row 3, so three rows would
  // be 2 to 4 and become 1 to 3, and at y 5 they would be -1 to 1 and become 0 to 2.
  for (const auto& r : rows) {
    // No item or slot here has the number 99, so only the size of the icon plays a part.
    m_manager->AttachIcon(1, 99, 99, 1, r.height);
    m_manager->DispatchMouseMove(40, r.mouseY);
    const auto cells = grid->CoveredCells();
    // The count is asserted first, since front and back need at least one cell.
    ASSERT_EQ(cells.size(), size_t(r.lastRow - r.firstRow + 1)) << r.height << " at " << r.mouseY;
    // The cells come from top to bottom. Column 1 follows from x 40, as 40 / 32 is 1.
    EXPECT_EQ(cells.front(), grid->Cell(1, r.firstRow));
    EXPECT_EQ(cells.back(), grid->Cell(1, r.lastRow));
  }
  // Two columns wide: the cell and its right neighbour, moved left at the right edge.
  m_manager->AttachIcon(1, 99, 99, 2, 1);
  // x 90 lies in column 2, whose right neighbour would be column 3. The pair therefore becomes
  // columns 1 and 2, with the left one first.
  m_manager->DispatchMouseMove(90, 5);
  auto cells = grid->CoveredCells();
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(cells[0], grid->Cell(1, 0));

  // The best cell: the lowest number names the covering item; its own place yields the cell itself.
  UI::CSlotWindow::SSlotEntry* slot = nullptr;
  // Carries item 6 from slot 15, this time as two cells high, so that it covers more than the one
  // cell it was placed in.
  m_manager->AttachIcon(1, 6, 15, 1, 2);
  m_manager->DispatchMouseMove(10, 40);  // column 0, rows 1..2: covered by item 10
  ASSERT_TRUE(grid->FindSlotUnderMouse(&slot));
  // The cells under the icon are 13 and 16. Cell 13 belongs to the item at 10, and 10 is the
  // lowest number among them, so the slot named is the one that holds the item and not the cell
  // under the mouse.
  EXPECT_EQ(slot->slotNumber, 10u);
  // The other item blocks the whole block of cells, even though cell 16 below it is free.
  EXPECT_FALSE(grid->CanPlace(15, 6, grid->CoveredCells()));
  m_manager->DispatchMouseMove(70, 40);  // column 2, rows 1..2: the carried item's own place
  ASSERT_TRUE(grid->FindSlotUnderMouse(&slot));
  EXPECT_EQ(slot->slotNumber, 15u);
  // The cells are now 15 and 18. The first still holds the carried item itself, which must not
  // stand in its own way, or an item could not be put back where it came from.
  EXPECT_TRUE(grid->CanPlace(15, 6, grid->CoveredCells()));
  // Outside the 96 x 128 window the icon covers nothing, even while it is still being carried.
  m_manager->DispatchMouseMove(300, 300);
  EXPECT_TRUE(grid->CoveredCells().empty());
  EXPECT_FALSE(grid->FindSlotUnderMouse(&slot));
  // Ends the carrying that the AttachIcon calls began, without a drop on the grid.
  m_manager->SetAttaching(false);
}

// A script that empties a grid with ClearAllSlot (as an inventory emptied at a logout does) leaves no cell
// pointing at the removed slots: refreshing it and moving the mouse over it touch nothing, and the grid
// takes its cells again when it is arranged anew.
TEST_F(WidgetTest, ClearedGridKeepsNoCells) {
  // The item is two cells high, so before the clearing the cell below it refers to slot 0 as well.
  // Refreshing and running a frame afterwards take the paths that walk the cells.
  EXPECT_TRUE(Run(std::string(kSlots) + R"py(
def test_clear():
    g = Recorder("grid", make=wndMgr.RegisterGridSlotWindow).place(0, 0, 0, 0)
    wndMgr.Show(g.hwnd)
    wndMgr.ArrangeSlot(g.hwnd, 0, 2, 2, 32, 32, 0, 0)
    wndMgr.SetSlot(g.hwnd, 0, 5, 1, 2, ICON)
    wndMgr.RefreshSlot(g.hwnd)
    wndMgr.ClearAllSlot(g.hwnd)
    eq(wndMgr.GetSlotCount(g.hwnd), 0)
    wndMgr.RefreshSlot(g.hwnd)
    uitest.frame()
)py"));
  auto* grid = dynamic_cast<UI::CGridSlotWindow*>(Find("grid"));
  ASSERT_NE(grid, nullptr);
  // This position was valid before the clearing and now answers null, just like one outside the
  // grid.
  EXPECT_EQ(grid->Cell(0, 0), nullptr);
  // With an icon attached, the mouse move makes the grid look for covered cells. The point (10,
  // 10) lay in slot 0 while there was one.
  m_manager->AttachIcon(1, 5, 0, 1, 1);
  m_manager->DispatchMouseMove(10, 10);
  EXPECT_TRUE(grid->CoveredCells().empty());
  UI::CSlotWindow::SSlotEntry* slot = nullptr;
  EXPECT_FALSE(grid->FindSlotUnderMouse(&slot));
  m_manager->SetAttaching(false);
  grid->ArrangeSlot(0, 2, 2, 32, 32, 0, 0);
  ASSERT_NE(grid->Cell(1, 1), nullptr);
  // Numbers start from the first argument again: 0 + 1 + 1 * 2 is 3.
  EXPECT_EQ(grid->Cell(1, 1)->slotNumber, 3u);
}

}  // namespace
