import guild

# Members as listed, sorted by grade: me (grade 1, Leader), boss (grade 2), nograde (grade 9, not stored).


def test_constants():
    assert (guild.AUTH_ADD_MEMBER, guild.AUTH_REMOVE_MEMBER, guild.AUTH_NOTICE, guild.AUTH_SKILL) == (1, 2, 4, 8)
    assert guild.ENEMY_GUILD_SLOT_MAX_COUNT == 6


def test_info_record():
    assert guild.IsGuildEnable() == 1
    assert guild.GetGuildID() == 77
    assert guild.HasGuildLand() == 1
    assert guild.GetGuildName() == "Ravens"
    assert guild.GetGuildMasterName() == "boss"
    assert guild.GetGuildMoney() == -5000000000
    assert guild.GetGuildLevel() == 19
    assert guild.GetGuildExperience() == (100, 900)
    assert guild.GetGuildMemberCount() == (3, 32)


def test_marks():
    assert guild.GuildIDToMarkID(77) == 1281
    assert guild.GuildIDToMarkID(78) == -1
    assert guild.GetMarkImageFilenameByMarkID(1281) == "mark/1.tga"
    assert guild.GetMarkImageFilenameByMarkID(5) == ""
    assert guild.GetMarkImageFilenameByMarkID(-1281) == ""
    assert guild.GetMarkIndexByMarkID(1281) == 1
    assert guild.GetMarkIndexByMarkID(-1281) == -1


def test_names_of_guilds():
    assert guild.GetGuildName(80) == "Crows"
    assert guild.GetGuildName(99) == "Noname"
    assert guild.GetEnemyGuildName(0) == "Crows"
    for slot in (1, 2, 6, -1):
        assert guild.GetEnemyGuildName(slot) == "", slot
    assert guild.GetEnemyGuildName() == ""


def test_board():
    assert guild.GetGuildBoardCommentCount() == 1
    assert guild.GetGuildBoardCommentData(0) == (5, "boss", "welcome")
    assert guild.GetGuildBoardCommentData(1) == (0, "Noname", "Noname")
    assert guild.GetGuildBoardCommentData(-1) == (0, "Noname", "Noname")


def test_members():
    assert guild.GetMemberCount() == 3
    assert guild.GetMemberData(0) == (11, "me", 1, 1, 30, 40, 0)
    assert guild.GetMemberData(1) == (10, "boss", 2, 3, 60, 100, 1)
    assert guild.GetMemberData(3) == (-1, "", 0, 0, 0, 0, 0)
    assert [guild.MemberIndexToPID(i) for i in range(4)] == [11, 10, 12, -1]
    assert [guild.IsMember(i) for i in (-1, 0, 2, 3)] == [0, 1, 1, 0]
    assert guild.IsMemberByName("me") == 1
    assert guild.IsMemberByName("Me") == 0
    assert guild.GetGuildMemberLevelSummary() == 91
    assert guild.GetGuildMemberLevelAverage() == 30
    assert guild.GetGuildExperienceSummary() == 120


def test_grades_and_authority():
    assert guild.GetGradeData(1) == ("Leader", 5)
    assert guild.GetGradeData(3) == ("?", 0)
    assert guild.GetGradeName(0) == "Zero"
    for grade in (256, -1, 9):
        assert guild.GetGradeName(grade) == "?", grade
    cases = [(0, 1), (guild.AUTH_ADD_MEMBER, 1), (guild.AUTH_ADD_MEMBER | guild.AUTH_NOTICE, 1),
             (guild.AUTH_ADD_MEMBER | guild.AUTH_SKILL, 0), (guild.AUTH_REMOVE_MEMBER, 0)]
    for requested, answer in cases:
        assert guild.MainPlayerHasAuthority(requested) == answer, requested


def test_skills():
    assert guild.GetGuildSkillPoint() == 3
    assert guild.GetDragonPowerPoint() == (500, 900)
    assert [guild.GetGuildSkillLevel(s) for s in (0, 11, 12, -1)] == [1, 7, 0, 0]
    guild.SetSkillIndex(101, 11)
    guild.SetSkillIndex(101, 0)
    assert guild.GetSkillIndex(101) == 11
    assert guild.GetSkillLevel(101) == 7
    assert guild.GetSkillMaxLevelNew(101) == 7
    assert guild.GetSkillIndex(999) == 0
    assert guild.GetSkillLevel(999) == 0
    guild.SetSkillIndex(102, 40)
    assert guild.GetSkillLevel(102) == 0


def test_bad_arguments_return_none():
    assert guild.GuildIDToMarkID("x") is None
    assert guild.GetMarkIndexByMarkID() is None
    assert guild.GetGradeName() is None
    assert guild.GetGradeData(1.5) is None
    assert guild.IsMemberByName(5) is None
    assert guild.GetMemberData("0") is None
    assert guild.MainPlayerHasAuthority() is None
    assert guild.SetSkillIndex(1) is None
    assert guild.GetSkillIndex(1) == 0


def test_destroy_keeps_the_board():
    guild.Destroy()
    assert guild.GetGuildName() == ""
    assert guild.IsGuildEnable() == 0
    assert guild.GetMemberCount() == 0
    assert guild.GetGuildName(80) == "Noname"
    assert guild.GetSkillIndex(101) == 0
    assert guild.GetGuildBoardCommentCount() == 1
