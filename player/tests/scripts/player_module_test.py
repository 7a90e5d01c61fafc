import player
import playertest

BAD = "bad argument type for built-in operation"

# Every function of the module, the inventory readers included.
FUNCTIONS = """
SetMainCharacterIndex GetMainCharacterIndex IsMainCharacterIndex GetMainCharacterName GetName
GetMainCharacterPosition GetRace GetJob GetPlayTime SetPlayTime GetStatus SetStatus GetEXP GetElk GetMoney
GetGuildID GetGuildName GetAlignmentData GetPKMode IsObserverMode IsOpenPrivateShop HasMobilePhoneNumber
IsInSafeArea IsMountingHorse IsActingEmotion ShowPlayer HidePlayer SetGameWindow Update Render
StartMouseWalking Clear ClearSkillDict ToggleCoolTime ToggleLevelLimit SetWeaponAttackBonusFlag
ChangeGlobalChatStatus
SetMouseState SetMouseFunc GetMouseFunc SetMouseMiddleButtonState SetAttackKeyState SetSingleDIKKeyState
SetQuickCameraMode SetAutoCameraRotationSpeed ResetCameraRotation ComboAttack EndKeyWalkingImmediately
EndMouseWalking
SetTarget ClearTarget GetTargetVID OpenCharacterMenu CanAttackInstance IsPVPInstance IsSameEmpire
GetCharacterDistance IsChallengeInstance IsRevengeInstance IsCantFightInstance RequestResourceMining
SetSkill GetSkillIndex GetSkillGrade GetSkillLevel GetSkillSlotIndex GetSkillCurrentEfficientPercentage
GetSkillNextEfficientPercentage GetSkillCoolTime IsSkillCoolTime IsSkillActive ClickSkillSlot
ChangeCurrentSkillNumberOnly UseGuildSkill AffectIndexToSkillIndex CheckAffect
GetQuickPage SetQuickPage GetLocalQuickSlot GetGlobalQuickSlot LocalQuickSlotIndexToGlobalQuickSlotIndex
RequestAddLocalQuickSlot RequestAddToEmptyLocalQuickSlot RequestDeleteGlobalQuickSlot
RequestMoveGlobalQuickSlotToLocalQuickSlot RequestUseLocalQuickSlot RemoveQuickSlotByValue
IsPartyMember IsPartyLeader IsPartyLeaderByPID GetPartyMemberState GetPartyMemberHPPercentage
GetPartyMemberAffects RemovePartyMember ExitParty
SetItemData SetItemCount SetItemOrlemSocket SetItemAttribute MoveItem isItem GetISellItemPrice GetItemGrade
IsValuableItem IsRefineGradeScroll GetItemLink CanRefine CanAttachOrlem CanDetach CanUnlock
SendDragonSoulRefine SendLootFilterSettings RequestLootFilterSettings
PickCloseItem PickCloseItems SendClickItemPacket
ActEmotion RegisterEmotionIcon GetEmotionIconImage RegisterEffect RegisterCacheEffect
""".split()

INVENTORY_FUNCTIONS = """
GetItemIndex GetItemFlags GetItemCount GetItemCountByVnum GetItemOrlemSocket GetItemAttribute
GetItemTypeBySlot GetItemSubTypeBySlot IsAntiFlagBySlot IsSameItemVnum SlotTypeToInvenType IsEquipmentSlot
IsDSEquipmentSlot IsCostumeSlot IsBeltInventorySlot IsEquippingBelt IsAvailableBeltInventoryCell
SetAutoPotionInfo GetAutoPotionInfo
""".split()

