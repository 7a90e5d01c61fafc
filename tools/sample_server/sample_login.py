# Logs in to the sample servers without a window: the authentication login, the character list, the
# first character, loading and entering the game, driven by the callbacks of module "net". The frame
# loop (or a test) keeps the network objects running; this only reacts.
import net

SAMPLE_ACCOUNT = ("sample", "sample")


class SampleLogin:
    def __init__(self, auth, game, mark=None, account=SAMPLE_ACCOUNT, slot=0, report=print):
        self.auth, self.game, self.mark = auth, game, mark
        self.account, self.slot, self.report = account, slot, report
        self.state = "idle"
        self.error = ""
        # Called with the function that selects a slot when the selection waits for the player; None
        # selects the given slot at once.
        self.pick = None
        # The map that did not load where the server put the character ("" when no map covers the place),
        # None until then and again once the player picks.
        self.failed_map = None

    # Start-up ---------------------------------------------------------------------------------------
    def Start(self):
        # The game connection's buffers, as the game's own scripts size them before the first connect.
        net.SetTCPRecvBufferSize(128 * 1024)
        net.SetTCPSendBufferSize(4096)
        net.SetHandler(self)
        net.SetAccountConnectorHandler(self)
        for index in (net.PHASE_WINDOW_LOGIN, net.PHASE_WINDOW_SELECT, net.PHASE_WINDOW_LOAD):
            net.SetPhaseWindow(index, self)
        if self.mark:
            net.SetMarkServer(*self.mark)
        net.SetLoginInfo(*self.account)
        self.state = "connecting"
        net.ConnectToAccountServer(self.game[0], self.game[1], self.auth[0], self.auth[1])

    def Done(self):
        return self.state in ("game", "failed", "disconnected")

    def _fail(self, why):
        self.state, self.error = "failed", why
        self.report("login failed: %s" % why)

    # Authentication and login window -----------------------------------------------------------------
    def OnConnectFailure(self):
        self._fail("cannot connect")

    def OnLoginFailure(self, status):
        # The server's refusal ("WRONGPWD", ...) or what ended the login on this side ("CLOSED", "UNKNOWN",
        # "TIMEOUT").
        self._fail(status)

    def OnHandShake(self):
        self.state = "handshake"

    def OnLoginStart(self):
        self.state = "login"

    # Stream handler -----------------------------------------------------------------------------------
    def SetSelectEmpirePhase(self):
        net.SendSelectEmpirePacket(net.EMPIRE_A)
        self.SetSelectCharacterPhase()

    def SetSelectCharacterPhase(self):
        # The list came with the login; the selection speaks the session keys from here on.
        if self.failed_map is not None:
            # Back from a map that did not load: the same character would land there again, so the player
            # chooses (the screens show why); nothing is picked for them.
            self.state = "reselect"
            self.report("back to the selection: %s" % self.MapFailure())
            return
        self.state = "select"
        if self.pick:
            self.pick(self.Select)
        else:
            self.Select(self.slot)

    def Select(self, slot):
        self.slot = slot
        self.failed_map = None
        net.SendSelectCharacterPacket(slot)

    def OnMapLoadFailure(self, name):
        # The client goes back to the selection by itself; the selection says why when it comes.
        self.failed_map = name
        self.report(self.MapFailure())

    def MapFailure(self):
        """Why the character could not enter the world, in a few words."""
        if self.failed_map:
            return "the map %s did not load" % self.failed_map
        return "no map covers the place the server sent the character to"

    def Refresh(self):
        names = [net.GetAccountCharacterSlotDataString(i, net.ACCOUNT_CHARACTER_SLOT_NAME) for i in range(5)]
        self.report("characters: %s" % ", ".join(n for n in names if n))

    def LoadData(self):
        self.state = "loading"
        net.SendEnterGamePacket()
        net.StartGame()

    def SetGamePhase(self):
        self.state = "entering"

    def OnWorldEntryReady(self, timed_out):
        self.state = "game"
        self.report("entered the game as %s (vid %d)" % (
            net.GetAccountCharacterSlotDataString(self.slot, net.ACCOUNT_CHARACTER_SLOT_NAME),
            net.GetMainActorVID()))

    def SetLoginPhase(self):
        if self.state == "game":
            self.state = "disconnected"
            self.report("disconnected from the game server")
        elif self.state not in ("failed", "disconnected"):
            self._fail("CLOSED")

    def SetLoadingPhase(self):
        pass
