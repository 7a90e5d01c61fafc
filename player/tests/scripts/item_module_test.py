import item
import grpImage
import moduletest

SWORD, GREAT_SWORD, REFINE, DETACH, KEY, STONE, LETTER, CLEANER, ODD, PLATE = 11, 12, 25, 26, 27, 28, 29, 30, 31, 40

ANTIFLAGS = ["FEMALE", "MALE", "WARRIOR", "ASSASSIN", "SURA", "SHAMAN", "GET", "DROP", "SELL", "EMPIRE_A",
             "EMPIRE_B", "EMPIRE_R", "SAVE", "GIVE", "PKDROP", "STACK", "MYSHOP", "SAFEBOX"]
FLAGS = ["REFINEABLE", "SAVE", "STACKABLE", "COUNT_PER_1GOLD", "SLOW_QUERY", "RARE", "UNIQUE", "MAKECOUNT",
         "IRREMOVABLE", "CONFIRM_WHEN_USE", "QUEST_USE", "QUEST_USE_MULTIPLE", "QUEST_GIVE", "LOG", "APPLICABLE"]
WEARS = ["BODY", "HEAD", "FOOTS", "WRIST", "WEAPON", "NECK", "EAR", "UNIQUE", "SHIELD", "ARROW"]

CONSTANTS = dict(
    ACCE_ABSORPTION_SOCKET=0, ACCE_ABSORBED_SOCKET=1,
    USESOUND_DEFAULT=1, USESOUND_ARMOR=2, USESOUND_WEAPON=3, USESOUND_BOW=4, USESOUND_ACCESSORY=5,
    USESOUND_POTION=6, USESOUND_PORTAL=7,
    DROPSOUND_DEFAULT=0, DROPSOUND_ARMOR=1, DROPSOUND_WEAPON=2, DROPSOUND_BOW=3, DROPSOUND_ACCESSORY=4,
    EQUIPMENT_COUNT=12, EQUIPMENT_BODY=900, EQUIPMENT_HEAD=901, EQUIPMENT_SHOES=902, EQUIPMENT_WRIST=903,
    EQUIPMENT_WEAPON=904, EQUIPMENT_NECK=905, EQUIPMENT_EAR=906, EQUIPMENT_UNIQUE1=907, EQUIPMENT_UNIQUE2=908,
    EQUIPMENT_ARROW=909, EQUIPMENT_SHIELD=910, EQUIPMENT_RING1=921, EQUIPMENT_RING2=922, EQUIPMENT_BELT=923,
    ITEM_TYPE_NONE=0, ITEM_TYPE_WEAPON=1, ITEM_TYPE_ARMOR=2, ITEM_TYPE_USE=3, ITEM_TYPE_AUTOUSE=4,
    ITEM_TYPE_MATERIAL=5, ITEM_TYPE_SPECIAL=6, ITEM_TYPE_TOOL=7, ITEM_TYPE_LOTTERY=8, ITEM_TYPE_ELK=9,
    ITEM_TYPE_ORLEM=10, ITEM_TYPE_CONTAINER=11, ITEM_TYPE_FISH=12, ITEM_TYPE_ROD=13, ITEM_TYPE_RESOURCE=14,
    ITEM_TYPE_CAMPFIRE=15, ITEM_TYPE_UNIQUE=16, ITEM_TYPE_SKILLBOOK=17, ITEM_TYPE_QUEST=18,
    ITEM_TYPE_POLYMORPH=19, ITEM_TYPE_TREASURE_BOX=20, ITEM_TYPE_TREASURE_KEY=21, ITEM_TYPE_PICK=24,
    ITEM_TYPE_BLEND=27, ITEM_TYPE_COSTUME=28, ITEM_TYPE_DS=29, ITEM_TYPE_SPECIAL_DS=30, ITEM_TYPE_RING=33,
    ITEM_TYPE_BELT=34,
    COSTUME_TYPE_BODY=0, COSTUME_TYPE_HAIR=1, COSTUME_TYPE_MOUNT=2, COSTUME_TYPE_ACCE=3, COSTUME_TYPE_WEAPON=4,
    COSTUME_SLOT_START=919, COSTUME_SLOT_COUNT=4, COSTUME_SLOT_BODY=919, COSTUME_SLOT_HAIR=920,
    COSTUME_SLOT_MOUNT=921, COSTUME_SLOT_ACCE=922, COSTUME_SLOT_WEAPON=924, COSTUME_SLOT_END=923,
    BELT_INVENTORY_SLOT_START=962, BELT_INVENTORY_SLOT_COUNT=16, BELT_INVENTORY_SLOT_END=978,
    WEAPON_SWORD=0, WEAPON_DAGGER=1, WEAPON_BOW=2, WEAPON_TWO_HANDED=3, WEAPON_BELL=4, WEAPON_FAN=5,
    WEAPON_ARROW=6, WEAPON_MOUNT_SPEAR=7, WEAPON_QUIVER=9, WEAPON_NUM_TYPES=10,
    USE_POTION=0, USE_TALISMAN=1, USE_TUNING=2, USE_MOVE=3, USE_TREASURE_BOX=4, USE_MONEYBAG=5, USE_BAIT=6,
    USE_ABILITY_UP=7, USE_AFFECT=8, USE_CREATE_STONE=9, USE_SPECIAL=10, USE_POTION_NODELAY=11, USE_CLEAR=12,
    USE_INVISIBILITY=13, USE_DETACHMENT=14, USE_TIME_CHARGE_PER=27, USE_TIME_CHARGE_FIX=28,
    MATERIAL_DS_REFINE_NORMAL=5, MATERIAL_DS_REFINE_BLESSED=6, MATERIAL_DS_REFINE_HOLLY=7,
    ORLEM_NORMAL=0, ORLEM_GOLD=1,
    LIMIT_NONE=0, LIMIT_LEVEL=1, LIMIT_STR=2, LIMIT_DEX=3, LIMIT_INT=4, LIMIT_CON=5, LIMIT_REAL_TIME=7,
    LIMIT_REAL_TIME_START_FIRST_USE=8, LIMIT_TIMER_BASED_ON_WEAR=9, LIMIT_TYPE_MAX_NUM=10, LIMIT_MAX_NUM=2,
    ARMOR_BODY=0, ARMOR_HEAD=1, ARMOR_SHIELD=2, ARMOR_WRIST=3, ARMOR_FOOTS=4, ARMOR_NECK=5, ARMOR_EAR=6,
    ITEM_APPLY_MAX_NUM=3, ITEM_SOCKET_MAX_NUM=3,
)
CONSTANTS.update({"ITEM_ANTIFLAG_" + n: 1 << i for i, n in enumerate(ANTIFLAGS)})
CONSTANTS.update({"ANTIFLAG_" + n: 1 << i for i, n in enumerate(ANTIFLAGS)})
CONSTANTS.update({"ITEM_FLAG_" + n: 1 << i for i, n in enumerate(FLAGS)})
CONSTANTS.update({"WEARABLE_" + n: 1 << i for i, n in enumerate(WEARS)})
APPLIES = """NONE MAX_HP MAX_SP CON INT STR DEX ATT_SPEED MOV_SPEED CAST_SPEED HP_REGEN SP_REGEN POISON_PCT
STUN_PCT SLOW_PCT CRITICAL_PCT PENETRATE_PCT ATTBONUS_HUMAN ATTBONUS_ANIMAL ATTBONUS_ORC ATTBONUS_MILGYO
ATTBONUS_UNDEAD ATTBONUS_DEVIL STEAL_HP STEAL_SP MANA_BURN_PCT DAMAGE_SP_RECOVER BLOCK DODGE RESIST_SWORD
RESIST_TWOHAND RESIST_DAGGER RESIST_BELL RESIST_FAN RESIST_BOW RESIST_FIRE RESIST_ELEC RESIST_MAGIC RESIST_WIND
REFLECT_MELEE REFLECT_CURSE POISON_REDUCE KILL_SP_RECOVER EXP_DOUBLE_BONUS GOLD_DOUBLE_BONUS ITEM_DROP_BONUS
POTION_BONUS KILL_HP_RECOVER IMMUNE_STUN IMMUNE_SLOW IMMUNE_FALL SKILL BOW_DISTANCE ATT_GRADE_BONUS
DEF_GRADE_BONUS MAGIC_ATT_GRADE MAGIC_DEF_GRADE""".split()
CONSTANTS.update({"APPLY_" + n: i for i, n in enumerate(APPLIES)})
CONSTANTS.update(dict(
    APPLY_MAX_STAMINA=58, APPLY_ATTBONUS_WARRIOR=59, APPLY_ATTBONUS_ASSASSIN=60, APPLY_ATTBONUS_SURA=61,
    APPLY_ATTBONUS_SHAMAN=62, APPLY_ATTBONUS_MONSTER=63, APPLY_MALL_ATTBONUS=64, APPLY_MALL_DEFBONUS=65,
    APPLY_MALL_EXPBONUS=66, APPLY_MALL_ITEMBONUS=67, APPLY_MALL_GOLDBONUS=68, APPLY_MAX_HP_PCT=69,
    APPLY_MAX_SP_PCT=70, APPLY_SKILL_DAMAGE_BONUS=71, APPLY_NORMAL_HIT_DAMAGE_BONUS=72,
    APPLY_SKILL_DEFEND_BONUS=73, APPLY_NORMAL_HIT_DEFEND_BONUS=74, APPLY_RESIST_WARRIOR=78,
    APPLY_RESIST_ASSASSIN=79, APPLY_RESIST_SURA=80, APPLY_RESIST_SHAMAN=81, APPLY_ENERGY=82,
    APPLY_COSTUME_ATTR_BONUS=84, APPLY_MAGIC_ATTBONUS_PER=85, APPLY_MELEE_MAGIC_ATTBONUS_PER=86,
    APPLY_RESIST_ICE=87, APPLY_RESIST_EARTH=88, APPLY_RESIST_DARK=89, APPLY_ANTI_CRITICAL_PCT=90,
    APPLY_ANTI_PENETRATE_PCT=91, APPLY_ACCEDRAIN_RATE=97,
))