CONSTANTS = dict(
    VOICE=2, EXP=3, NEXT_EXP=4, HP=5, MAX_HP=6, SP=7, MAX_SP=8, STAMINA=9, MAX_STAMINA=10, ELK=11,
    ATT_POWER=16, ATT_SPEED=17, EVADE_RATE=18, MOVING_SPEED=19, DEF_GRADE=20, CASTING_SPEED=21, MAG_ATT=22,
    MAG_DEF=23, EMPIRE_POINT=24, STAT=26, SKILL_PASSIVE=27, SKILL_SUPPORT=27, SKILL_ACTIVE=28, ATT_MIN=29,
    ATT_MAX=30, PLAYTIME=31, BOW_DISTANCE=34, HP_RECOVERY=35, SP_RECOVERY=36, POINT_CRITICAL_PCT=40,
    POINT_PENETRATE_PCT=41, ATTACKER_BONUS=91, ATT_BONUS=95, DEF_BONUS=96, SKILL_HORSE=113,
    POINT_MALL_ATTBONUS=114, POINT_MALL_DEFBONUS=115, POINT_MALL_EXPBONUS=116, POINT_MALL_ITEMBONUS=117,
    POINT_MALL_GOLDBONUS=118, POINT_MAX_HP_PCT=119, POINT_MAX_SP_PCT=120, POINT_SKILL_DAMAGE_BONUS=121,
    POINT_NORMAL_HIT_DAMAGE_BONUS=122, POINT_SKILL_DEFEND_BONUS=123, POINT_NORMAL_HIT_DEFEND_BONUS=124,
    ENERGY=128, ENERGY_END_TIME=129, MIN_MAGIC_WEP=202, MAX_MAGIC_WEP=203, MAX_NUM=255,
    CATEGORY_ACTIVE=1, CATEGORY_PASSIVE=2,
    MBF_SMART=0, MBF_MOVE=1, MBF_CAMERA=2, MBF_ATTACK=3, MBF_SKILL=4, MBF_AUTO=5,
    MBS_CLICK=0, MBS_PRESS=1, MBT_LEFT=0, MBT_RIGHT=1,
    SKILL_SLOT_COUNT=255, EFFECT_PICK=0,
    REFINE_CANT=0, REFINE_OK=1, REFINE_ALREADY_MAX_SOCKET_COUNT=2, REFINE_NEED_MORE_GOOD_SCROLL=3,
    REFINE_CANT_MAKE_SOCKET_ITEM=4, REFINE_NOT_NEXT_GRADE_ITEM=5, REFINE_CANT_REFINE_ORLEM_TO_EQUIPMENT=6,
    REFINE_CANT_REFINE_ROD=7,
    ATTACH_ORLEM_CANT=0, ATTACH_ORLEM_OK=1, ATTACH_ORLEM_NOT_MATCHABLE_ITEM=2, ATTACH_ORLEM_NO_MATCHABLE_SOCKET=3,
    ATTACH_ORLEM_NOT_EXIST_GOLD_SOCKET=4, ATTACH_ORLEM_CANT_ATTACH_TO_EQUIPMENT=5, DETACH_ORLEM_CANT=0,
    DETACH_ORLEM_OK=1,
    PARTY_STATE_NORMAL=0, PARTY_STATE_LEADER=1, PARTY_STATE_ATTACKER=2, PARTY_STATE_TANKER=3,
    PARTY_STATE_BUFFER=4, PARTY_STATE_SKILL_MASTER=5, PARTY_STATE_BERSERKER=6, PARTY_STATE_DEFENDER=7,
    PARTY_STATE_MAX_NUM=8,
    PK_MODE_PEACE=0, PK_MODE_REVENGE=1, PK_MODE_FREE=2, PK_MODE_PROTECT=3, PK_MODE_GUILD=4, PK_MODE_MAX_NUM=5,
    BLOCK_EXCHANGE=1, BLOCK_PARTY=2, BLOCK_GUILD=4, BLOCK_WHISPER=8, BLOCK_FRIEND=16, BLOCK_PARTY_REQUEST=32,
    PARTY_EXP_NON_DISTRIBUTION=0, PARTY_EXP_DISTRIBUTION_PARITY=1,
    EMOTION_CLAP=1, EMOTION_CHEERS_1=2, EMOTION_CHEERS_2=3, EMOTION_DANCE_1=4, EMOTION_DANCE_2=5,
    EMOTION_DANCE_3=6, EMOTION_DANCE_4=7, EMOTION_DANCE_5=8, EMOTION_DANCE_6=9, EMOTION_CONGRATULATION=10,
    EMOTION_FORGIVE=11, EMOTION_ANGRY=12, EMOTION_ATTRACTIVE=13, EMOTION_SAD=14, EMOTION_SHY=15,
    EMOTION_CHEERUP=16, EMOTION_BANTER=17, EMOTION_JOY=18, EMOTION_KISS=51, EMOTION_FRENCH_KISS=52,
    EMOTION_SLAP=53,
    DRAGON_SOUL_REFINE_CLOSE=1, DS_SUB_HEADER_DO_UPGRADE=2, DS_SUB_HEADER_DO_IMPROVEMENT=3,
    DS_SUB_HEADER_DO_REFINE=4,
    ON_TOP_WND_NONE=0, ON_TOP_WND_SHOP=1, ON_TOP_WND_EXCHANGE=2, ON_TOP_WND_SAFEBOX=3,
    ON_TOP_WND_PRIVATE_SHOP=4, ON_TOP_WND_GLOBAL_SHOP=5,
    # the inventory constants
    INVENTORY_PAGE_COLUMN=5, INVENTORY_PAGE_ROW=9, INVENTORY_PAGE_SIZE=45, INVENTORY_MAX_NUM=900,
    INVENTORY_SLOT_COUNT=978, ITEM_MONEY=-1, AUTO_POTION_TYPE_HP=0, AUTO_POTION_TYPE_SP=1,
    EQUIPMENT_SLOT_START=900, EQUIPMENT_PAGE_COUNT=12, NEW_EQUIPMENT_SLOT_START=921, NEW_EQUIPMENT_SLOT_COUNT=3,
    SLOT_TYPE_NONE=0, SLOT_TYPE_INVENTORY=1, SLOT_TYPE_SKILL=2, SLOT_TYPE_EMOTION=3, SLOT_TYPE_SHOP=4,
    SLOT_TYPE_EXCHANGE_OWNER=5, SLOT_TYPE_EXCHANGE_TARGET=6, SLOT_TYPE_QUICK_SLOT=7, SLOT_TYPE_SAFEBOX=8,
    SLOT_TYPE_PRIVATE_SHOP=9, SLOT_TYPE_MALL=10, SLOT_TYPE_DRAGON_SOUL_INVENTORY=11,
    DRAGON_SOUL_PAGE_SIZE=32, DRAGON_SOUL_PAGE_COUNT=5, DRAGON_SOUL_SLOT_COUNT=960,
    DRAGON_SOUL_EQUIPMENT_SLOT_START=932, DRAGON_SOUL_EQUIPMENT_PAGE_COUNT=2, DRAGON_SOUL_EQUIPMENT_FIRST_SIZE=6,
    RESERVED_WINDOW=0, INVENTORY=1, EQUIPMENT=2, SAFEBOX=3, MALL=4, DRAGON_SOUL_INVENTORY=5, GROUND=7,
    ORLEM_SOCKET_MAX_NUM=3, ORLEM_SOCKET_TYPE_NONE=0, ORLEM_SOCKET_TYPE_SILVER=1, ORLEM_SOCKET_TYPE_GOLD=2,
    SKILL_INDEX_TONGSOL=121, SKILL_INDEX_COMBO=122, SKILL_INDEX_FISHING=123, SKILL_INDEX_MINING=124,
    SKILL_INDEX_MAKING=125, SKILL_INDEX_LANGUAGE1=126, SKILL_INDEX_LANGUAGE2=127, SKILL_INDEX_LANGUAGE3=128,
    SKILL_INDEX_POLYMORPH=129, SKILL_INDEX_RIDING=130, SKILL_INDEX_SUMMON=131,
    SKILL_GRADE_NORMAL=0, SKILL_GRADE_MASTER=1, SKILL_GRADE_GRAND_MASTER=2, SKILL_GRADE_PERFECT_MASTER=3,
    LEVEL=1, ST=12, HT=13, DX=14, IQ=15,
    ATTRIBUTE_SLOT_NORM_NUM=5, ATTRIBUTE_SLOT_RARE_NUM=2, ATTRIBUTE_SLOT_NORM_START=0, ATTRIBUTE_SLOT_NORM_END=5,
    ATTRIBUTE_SLOT_RARE_START=5, ATTRIBUTE_SLOT_RARE_END=7, ATTRIBUTE_SLOT_MAX_NUM=7,
)


