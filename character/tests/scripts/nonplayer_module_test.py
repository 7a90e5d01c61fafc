import chr
import nonplayer

WOLF, STONE, MERCHANT, NOBODY = 101, 8001, 9001, 5


def test_constants():
    expected = dict(ON_CLICK_EVENT_NONE=0, ON_CLICK_EVENT_BATTLE=1, ON_CLICK_EVENT_SHOP=2, ON_CLICK_EVENT_TALK=3,
                    ON_CLICK_EVENT_VEHICLE=4, PAWN=0, S_PAWN=1, KNIGHT=2, S_KNIGHT=3, BOSS=4, KING=5,
                    MOB_RESIST_SWORD=0, MOB_RESIST_TWOHAND=1, MOB_RESIST_DAGGER=2, MOB_RESIST_BELL=3,
                    MOB_RESIST_FAN=4, MOB_RESIST_BOW=5, MOB_RESIST_FIRE=6, MOB_RESIST_ELECT=7, MOB_RESIST_MAGIC=8,
                    MOB_RESIST_WIND=9, MOB_RESIST_POISON=10, MOB_RESIST_MAX_NUM=11)
    assert {n: getattr(nonplayer, n) for n in dir(nonplayer) if n.isupper()} == expected


def test_before_loading_nothing_is_known():
    assert nonplayer.GetMonsterName(WOLF) == ""
    assert nonplayer.GetInstanceType(WOLF) == -1
    assert nonplayer.LoadNonPlayerData("locale/missing/mob_proto") is None


def test_lookups_by_number():
    assert nonplayer.LoadNonPlayerData("locale/test/mob_proto") is None
    assert nonplayer.GetMonsterName(WOLF) == "Wolf"
    assert nonplayer.GetEventType(WOLF) == nonplayer.ON_CLICK_EVENT_BATTLE
    assert nonplayer.GetEventType(MERCHANT) == nonplayer.ON_CLICK_EVENT_SHOP
    assert nonplayer.GetInstanceType(MERCHANT) == 1
    assert nonplayer.GetMonsterMaxHP(WOLF) == 4000
    assert nonplayer.GetMonsterRaceFlag(WOLF) == 5
    assert nonplayer.IsMonsterRaceFlag(WOLF, 4) == 1
    assert nonplayer.IsMonsterRaceFlag(WOLF, 2) == 0
    assert nonplayer.GetMonsterLevel(WOLF) == 23
    assert nonplayer.GetMonsterDamage(WOLF) == (10, 20)
    assert nonplayer.GetMonsterExp(WOLF) == 77
    assert nonplayer.GetMonsterDamageMultiply(WOLF) == 1.5
    assert (nonplayer.GetMonsterST(WOLF), nonplayer.GetMonsterDX(WOLF)) == (31, 32)
    assert (nonplayer.IsMonsterStone(STONE), nonplayer.IsMonsterStone(WOLF)) == (1, 0)
    assert (nonplayer.GetMonsterRegenCycle(WOLF), nonplayer.GetMonsterRegenPercent(WOLF)) == (9, 60)
    assert (nonplayer.GetMonsterGoldMin(WOLF), nonplayer.GetMonsterGoldMax(WOLF)) == (3, 30)
    assert nonplayer.GetMonsterResist(WOLF, nonplayer.MOB_RESIST_POISON) == 20
    assert nonplayer.GetMonsterResist(WOLF, 11) == 0
    # A number not in the table answers 0 or an empty name; the instance type answers -1.
    assert nonplayer.GetMonsterName(NOBODY) == ""
    assert nonplayer.GetMonsterLevel(NOBODY) == 0
    assert nonplayer.GetMonsterDamage(NOBODY) == (0, 0)
    assert nonplayer.GetInstanceType(NOBODY) == -1


def test_lookups_by_vid():
    chr.CreateMonsterInstance(10, WOLF)
    assert nonplayer.GetLevelByVID(10) == 23
    assert nonplayer.GetGradeByVID(10) == nonplayer.BOSS
    assert nonplayer.GetRaceNumByVID(10) == WOLF
    assert nonplayer.GetEventTypeByVID(10) == nonplayer.ON_CLICK_EVENT_BATTLE
    # No character with the VID.
    assert nonplayer.GetLevelByVID(11) == -1
    assert nonplayer.GetGradeByVID(11) == -1
    assert nonplayer.GetRaceNumByVID(11) == -1
    assert nonplayer.GetEventTypeByVID(11) == 0


def test_bad_arguments_return_none_and_leave_no_error():
    assert nonplayer.GetMonsterLevel() is None
    assert nonplayer.GetMonsterName("wolf") is None
    assert nonplayer.GetMonsterResist(WOLF, "fire") is None
    assert nonplayer.LoadNonPlayerData(5) is None
