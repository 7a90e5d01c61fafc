import skill
import grpImage
import moduletest

CUT, HEAL, ARROW, RIDING, BLESSING, CRY = 1, 35, 46, 130, 152, 160
UNKNOWN = 999
POINT_LEVEL, POINT_STR = 1, 5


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


# Files are registered once, before the tests run.
skill.SetPathName("locale/drel/skill/")
skill.RegisterSkill(CRY, "rallying_cry.txt")


def test_constants():
    expected = dict(SKILL_TYPE_NONE=0, SKILL_TYPE_ACTIVE=1, SKILL_TYPE_SUPPORT=2, SKILL_TYPE_GUILD=3,
                    SKILL_TYPE_HORSE=4, SKILL_TYPE_MAX_NUM=5, SKILL_GRADE_COUNT=3, SKILL_GRADE_STEP_COUNT=20,
                    SKILL_GRADEGAP=25, SKILL_EFFECT_COUNT=4)
    published = {k: v for k, v in vars(skill).items() if k.isupper() and isinstance(v, int)}
    assert published == expected, published


def test_register_skill_joins_the_path_as_written():
    assert skill.GetSkillName(CRY) == "Rallying Cry"
    raises(RuntimeError, "skill.RegisterSkill - Failed to find skill data file : 161, locale/drel/skill/missing.txt",
           skill.RegisterSkill, 161, "missing.txt")
    raises(RuntimeError, "skill.GetSkillName - Failed to find skill by 161", skill.GetSkillName, 161)


def test_names_and_texts():
    cases = [
        ((CUT,), "Three-Way Cut"), ((CUT, 0), "Three-Way Cut"), ((CUT, 1), "Three-Way Cut M"),
        ((CUT, 2), "Three-Way Cut G"), ((CUT, 3), "Three-Way Cut"), ((CUT, -1), "Three-Way Cut"),
        ((CRY, 2), "Rallying Cry G"),
    ]
    for args, expected in cases:
        assert skill.GetSkillName(*args) == expected, args
    assert skill.GetSkillDescription(CUT) == "Strikes three times in one sweep."
    assert [skill.GetSkillType(i) for i in (CUT, HEAL, BLESSING, RIDING)] == [1, 2, 3, 4]
    assert skill.GetSkillConditionDescriptionCount(CUT) == 3
    assert skill.GetSkillConditionDescription(CUT, 1) == "Level 5 or more"
    assert skill.GetSkillConditionDescription(CUT, 5) is None
    assert skill.GetSkillConditionDescription(CUT, -1) is None
    assert skill.GetSkillAffectDescriptionCount(CUT) == 3
    assert skill.GetSkillAffectDescription(CUT, 2, 1.0) == "Push back 150"
    assert skill.GetSkillAffectDescription(CUT, 1, 0.5) == "Stun chance 10%"
    assert skill.GetSkillAffectDescription(CUT, 3, 1.0) is None


def test_formulas_and_levels():
    assert skill.GetSkillCoolTime(CUT, 0.0) == 15 and skill.GetSkillCoolTime(CUT, 1.0) == 10
    assert skill.GetSkillNeedSP(CUT, 1.0) == 60
    assert skill.GetSkillContinuationSP(CRY, 1.0) == 20
    assert skill.GetDuration(CRY, 1.0) == 0
    assert skill.GetSkillMaxLevel(CRY) == 10
    assert skill.GetSkillLevelUpPoint(CRY) == 2
    assert skill.GetSkillLevelLimit(CUT) == 1


def test_flags():
    cases = [
        (skill.IsToggleSkill, {BLESSING: 1, CUT: 0}), (skill.IsStandingSkill, {CRY: 1, CUT: 0}),
        (skill.CanUseSkill, {RIDING: 0, CUT: 1}), (skill.IsUseHPSkill, {CUT: 0}),
        (skill.IsLevelUpSkill, {CUT: 1, RIDING: 1}),
    ]
    for fn, answers in cases:
        for index, expected in answers.items():
            assert fn(index) == expected, (fn.__name__, index)