def raises(kind, text, fn, *args):
    try:
        fn(*args)
    except kind as e:
        assert text is None or str(e) == text, (fn.__name__, args, str(e))
        return
    raise AssertionError("%s%r did not raise %s" % (fn.__name__, args, kind.__name__))


def quiet(fn, *args):
    result = fn(*args)
    assert result is None, (fn.__name__, args, result)


def test_functions_and_constants_are_the_published_tables():
    playertest.reset()
    assert len(FUNCTIONS) == 121 and len(INVENTORY_FUNCTIONS) == 19
    published = {k for k, v in vars(player).items() if callable(v)}
    expected = set(FUNCTIONS) | set(INVENTORY_FUNCTIONS)
    assert published == expected, (sorted(expected - published), sorted(published - expected))
    # 135 + 68 registrations, two of them under one value.
    assert len(CONSTANTS) == 203
    constants = {k: v for k, v in vars(player).items() if k.isupper() and isinstance(v, int)}
    assert constants == CONSTANTS, sorted(set(constants.items()) ^ set(CONSTANTS.items()))


def test_main_character_and_display():
    playertest.reset()
    playertest.name("Hero", 5)
    playertest.character(100, 0, 0)
    playertest.character(200, 300, 400)
    player.SetMainCharacterIndex(100)
    assert player.GetMainCharacterIndex() == 100 and playertest.main_instance() == 100
    assert (player.IsMainCharacterIndex(100), player.IsMainCharacterIndex(200)) == (1, 0)
    assert player.GetName() == player.GetMainCharacterName() == "Hero"
    assert player.GetRace() == 5 and player.GetJob() == 1
    player.SetPlayTime(77)
    assert player.GetPlayTime() == 77
    player.SetStatus(player.ELK, 123456)
    assert player.GetElk() == player.GetMoney() == 123456
    player.SetStatus(player.EXP, 900)
    assert player.GetEXP() == 900 and player.GetStatus(player.EXP) == 900
    assert player.GetCharacterDistance(200) == 500.0
    assert player.GetMainCharacterPosition() == (0.0, 0.0, 0.0)
    # Without guild, alignment or weapon.
    assert (player.GetGuildID(), player.GetGuildName()) == (0, "")
    playertest.dress(100, 7, -300, 0)
    assert player.GetGuildName() == ""  # id 7 has no name yet
    playertest.guild_name(7, "Wolves")
    assert (player.GetGuildID(), player.GetGuildName()) == (7, "Wolves")
    assert player.GetAlignmentData()[0] == -300
    assert (player.IsMountingHorse(), player.IsActingEmotion()) == (0, 0)
    assert player.ShowPlayer() is None and player.HidePlayer() is None