def image_file(handle):
    # Resources keep their names with back-slashes.
    name = moduletest.image_file(handle)
    return name and name.replace("\\", "/")


def raises(kind, text, fn, *args):
    try:
        fn(*args)
    except kind as e:
        assert text is None or str(e) == text, (fn.__name__, str(e))
        return
    raise AssertionError("%s%r did not raise %s" % (fn.__name__, args, kind.__name__))


def test_constants_are_the_published_table():
    published = {k: v for k, v in vars(item).items() if k.isupper() and isinstance(v, int)}
    assert len(CONSTANTS) == 275
    missing = sorted(set(CONSTANTS) - set(published))
    extra = sorted(set(published) - set(CONSTANTS))
    wrong = sorted(k for k in CONSTANTS if k in published and published[k] != CONSTANTS[k])
    assert not missing and not extra and not wrong, (missing, extra, wrong)


def test_nothing_selected_yet():
    moduletest.fresh_items(False)
    for fn, text in [(item.GetItemName, "no selected item data"), (item.GetItemType, "no selected item data"),
                     (item.GetIconInstance, "Not yet select item data")]:
        raises(RuntimeError, text, fn)
    for fn in (item.GetLimit, item.GetAffect, item.GetValue, item.GetSocket):
        raises(RuntimeError, "Not yet select item data", fn, 0)
    raises(RuntimeError, "Can't find select item data", item.IsKey, KEY)
    raises(RuntimeError, "Not yet select item data", item.IsEquipmentVID, SWORD)
    # Without a prototype for 60001 either, SelectItem leaves no selection.
    item.SelectItem(5)
    raises(RuntimeError, "no selected item data", item.GetItemName)
    moduletest.fresh_items(True)


