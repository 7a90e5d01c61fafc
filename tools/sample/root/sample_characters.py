# The names over the characters the sample server sends in: every frame the text tails of those near the
# main character are chosen, placed over their owners and drawn with the world, under the interface's
# windows. Once the guard and the
# wanderer have stood in the world a while, where each stands on the screen and where its name is drawn
# is logged, frame by frame for a few frames from the first in which both stand well inside the window.
#
# The sample's characters: the races the sample server announces besides the player's are given their
# folders, the guard and the wanderer the sample guard's figure and the wolf a wolf's shape. The player's
# races are registered with the world. The effects characters show are registered here: the damage
# numbers that rise over a character hit, the burst of a hit and the glow of a potion drunk.
import chr
import chrmgr
import dbg
import player
import textTail
import wndMgr

SERVER_RACES = ((20100, "sample_guard"), (20101, "sample_wolf"))
EFFECTS = "d:/drel work/effect/"
CHARACTER_EFFECTS = (
    (chrmgr.EFFECT_DAMAGE_TARGET, "", "affect/damagevalue/target.mse"),
    (chrmgr.EFFECT_DAMAGE_NOT_TARGET, "", "affect/damagevalue/nontarget.mse"),
    (chrmgr.EFFECT_DAMAGE_SELFDAMAGE, "", "affect/damagevalue/damage.mse"),
    (chrmgr.EFFECT_DAMAGE_SELFDAMAGE2, "", "affect/damagevalue/damage_1.mse"),
    (chrmgr.EFFECT_DAMAGE_POISON, "", "affect/damagevalue/poison.mse"),
    (chrmgr.EFFECT_DAMAGE_MISS, "", "affect/damagevalue/miss.mse"),
    (chrmgr.EFFECT_DAMAGE_TARGETMISS, "", "affect/damagevalue/target_miss.mse"),
    (chrmgr.EFFECT_HIT, "", "hit/blow_1/blow_1_low.mse"),
    (chrmgr.EFFECT_HPUP_RED, "", "etc/recuperation/drugup_red.mse"),
)
# The names' colours by kind of character: monsters light red, the party light blue, the others white.
NAME_COLORS = ((chrmgr.NAMECOLOR_MOB, (255, 140, 120)), (chrmgr.NAMECOLOR_NPC, (255, 255, 255)),
               (chrmgr.NAMECOLOR_PC, (255, 255, 255)), (chrmgr.NAMECOLOR_PARTY, (150, 200, 255)))
# The guard and the wanderer, by the virtual ids the sample server gives them.
LOGGED = (0x7001, 0x7002)
# Frames both are drawn in the world before their places on the screen are logged, and the frames logged.
FRAMES_TO_SHOW = 30
FRAMES_LOGGED = 60
# Pixels between the characters' feet and the window's edges in the first frame logged.
MARGIN = 40


class SampleCharacters:
    def __init__(self):
        for race, folder in SERVER_RACES:
            chrmgr.RegisterRaceName(race, folder)
        for index, bone, name in CHARACTER_EFFECTS:
            chrmgr.RegisterCacheEffect(index, bone, EFFECTS + name)
        for index, (r, g, b) in NAME_COLORS:
            chrmgr.RegisterNameColor(index, r, g, b)
        # Names take the colours of their owners' kinds, not of their empires.
        chrmgr.SetEmpireNameMode(0)
        self.frames = 0
        self.logged = 0

    def Update(self):
        textTail.UpdateAllTextTail()

    def RenderWorld(self):
        textTail.HideAllTextTail()
        textTail.ShowAllTextTail()
        textTail.UpdateShowingTextTail()
        textTail.ArrangeTextTail()
        textTail.Render()
        if player.GetMainCharacterIndex() == 0 or not all(chr.HasInstance(vid) for vid in LOGGED):
            self.frames = 0
            return
        self.frames += 1
        if self.frames >= FRAMES_TO_SHOW and self.logged < FRAMES_LOGGED:
            self.__LogPlaces()

    def __LogPlaces(self):
        # Where each one's feet are on the screen and where its name is drawn, in window pixels.
        width, height = wndMgr.GetScreenWidth(), wndMgr.GetScreenHeight()
        feet = [chr.GetProjectPosition(vid, 0) for vid in LOGGED]
        inside = all(MARGIN <= x < width - MARGIN and MARGIN <= y < height - MARGIN for x, y in feet)
        if self.logged == 0 and not inside:
            return
        self.logged += 1
        places = []
        for vid, (x, y) in zip(LOGGED, feet):
            name = textTail.GetPosition(vid)
            places.append("%s at (%d, %d) named at (%d, %d)" % (chr.GetNameByVID(vid), x, y, int(name[0]),
                                                                int(name[1])))
        dbg.TraceError("system.py: sample characters drawn: %s" % ", ".join(places))
