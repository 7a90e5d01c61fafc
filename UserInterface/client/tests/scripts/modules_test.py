# Modules "app", "pack" and "dbg" as the scripts see them, bad arguments included.
import app
import dbg
import pack


def test_pack_get_reads_only_script_and_text_files():
    assert pack.Get("notes/readme.TXT") == b"line one\r\nline two\x00tail"
    assert pack.Get("ui/picture.png") is None
    assert pack.Get("missing.py") is None
    assert pack.Get("noextension") is None
    assert pack.Get(7) is None


def test_pack_exist():
    assert pack.Exist("ui/picture.png") == 1
    assert pack.Exist("ui/none.png") == 0
    assert pack.Exist(1) is None


def test_text_files_by_handle():
    handle = app.OpenTextFile("notes/list.txt")
    assert app.GetTextFileLineCount(handle) == 3
    assert app.GetTextFileLine(handle, 1) == "second"
    assert app.GetTextFileLine(handle, 3) == ""
    app.CloseTextFile(handle)
    # A closed or invented handle reads as an empty store and closing it again does nothing.
    assert app.GetTextFileLineCount(handle) == 0
    assert app.GetTextFileLine(123456789, 0) == ""
    app.CloseTextFile(handle)
    missing = app.OpenTextFile("notes/absent.txt")
    assert app.GetTextFileLineCount(missing) == 0
    app.CloseTextFile(missing)


def test_random_and_angles():
    for _ in range(50):
        value = app.GetRandom(10, 1)
        assert 1 <= value <= 10
    assert app.GetRotatingDirection(10.0, 20.0) in (app.DEGREE_DIRECTION_RIGHT, app.DEGREE_DIRECTION_LEFT)
    assert abs(app.GetDegreeDifference(350.0, 10.0) - 20.0) < 1e-4


def test_cursor_errors_and_stats():
    try:
        app.SetCursor(99)
    except RuntimeError as error:
        assert "Wrong Cursor Name [99]" in str(error)
    else:
        raise AssertionError("SetCursor(99) did not raise")
    app.RecordLoadingStage(-1, 5)
    app.RecordLoadingStage(40, 5)
    app.RecordLoadingStage(2, 5)
    stages = app.GetLoadingStageStats()
    assert len(stages) == 32 and stages[2] == 5 and sum(stages) == 5
    hitch = app.GetFrameHitchStats()
    assert len(hitch) == 11
    assert len(app.GetClientPerfStats()) == 19
    diagnostics = app.GetGraphicDiagnosticStats()
    assert len(diagnostics) == 22 and len(diagnostics[6]) == 3


def test_statistics_texts_of_the_managers():
    texts = dict((kind, app.GetInfo(kind)) for kind in (app.INFO_ACTOR, app.INFO_EFFECT, app.INFO_ITEM,
                                                          app.INFO_TEXTTAIL, 4, -1))
    assert texts[app.INFO_ACTOR] == "Actor: Inst - UC 0, RC 0 Pool - 0 Container - Live 0, Dead 0", texts
    assert texts[app.INFO_EFFECT].startswith("Effect: Inst - ED "), texts
    assert texts[app.INFO_ITEM] == "Item: Inst 0, Pool 0", texts
    assert texts[app.INFO_TEXTTAIL].startswith("TextTail: ChatTail 0, ChrTail (Map 0, List 0)"), texts
    assert texts[4] == "" and texts[-1] == "", texts


def test_bad_arguments_return_none():
    assert app.SetFPS("fast") is None
    assert app.GetRandom(1) is None
    assert app.SetCameraSetting(1.0, 2.0) is None
    assert app.ShowWebPage("http://127.0.0.1/", (1, 2, 3)) is None
    assert dbg.TraceError(5) is None


def test_locale_queries_and_connect_data():
    assert app.GetLocaleServiceName() == "EUROPE"
    assert app.GetLocalePath() == "locale/" + app.GetLocaleName()
    app.SetConnectData("127.0.0.1", 13000)
    assert app.GetConnectData() == ("127.0.0.1", 13000)
    assert app.NORMAL == 0 and app.HVSIZE == 14 and app.DIK_PGDN == 209 and app.PLAYER_PER_ACCOUNT == 5


def test_locale_address_file(tmp=__import__("tempfile")):
    folder = tmp.mkdtemp()
    short = folder + "/short.bin"
    with open(short, "wb") as f:
        f.write(b"x" * 12)
    assert app.LoadLocaleAddr(short) is None
    assert app.LoadLocaleAddr(folder + "/absent.bin") is None
    assert app.LoadLocaleAddr(ENCIPHERED_ADDRESS_FILE) == b"127.0.0.1 13000"


def test_locale_data_of_a_folder_without_tables():
    assert app.LoadLocaleData("locale/none") == 0