def test_selected_prototype():
    item.SelectItem(SWORD)
    assert item.GetItemName() == "Sword"
    assert item.GetItemDescription() == "A plain blade."
    assert item.GetItemSummary() == "Sharp."
    assert item.GetItemSize() == (1, 2)
    assert (item.GetItemType(), item.GetItemSubType()) == (1, 0)
    assert item.GetIBuyItemPrice() == 4000000000
    assert item.GetISellItemPrice() == 3000000000
    assert [item.GetValue(i) for i in range(7)] == [100, 101, 102, 103, 104, 105, 0]
    assert [item.GetSocket(i) for i in range(4)] == [-7, -6, -5, -1]
    # Only the low 8 bits of an index count.
    assert item.GetValue(256 + 2) == 102
    assert item.GetLimit(0) == (1, 30) and item.GetLimit(1) == (2, 12)
    assert item.GetAffect(1) == (1, 500) and item.GetAffect(2) == (0, 0)


def test_indexes_past_the_lists_answer_none_without_an_error():
    item.SelectItem(SWORD)
    assert item.GetLimit(2) is None
    assert item.GetAffect(3) is None
    # No error was left pending: the next call works.
    assert item.GetItemName() == "Sword"


def test_flag_tests():
    item.SelectItem(SWORD)
    cases = [
        (item.IsAntiFlag, item.ITEM_ANTIFLAG_SURA, 1), (item.IsAntiFlag, item.ANTIFLAG_SAFEBOX, 1),
        (item.IsAntiFlag, item.ITEM_ANTIFLAG_MALE | item.ITEM_ANTIFLAG_SURA, 1), (item.IsAntiFlag, item.ITEM_ANTIFLAG_MALE, 0),
        (item.IsFlag, item.ITEM_FLAG_REFINEABLE, 1), (item.IsFlag, item.ITEM_FLAG_RARE, 0),
        (item.IsWearableFlag, item.WEARABLE_WEAPON, 1), (item.IsWearableFlag, item.WEARABLE_BODY, 0),
    ]
    for fn, mask, expected in cases:
        assert fn(mask) == expected, (fn.__name__, mask)
    assert item.Is1GoldItem() == 1
    item.SelectItem(PLATE)
    assert item.Is1GoldItem() == 0