def test_without_a_main_character_the_neutral_values():
    playertest.reset()
    player.SetMainCharacterIndex(999)
    assert player.GetAlignmentData() == (0, 4)
    assert (player.GetGuildID(), player.GetGuildName()) == (0, "")
    assert (player.IsInSafeArea(), player.IsMountingHorse(), player.IsActingEmotion()) == (0, 0, 0)
    assert player.ShowPlayer() is None
    playertest.character(200, 0, 0)
    assert player.GetCharacterDistance(200) == -1.0
    assert (player.CanAttackInstance(200), player.IsPVPInstance(200), player.IsSameEmpire(200)) == (0, 0, 0)


def test_attack_speed_of_a_two_handed_weapon_reads_lowered():
    playertest.reset()
    playertest.character(100, 0, 0)
    player.SetMainCharacterIndex(100)
    playertest.two_handed(15)
    player.SetStatus(player.ATT_SPEED, 120)
    playertest.dress(100, 0, 0, 11)  # a one-handed sword
    assert player.GetStatus(player.ATT_SPEED) == 120
    playertest.dress(100, 0, 0, 60)  # a great axe
    assert player.GetStatus(player.ATT_SPEED) == 105
    assert player.GetStatus(player.MOVING_SPEED) == 0


def test_relations_with_another_character():
    playertest.reset()
    playertest.character(100, 0, 0)
    playertest.character(200, 10, 0)
    player.SetMainCharacterIndex(100)
    assert player.IsSameEmpire(200) == 1
    assert player.IsSameEmpire(201) == 0
    assert player.IsPVPInstance(200) == 0
    playertest.mark_revenge(200)
    assert (player.IsRevengeInstance(200), player.IsChallengeInstance(200), player.IsCantFightInstance(200)) == (1, 0, 0)


