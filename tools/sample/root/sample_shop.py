# The sample's shopping: a while after the login has entered the game, the player clicks the guard, whose
# shop opens; buys the hunting bow of its second slot, which lands in the first free inventory cell; and
# picks up the potions lying on the ground beside it. Each step is written to the error log.
import dbg
import net
import player
import shop

GUARD_VID = 0x7001
GROUND_ITEM_VID = 0x9001
BOW_SLOT = 1
FREE_CELL = 1
POTION_CELL = 0
# Frames in the game before the guard is clicked: the characters come into view first.
FRAMES_BEFORE_CLICK = 120
# Frames a step waits for the server's answer before it gives up.
FRAMES_TO_WAIT = 600


class SampleShop:
    def __init__(self, login):
        self.login = login
        self.step = "waiting"
        self.frames = 0
        self.since = 0
        self.potions = 0

    def Next(self, step):
        self.step = step
        self.since = self.frames

    def Update(self):
        if not self.login.login or self.login.login.state != "game" or self.step in ("done", "failed"):
            return
        self.frames += 1
        if self.step == "waiting":
            if self.frames >= FRAMES_BEFORE_CLICK:
                net.SendOnClickPacket(GUARD_VID)
                self.Next("shop")
            return
        if self.frames - self.since > FRAMES_TO_WAIT:
            dbg.TraceError("system.py: shop: no answer while waiting for the %s" % self.step)
            self.Next("failed")
        elif self.step == "shop" and shop.GetItemID(BOW_SLOT):
            dbg.TraceError("system.py: shop: the guard's shop sells item %d for %d" %
                           (shop.GetItemID(BOW_SLOT), shop.GetItemPrice(BOW_SLOT)))
            net.SendShopBuyPacket(BOW_SLOT)
            self.Next("bow")
        elif self.step == "bow" and player.GetItemIndex(FREE_CELL):
            dbg.TraceError("system.py: shop: bought item %d into cell %d" % (player.GetItemIndex(FREE_CELL), FREE_CELL))
            self.potions = player.GetItemCount(POTION_CELL)
            net.SendItemPickUpPacket(GROUND_ITEM_VID)
            self.Next("potions")
        elif self.step == "potions" and player.GetItemCount(POTION_CELL) != self.potions:
            dbg.TraceError("system.py: shop: picked up potions, %d now" % player.GetItemCount(POTION_CELL))
            self.Next("done")

    def Render(self):
        pass