def test_level_up_by_maximum_and_flag():
    assert skill.CanLevelUpSkill(HEAL, 19) == 1
    assert skill.CanLevelUpSkill(HEAL, 20) == 0
    assert skill.CanLevelUpSkill(HEAL, -5) == 1
    assert [skill.CanLevelUpSkill(RIDING, level) for level in (0, 1, 19)] == [0, 0, 0]


def test_requirements_as_loaded():
    assert skill.IsSkillRequirement(CUT) == 0
    assert skill.CheckRequirementSueccess(CUT) == 1
    assert skill.GetSkillRequireStatCount(CUT) == 0
    assert skill.GetSkillRequireStatData(CUT, 0) == (0, 0)
    assert skill.GetNeedCharacterLevel(CUT) == 0
    assert skill.GetSkillRequirementData(CUT) == ("None", 0)
    assert skill.GetNewAffectDataCount(CUT) == 0
    raises(RuntimeError, " skill.GetNewAffectData - Strange AffectIndex 0", skill.GetNewAffectData, CUT, 0, 1.0)
    raises(RuntimeError, " skill.GetNewAffectData - Strange AffectIndex -1", skill.GetNewAffectData, CUT, -1, 1.0)


def test_requirements_of_a_required_skill_and_stats():
    # The arrow needs the cut at level 5 and character level 30 with strength 10.
    moduletest.require(ARROW, "Three-Way Cut", 5, 7, [(POINT_LEVEL, 30), (POINT_STR, 10)])
    assert skill.IsSkillRequirement(ARROW) == 0  # the cut is not learnt
    assert skill.CheckRequirementSueccess(ARROW) == 1
    moduletest.progress(CUT, 0, 3)
    assert skill.IsSkillRequirement(ARROW) == 7
    assert skill.CheckRequirementSueccess(ARROW) == 0
    assert skill.CanLevelUpSkill(ARROW, 0) == 0
    moduletest.progress(CUT, 1, 0)  # a higher grade always suffices
    assert skill.CheckRequirementSueccess(ARROW) == 1
    moduletest.progress(CUT, 0, 5)
    assert skill.CheckRequirementSueccess(ARROW) == 1
    assert skill.GetSkillRequirementData(ARROW) == ("Three-Way Cut", 5)
    assert skill.GetSkillRequireStatCount(ARROW) == 2
    assert skill.GetSkillRequireStatData(ARROW, 1) == (POINT_STR, 10)
    assert skill.GetSkillRequireStatData(ARROW, 2) == (0, 0)
    assert skill.GetNeedCharacterLevel(ARROW) == 30
    assert skill.CanLevelUpSkill(ARROW, 0) == 0
    moduletest.status(POINT_LEVEL, 30)
    assert skill.CanLevelUpSkill(ARROW, 0) == 0
    moduletest.status(POINT_STR, 10)
    assert skill.CanLevelUpSkill(ARROW, 0) == 1
    # Levels needed are counted in level-up points of the required skill (the cry's are 2).
    moduletest.require(HEAL, "Rallying Cry", 5, 1, [])
    assert skill.GetSkillRequirementData(HEAL) == ("Rallying Cry", 3)
    # A required skill nobody has: no requirement, and the requirement data names none.
    moduletest.require(BLESSING, "Nobody", 1, 3, [])
    assert skill.IsSkillRequirement(BLESSING) == 0
    assert skill.CheckRequirementSueccess(BLESSING) == 1
    assert skill.GetSkillRequirementData(BLESSING) == ("None", 0)