def test_targets():
    playertest.reset()
    playertest.character(100, 0, 0)
    player.SetMainCharacterIndex(100)
    player.ClearTarget()
    assert player.GetTargetVID() == 0


def test_toggles_flip_and_answer_the_new_state():
    playertest.reset()
    assert [player.ToggleCoolTime(), player.ToggleCoolTime()] == [0, 1]
    assert [player.ToggleLevelLimit(), player.ToggleLevelLimit()] == [0, 1]


def test_skills():
    playertest.reset()
    player.SetSkill(3, 19)
    assert (player.GetSkillIndex(3), player.GetSkillSlotIndex(19)) == (19, 3)
    # A skill that no slot holds: None.
    quiet(player.GetSkillSlotIndex, 77)
    assert (player.GetSkillGrade(3), player.GetSkillLevel(3)) == (0, 0)
    assert player.GetSkillCoolTime(3) == (0.0, player.GetSkillCoolTime(3)[1])
    assert player.AffectIndexToSkillIndex(16) == 19
    assert player.AffectIndexToSkillIndex(99) == 0
    playertest.affect(5, 9)
    assert (player.CheckAffect(5, 9), player.CheckAffect(5, 0), player.CheckAffect(6, 0)) == (1, 1, 0)
    raises(TypeError, BAD, player.CheckAffect, 5)
    raises(TypeError, BAD, player.CheckAffect, "5", 0)


def test_quick_slots():
    playertest.reset()
    playertest.quick_slot(2, player.SLOT_TYPE_SKILL, 3)
    playertest.quick_slot(10, player.SLOT_TYPE_INVENTORY, 40)
    assert player.GetLocalQuickSlot(2) == (player.SLOT_TYPE_SKILL, 3)
    assert player.GetGlobalQuickSlot(10) == (player.SLOT_TYPE_INVENTORY, 40)
    player.SetQuickPage(1)
    assert player.GetQuickPage() == 1
    assert player.LocalQuickSlotIndexToGlobalQuickSlotIndex(2) == 10
    assert player.GetLocalQuickSlot(2) == (player.SLOT_TYPE_INVENTORY, 40)
    player.RequestAddLocalQuickSlot(3, player.SLOT_TYPE_SKILL, 7)
    player.RequestAddToEmptyLocalQuickSlot(player.SLOT_TYPE_EMOTION, 4)
    player.RequestDeleteGlobalQuickSlot(10)
    player.RequestMoveGlobalQuickSlotToLocalQuickSlot(2, 5)
    player.RemoveQuickSlotByValue(player.SLOT_TYPE_SKILL, 3)
    assert playertest.sent() == [
        "SendQuickSlotAssignPacket(11, 2, 7)", "SendQuickSlotAssignPacket(8, 3, 4)", "SendQuickSlotClearPacket(10)",
        "SendQuickSlotSwapPacket(2, 13)", "SendQuickSlotClearPacket(2)",
    ]
    quiet(player.RequestAddLocalQuickSlot, 2, 2)
    assert playertest.sent() == []