def test_two_handed_attack_speed_decrease():
    moduletest.two_handed(4)
    item.SelectItem(GREAT_SWORD)
    assert item.GetAffect(0) == (item.APPLY_ATT_SPEED, 6)
    assert item.GetAffect(1) == (item.APPLY_MAX_HP, 500)
    item.SelectItem(SWORD)
    assert item.GetAffect(0) == (item.APPLY_ATT_SPEED, 10)
    moduletest.two_handed(0)


def test_vnum_classifiers():
    cases = [
        (item.IsEquipmentVID, {SWORD: 1, PLATE: 1, REFINE: 0, KEY: 0}),
        (item.IsRefineScroll, {REFINE: 1, DETACH: 0, SWORD: 0}),
        (item.IsDetachScroll, {DETACH: 1, REFINE: 0}),
        (item.IsKey, {KEY: 1, STONE: 0}),
        (item.IsOrlem, {STONE: 1, KEY: 0}),
        (item.CanAddToQuickSlotItem, {REFINE: 1, LETTER: 1, SWORD: 0}),
        (item.GetUseType, {REFINE: "USE_TUNING", DETACH: "USE_DETACHMENT", CLEANER: "USE_CLEAN_SOCKET",
                           ODD: "USE_UNKNOWN_TYPE", SWORD: "NOT_USE_TYPE"}),
    ]
    for fn, answers in cases:
        for vnum, expected in answers.items():
            assert fn(vnum) == expected, (fn.__name__, vnum, fn(vnum))
    # The vnum stays selected.
    item.IsKey(KEY)
    assert item.GetItemName() == "Chest Key"