def test_icons():
    assert skill.GetIconName(CRY) == "d:/drel work/ui/skill/common/guild/rallying_cry.sub"
    assert skill.GetIconName(UNKNOWN) == ""
    assert skill.GetIconImage(UNKNOWN) == 0 and skill.GetIconImageNew(UNKNOWN, 0) == 0
    assert skill.GetIconImage(CUT) == 0  # active skills have graded icons only
    image = skill.GetIconImage(CRY)
    assert image_file(image).endswith("skill/common/guild/rallying_cry.sub")
    assert skill.GetIconImageNew(CRY, 7) == skill.GetIconImageNew(CRY, 2)
    assert image_file(skill.GetIconImageNew(CRY, 7)).endswith("rallying_cry_03.sub")
    assert image_file(skill.GetIconImageNew(CRY, -3)).endswith("rallying_cry_01.sub")
    assert image_file(skill.GetIconImageNew(CRY, 1)).endswith("rallying_cry_02.sub")


def test_icon_instances():
    instance = skill.GetIconInstance(CRY)
    graded = skill.GetIconInstanceNew(CRY, 9)
    empty = skill.GetIconInstance(CUT)
    assert len({instance, graded, empty}) == 3
    assert grpImage.GetWidth(instance) == 32 and grpImage.GetWidth(graded) == 32
    for handle in (instance, graded, empty):
        skill.DeleteIconInstance(handle)
        skill.DeleteIconInstance(handle)
        raises(TypeError, None, grpImage.GetWidth, handle)
    for handle in (0, -5, 2 ** 62):
        assert skill.DeleteIconInstance(handle) is None


def test_unknown_index_errors():
    missing = "skill.%s - Failed to find skill by 999"
    cases = [
        ("GetSkillName", ()), ("GetSkillDescription", ()), ("GetSkillType", ()),
        ("GetSkillConditionDescriptionCount", ()), ("GetSkillAffectDescriptionCount", ()),
        ("GetSkillAffectDescription", (0, 1.0)), ("GetSkillCoolTime", (1.0,)),
        ("GetSkillContinuationSP", (1.0,)), ("GetSkillMaxLevel", ()), ("GetSkillLevelUpPoint", ()),
        ("GetSkillLevelLimit", ()), ("IsSkillRequirement", ()), ("GetSkillRequirementData", ()),
        ("GetSkillRequireStatCount", ()), ("GetSkillRequireStatData", (0,)), ("CanLevelUpSkill", (1,)),
        ("IsLevelUpSkill", ()), ("CheckRequirementSueccess", ()), ("GetNeedCharacterLevel", ()),
        ("IsToggleSkill", ()), ("IsUseHPSkill", ()), ("IsStandingSkill", ()), ("CanUseSkill", ()),
        ("GetIconInstance", ()), ("GetIconInstanceNew", (0,)), ("GetNewAffectDataCount", ()),
        ("GetNewAffectData", (0, 1.0)), ("GetDuration", (1.0,)),
    ]
    for name, rest in cases:
        raises(RuntimeError, missing % name, getattr(skill, name), UNKNOWN, *rest)
    raises(RuntimeError, "skill.GetSkillConditionDescription() - Failed to find skill by 999",
           skill.GetSkillConditionDescription, UNKNOWN, 0)
    raises(RuntimeError, "skill.GetSkillNeedSP Failed to find skill by 999", skill.GetSkillNeedSP, UNKNOWN, 1.0)


def test_bad_arguments_raise_type_error():
    cases = [
        (skill.SetPathName, (5,)), (skill.RegisterSkill, (1,)), (skill.GetSkillName, ("1",)),
        (skill.GetSkillName, (CUT, "1")), (skill.GetSkillCoolTime, (CUT,)), (skill.GetSkillCoolTime, (CUT, "x")),
        (skill.GetSkillConditionDescription, (CUT,)), (skill.CanLevelUpSkill, (CUT, 1.5)),
        (skill.GetIconImageNew, (CRY,)), (skill.GetIconName, ()), (skill.DeleteIconInstance, ("1",)),
        (skill.GetNewAffectData, (CUT, 0)),
    ]
    for fn, args in cases:
        raises(TypeError, None, fn, *args)


def test_load_and_clear_leave_the_table():
    assert skill.LoadSkillData() is None and skill.ClearSkillData() is None
    assert skill.GetSkillName(CUT) == "Three-Way Cut"