def test_party():
    playertest.reset()
    playertest.character(100, 0, 0)
    playertest.character(300, 0, 0)
    player.SetMainCharacterIndex(100)
    playertest.party(30, 300, player.PARTY_STATE_LEADER, 80, [1, -2, 3, 4, 5, 6, -32768])
    playertest.party(40, 400, player.PARTY_STATE_TANKER, 55, [])
    assert (player.IsPartyMember(300), player.IsPartyMember(100)) == (1, 0)
    assert (player.IsPartyLeader(300), player.IsPartyLeader(400), player.IsPartyLeader(500)) == (1, 0, 0)
    assert (player.IsPartyLeaderByPID(30), player.IsPartyLeaderByPID(40), player.IsPartyLeaderByPID(50)) == (1, 0, 0)
    assert (player.GetPartyMemberState(40), player.GetPartyMemberHPPercentage(40)) == (3, 55)
    assert (player.GetPartyMemberState(50), player.GetPartyMemberHPPercentage(50)) == (0, 0)
    assert player.GetPartyMemberAffects(30) == (1, -2, 3, 4, 5, 6, -32768)
    # Outside the party the plain 0, not a tuple of zeros.
    assert player.GetPartyMemberAffects(50) == 0
    player.RemovePartyMember(40)
    assert player.GetPartyMemberState(40) == 0
    player.ExitParty()
    assert player.IsPartyLeaderByPID(30) == 0


def test_input_reaches_the_player_handling():
    playertest.reset()
    playertest.input_calls()
    player.SetMouseState(player.MBT_LEFT, player.MBS_PRESS)
    player.SetMouseFunc(player.MBT_RIGHT, player.MBF_CAMERA)
    assert player.GetMouseFunc(1) == 0
    player.SetMouseMiddleButtonState(1)
    player.SetAttackKeyState(True)
    player.SetSingleDIKKeyState(200, 0)
    player.SetQuickCameraMode(1)
    player.SetAutoCameraRotationSpeed(2.5)
    player.ResetCameraRotation()
    player.ComboAttack()
    player.EndMouseWalking()
    player.OpenCharacterMenu(7)
    player.RequestResourceMining(8, 1)
    assert player.IsSkillCoolTime(3) == 0
    player.ClickSkillSlot(4)
    player.ChangeCurrentSkillNumberOnly(5)
    player.UseGuildSkill(6)
    player.PickCloseItem()
    player.PickCloseItems()
    player.SendClickItemPacket(9)
    assert playertest.input_calls() == [
        "SetMouseState(0, 1)", "SetMouseFunc(1, 2)", "GetMouseFunc(1)", "SetMouseMiddleButtonState(1)",
        "SetAttackKeyState(1)", "SetSingleDIKKeyState(200, 0)", "SetQuickCameraMode(1)",
        "SetAutoCameraRotationSpeed(2.5)", "ResetCameraRotation()", "NEW_Attack()", "EndMouseWalking()",
        "OpenCharacterMenu(7)", "RequestResourceMining(8, 1)", "IsSkillCoolTime(3)", "ClickSkillSlot(4)",
        "ChangeCurrentSkillNumberOnly(5)", "UseGuildSkill(6)", "PickCloseItem()", "PickCloseItems()",
        "SendClickItemPacket(9)",
    ]


def test_named_argument_errors():
    playertest.reset()
    for fn, args, text in [
        (player.SetAttackKeyState, (), "playerSetAttackKeyState(isPressed) - There is no first argument"),
        (player.SetSingleDIKKeyState, (), "playerSetSingleDIKKeyState(eDIK, isPressed) - There is no first argument"),
        (player.SetSingleDIKKeyState, (5,), "playerSetSingleDIKKeyState(eDIK, isPressed) - There is no second argument"),
    ]:
        raises(RuntimeError, text, fn, *args)
    assert playertest.input_calls() == []