def test_unknown_vnum_answers_for_the_previous_selection():
    item.SelectItem(KEY)
    assert item.IsKey(12345) == 1
    item.SelectItem(STONE)
    assert item.IsKey(12345) == 0


def test_icons():
    item.SelectItem(SWORD)
    handle = item.GetIconImage()
    assert handle != 0 and item.GetIconImage() == handle
    assert image_file(handle) == "icon/item/00011.tga"
    assert item.GetIconImageFileName().replace("\\", "/") == "icon/item/00011.tga"
    item.SelectItem(KEY)
    assert item.GetIconImage() == 0
    assert item.GetIconImageFileName() == "Noname"
    raises(RuntimeError, "Cannot get icon image by 27", item.GetIconInstance)


def test_icon_instances_are_ids_and_deleting_twice_is_harmless():
    item.SelectItem(GREAT_SWORD)
    instance = item.GetIconInstance()
    assert grpImage.GetWidth(instance) == 32 and grpImage.GetHeight(instance) == 64
    item.DeleteIconInstance(instance)
    raises(TypeError, None, grpImage.GetWidth, instance)
    for handle in (instance, 0, -1, 123456789, 2 ** 63 - 1):
        assert item.DeleteIconInstance(handle) is None
    # An image handle is no instance: deleting it leaves the image usable.
    image = item.GetIconImage()
    item.DeleteIconInstance(image)
    assert image_file(image) == "icon/item/00012.tga"


def test_ground_items_reach_the_ground_item_services():
    moduletest.ground_calls()
    item.CreateItem(1000, SWORD, 10.0, 20.5, 3, 0)
    item.CreateItem(1001, PLATE, 1, 2, 3)
    assert item.GetGroundItemData(1000) == (SWORD, 1, (0, 0, 0), ((0, 0),) * 7)
    assert item.GetGroundItemData(999) is None
    item.DeleteItem(1001)
    assert item.GetGroundItemData(1001) is None
    moduletest.ground_cursor(320, 240)
    item.Update()
    item.Render()
    item.SetUseSoundFileName(item.USESOUND_POTION, "sound/potion.wav")
    item.SetDropSoundFileName(item.DROPSOUND_BOW, "sound/bow.wav")
    assert moduletest.ground_calls() == [
        "CreateItem(1000, 11, 10, 20.5, 3, placed)", "CreateItem(1001, 40, 1, 2, 3, drop)", "DeleteItem(1001)",
        "Update(320, 240)", "Render()", "SetUseSoundFileName(6, sound/potion.wav)",
        "SetDropSoundFileName(3, sound/bow.wav)"]
    assert item.Pick() == -1
    moduletest.ground_picked(1000)
    assert item.Pick() == 1000


def test_bad_arguments_raise_type_error():
    cases = [
        (item.SelectItem, ()), (item.SelectItem, ("11",)), (item.IsFlag, (1.5,)), (item.GetLimit, ()),
        (item.IsKey, (None,)), (item.GetUseType, ()), (item.CreateItem, (1, 2, 0.0, 0.0)),
        (item.CreateItem, (1, 2, 0.0, 0.0, 0.0, "yes")), (item.CreateItem, ("1", 2, 0.0, 0.0, 0.0)),
        (item.DeleteItem, ()), (item.GetGroundItemData, ("x",)), (item.SetUseSoundFileName, (1,)),
        (item.SetDropSoundFileName, ("a", "b")), (item.DeleteIconInstance, ("1",)), (item.LoadItemTable, (1,)),
    ]
    item.SelectItem(SWORD)
    for fn, args in cases:
        raises(TypeError, None, fn, *args)
    assert item.GetItemName() == "Sword"
    assert moduletest.ground_calls() == []
