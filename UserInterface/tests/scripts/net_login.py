# Handshake, authentication and login against the loopback servers, as the login window drives them.
import net
import net_test
from net_recorder import Recorder


def setup():
    net.Disconnect()
    handler, login, select = Recorder(), Recorder(), Recorder()
    net.SetHandler(handler)
    net.SetAccountConnectorHandler(handler)
    net.SetPhaseWindow(net.PHASE_WINDOW_LOGIN, login)
    net.SetPhaseWindow(net.PHASE_WINDOW_SELECT, select)
    return handler, login, select


def auth_login(user="sample", password="sample"):
    auth, game, _ = net_test.Ports()
    net.SetLoginInfo(user, password)
    net.ConnectToAccountServer("127.0.0.1", game, "127.0.0.1", auth)


def test_login_by_password_without_authentication():
    # First in this script: no authentication login has handed the stream a login key yet.
    handler, login, select = setup()
    _, game, _ = net_test.Ports()
    net.SetLoginInfo("sample", "sample")
    net.ConnectTCP("127.0.0.1", game)
    assert net_test.Pump(10000, lambda: handler.has("SetSelectCharacterPhase")), (handler.calls, login.calls)
    assert 1 in net_test.GameReceived()
    assert select.has("Refresh")


def test_login_by_key_reaches_the_character_selection():
    handler, login, select = setup()
    net_test.AuthAnswer("accept")
    auth_login()
    assert net_test.Pump(10000, lambda: handler.has("SetSelectCharacterPhase")), (handler.calls, login.calls)
    # The game server saw its handshake echoed as time + 2 * delta, then the key login.
    assert net_test.HandshakeSynced()
    assert net_test.GameReceived()[-2:] == [255, 109], net_test.GameReceived()
    assert login.names()[:2] == ["OnHandShake", "OnLoginStart"], login.calls
    assert select.has("Refresh")
    assert net_test.Phase() == "Select"
    assert net.GetEmpireID() == 1
    assert net.GetAccountCharacterSlotDataString(0, net.ACCOUNT_CHARACTER_SLOT_NAME) == "Aldren"
    assert net.GetAccountCharacterSlotDataInteger(0, net.ACCOUNT_CHARACTER_SLOT_LEVEL) == 12
    assert net.GetAccountCharacterSlotDataString(0, net.ACCOUNT_CHARACTER_SLOT_ADDR) == "127.0.0.1"
    assert net.GetAccountCharacterSlotDataInteger(0, net.ACCOUNT_CHARACTER_SLOT_PORT) == net_test.Ports()[1]
    assert net.GetAccountCharacterSlotDataInteger(0, net.ACCOUNT_CHARACTER_SLOT_GUILD_ID) == 5
    assert net.GetAccountCharacterSlotDataString(0, net.ACCOUNT_CHARACTER_SLOT_GUILD_NAME) == "Lanterns"
    assert net.GetAccountCharacterSlotDataString(3, net.ACCOUNT_CHARACTER_SLOT_NAME) == ""
    # Slots beyond the account and name-like types read as zero.
    assert net.GetAccountCharacterSlotDataInteger(5, net.ACCOUNT_CHARACTER_SLOT_ID) == 0
    assert net.GetAccountCharacterSlotDataInteger(-1, net.ACCOUNT_CHARACTER_SLOT_ID) == 0
    assert net.GetAccountCharacterSlotDataInteger(0, net.ACCOUNT_CHARACTER_SLOT_NAME) == 0
    assert net.IsConnect() == 1


def test_authentication_answers():
    cases = [
        ("refuse", "", "BESAMEKEY"),
        ("fail", "BLOCK", "BLOCK"),
        # A status filling all nine bytes has no terminator and is still read whole and no further.
        ("fail", "ABCDEFGHI", "ABCDEFGHI"),
        ("accept-wrong-password", "", "WRONGPWD"),
        # An account the server does not know is not told its password is wrong.
        ("accept-unknown-account", "", "NOID"),
    ]
    for kind, text, expected in cases:
        handler, login, _ = setup()
        if kind == "accept-wrong-password":
            net_test.AuthAnswer("accept")
            auth_login(password="nope")
        elif kind == "accept-unknown-account":
            net_test.AuthAnswer("accept")
            auth_login(user="nobody")
        else:
            net_test.AuthAnswer(kind, text)
            auth_login()
        assert net_test.Pump(10000, lambda: handler.has("OnLoginFailure")), (kind, handler.calls)
        assert handler.args("OnLoginFailure") == (expected,), (kind, handler.calls)
        assert not net.IsConnect()


def test_game_login_failure_and_prompts():
    handler, login, _ = setup()
    net_test.AuthAnswer("accept")
    net_test.GamePrompts([116, 201, 202, 203])
    net_test.GameLoginFailure("NOCHAR")
    auth_login()
    assert net_test.Pump(10000, lambda: login.has("OnLoginFailure")), login.calls
    assert login.args("OnMatrixCard") == (1, 2, 3, 4, 10, 11, 12, 13)
    assert login.args("BINARY_OnRunupMatrixQuiz") == ("QUIZ-7",)
    assert login.has("BINARY_OnNEWCIBNPasspodRequest")
    assert login.has("BINARY_OnNEWCIBNPasspodFailure")
    assert login.args("OnLoginFailure") == ("NOCHAR",)
    net_test.GamePrompts([])
    net_test.GameLoginFailure("")


def test_matrix_card_answer_continues_the_login():
    handler, login, _ = setup()
    net_test.AuthAnswer("matrix")
    auth_login()
    assert net_test.Pump(10000, lambda: handler.has("OnMatrixCard")), handler.calls
    assert handler.args("OnMatrixCard") == (1, 2, 3, 4, 10, 11, 12, 13)
    net.SendChinaMatrixCardPacket("ABCDEFGHIJ")
    # The answer is cut to eight characters; the server then accepts and the game login starts.
    assert net_test.Pump(10000, lambda: net_test.AuthLastAnswer() != ""), handler.calls
    assert net_test.AuthLastAnswer() == "108 ABCDEFGH"
    assert net_test.Pump(10000, lambda: 109 in net_test.GameReceived()), handler.calls


def test_connect_failure_reaches_the_scripts():
    handler, login, _ = setup()
    # A port nobody listens on: the authentication handler and the login window learn of it.
    net.ConnectToAccountServer("127.0.0.1", 1, "127.0.0.1", 1)
    assert net_test.Pump(10000, lambda: handler.has("OnConnectFailure")), handler.calls
    net.ConnectTCP("127.0.0.1", 1)
    assert net_test.Pump(10000, lambda: login.has("OnConnectFailure")), login.calls


def test_server_closing_returns_to_the_login_phase():
    handler, login, _ = setup()
    net_test.AuthAnswer("accept")
    auth_login()
    assert net_test.Pump(10000, lambda: handler.has("SetSelectCharacterPhase"))
    net_test.GameClose()
    assert net_test.Pump(10000, lambda: handler.has("SetLoginPhase")), handler.calls
    assert not net.IsConnect()