def test_bad_arguments_raise_the_type_error_where_the_function_says_so():
    playertest.reset()
    for fn, args in [
        (player.SetGameWindow, ()), (player.SetQuickCameraMode, ("on",)), (player.ClickSkillSlot, ()),
        (player.ChangeCurrentSkillNumberOnly, (1.5,)), (player.CheckAffect, (1,)),
        (player.RegisterEffect, (0,)), (player.RegisterCacheEffect, ("x", "y")),
    ]:
        raises(TypeError, BAD, fn, *args)
    assert playertest.input_calls() == []


def test_bad_arguments_elsewhere_answer_none_and_leave_no_error():
    playertest.reset()
    for fn, args in [
        (player.SetMainCharacterIndex, ()), (player.IsMainCharacterIndex, ("x",)), (player.GetStatus, ()),
        (player.SetStatus, (1,)), (player.SetPlayTime, (1.5,)), (player.SetMouseState, (1,)),
        (player.GetMouseFunc, ()), (player.SetAutoCameraRotationSpeed, ("fast",)), (player.SetTarget, ()),
        (player.OpenCharacterMenu, ("x",)), (player.GetCharacterDistance, ()), (player.RequestResourceMining, (1,)),
        (player.SetSkill, (1,)), (player.GetSkillIndex, ()), (player.GetSkillCoolTime, ("x",)),
        (player.UseGuildSkill, ()), (player.GetLocalQuickSlot, ()), (player.RequestAddToEmptyLocalQuickSlot, (1,)),
        (player.IsPartyMember, ()), (player.GetPartyMemberAffects, ("x",)), (player.ActEmotion, ()),
        (player.RegisterEmotionIcon, (1,)), (player.GetEmotionIconImage, ()), (player.SendClickItemPacket, ()),
        (player.SetWeaponAttackBonusFlag, ()), (player.IsChallengeInstance, (None,)),
    ]:
        quiet(fn, *args)
    assert playertest.input_calls() == []
    # Functions without arguments ignore any they are given.
    assert player.GetRace(1, 2, "x") == player.GetRace()


def test_game_window_receives_the_callbacks():
    playertest.reset()
    calls = []

    class Window:
        def RefreshInventory(self):
            calls.append("RefreshInventory")

    playertest.cell(1, 4, 70, 3, 0, 0)
    player.SetGameWindow(Window())  # the module keeps the window alive
    player.SetItemCount(4, 9)
    assert calls == ["RefreshInventory"] and player.GetItemCount(4) == 9
    player.SetGameWindow(None)
    player.SetItemCount(4, 8)
    assert calls == ["RefreshInventory"]

    class Closing:
        def RefreshInventory(self):
            calls.append("closing")
            player.SetGameWindow(None)  # the last reference goes inside its own callback

    player.SetGameWindow(Closing())
    player.SetItemCount(4, 7)
    player.SetItemCount(4, 6)
    assert calls == ["RefreshInventory", "closing"]


def test_global_chat_status_is_sent():
    playertest.reset()
    playertest.sent()
    player.ChangeGlobalChatStatus()
    assert playertest.sent() == ["SendChangeGlobalChatStatusPacket()"]


def test_emotion_icons_keep_the_first_image():
    playertest.reset()
    assert player.GetEmotionIconImage(1) == 0
    player.RegisterEmotionIcon(1, "icon/emotion/clap.tga")
    player.RegisterEmotionIcon(1, "icon/emotion/dance.tga")
    player.RegisterEmotionIcon(4, "icon/emotion/dance.tga")
    assert playertest.image_file(player.GetEmotionIconImage(1)).endswith("clap.tga")
    assert playertest.image_file(player.GetEmotionIconImage(4)).endswith("dance.tga")


def test_effects():
    playertest.reset()
    assert player.RegisterEffect(player.EFFECT_PICK, "d:/drel work/effect/etc/click/click.mse") is None
    assert player.RegisterCacheEffect(0, "d:/drel work/effect/etc/click/click.mse") is None
    raises(RuntimeError, "CPythonPlayer::RegisterEffect(eEft=3, szFileName=x.mse", player.RegisterEffect, 3, "x.mse")
