# The sample's login window and the text fields the start scripts type into: a board with the id and
# password fields, a "Remember login" box and two buttons. The fields edit through the input method. While
# the box is ticked, the login given at "Login" is kept in the client's settings and filled in at the next
# start; untick it and the login is forgotten. The password is never kept.
import dbg
import ime
import systemSetting
import wndMgr

LOGIN_PICTURES = "sample/login/"
LOGIN_FONT = "Arial:14"
# The window's title is drawn in the installation's title face.
TITLE_FONT = "Georgia:18"
# The virtual key of Escape, as the window's key messages carry it.
VK_ESCAPE = 0x1B


class _Silent:
    """The handler of a window that raises nothing."""


class Widget:
    """A window of the interface and the callbacks it raises; the handler the window calls."""
    def __init__(self, register, layer="UI", parent=None, x=0, y=0):
        self.hwnd = register(self, layer)
        if parent:
            wndMgr.SetParent(self.hwnd, parent.hwnd)
        wndMgr.SetWindowPosition(self.hwnd, x, y)
        self.events = {}

    def show(self):
        wndMgr.Show(self.hwnd)
        return self

    def __getattr__(self, name):
        # The callbacks given an action, as they are now; the window raises no other.
        events = self.__dict__.get("events", {})
        if name in events:
            return events[name]
        raise AttributeError(name)


def text_line(parent, x, y, text, color=0xFFE8DFC8, secret=False, font=LOGIN_FONT):
    line = Widget(wndMgr.RegisterTextLine, parent=parent, x=x, y=y)
    wndMgr.SetFontName(line.hwnd, font)
    wndMgr.SetFontColor(line.hwnd, color)
    wndMgr.SetSecret(line.hwnd, 1 if secret else 0)
    wndMgr.SetText(line.hwnd, text)
    return line.show()


class EditField:
    """A text line the player types into: while it has the focus it edits through the input method's
    edit buffer and shows the buffer's text, composition included, with the caret. Tab moves on, Return
    submits."""
    def __init__(self, parent, x, y, max_bytes, secret=False, on_tab=None, on_return=None, name=""):
        self.line = text_line(parent, x, y, "", secret=secret)
        self.max_bytes = max_bytes
        self.secret = secret
        self.name = name
        self.measure = None
        # Passwords are typed letter by letter: no composition in them.
        self.composes = not secret
        self.on_tab = on_tab
        self.on_return = on_return
        # Called after each change of the text, and for Escape while the field has the focus.
        self.on_update = None
        self.on_escape = None
        self.line.events.update(OnSetFocus=self.OnSetFocus, OnKillFocus=self.OnKillFocus,
                                OnIMEUpdate=self.OnIMEUpdate, OnIMETab=self.OnIMETab, OnIMEReturn=self.OnIMEReturn,
                                OnIMEKeyDown=self.OnIMEKeyDown, OnPressEscapeKey=self.OnPressEscapeKey)

    @property
    def hwnd(self):
        return self.line.hwnd

    def Focus(self):
        wndMgr.SetFocus(self.hwnd)

    def FocusAtPointer(self):
        """A click on the field's letters (the stars of a password): the field takes the keys, the caret
        between the two letters nearest the pointer."""
        self.Focus()
        text = self.GetText()
        x, _ = wndMgr.GetMouseLocalPosition(self.hwnd)
        width, _ = wndMgr.GetTextSize(self.hwnd)
        caret = len(text)
        if text and x < width:
            if self.secret:
                # Every star is as wide as the next.
                caret = int(round(x * len(text) / float(width)))
            else:
                caret = next((index for index in range(len(text) + 1)
                              if index == len(text) or x < (self.__Width(text[:index]) +
                                                            self.__Width(text[:index + 1])) // 2), len(text))
        ime.SetCursorPosition(max(0, min(caret, len(text))))
        dbg.TraceError("system.py: login: the %s field clicked, the caret after letter %d of %d" %
                       (self.name or "text", caret, len(text)))
        return 1

    def __Width(self, text):
        """How wide the field draws a text: measured on a hidden line of the field's font."""
        if self.measure is None:
            self.measure = wndMgr.RegisterTextLine(_Silent(), "UI")
            wndMgr.SetParent(self.measure, self.hwnd)
            wndMgr.SetFontName(self.measure, LOGIN_FONT)
        wndMgr.SetText(self.measure, text)
        return wndMgr.GetTextSize(self.measure)[0]

    def HasFocus(self):
        return wndMgr.IsFocus(self.hwnd)

    def GetText(self):
        return wndMgr.GetText(self.hwnd)

    def SetText(self, text):
        wndMgr.SetText(self.hwnd, text)
        if self.HasFocus():
            ime.SetText(text)
            ime.MoveEnd()

    def OnSetFocus(self):
        ime.SetMax(self.max_bytes)
        ime.SetUserMax(self.max_bytes)
        ime.SetText(self.GetText())
        ime.MoveEnd()
        if self.composes:
            ime.EnableIME()
        else:
            ime.DisableIME()
        ime.EnableCaptureInput()
        wndMgr.ShowCursor(self.hwnd)

    def OnKillFocus(self):
        ime.DisableCaptureInput()
        # Keys that no field takes are the game's (W A S D walk): the input method composes none of them,
        # or the next field opened would receive what they composed.
        ime.DisableIME()
        wndMgr.HideCursor(self.hwnd)

    def OnIMEUpdate(self):
        wndMgr.SetText(self.hwnd, ime.GetText())
        if self.on_update:
            self.on_update()

    def OnPressEscapeKey(self):
        if not self.on_escape or not self.HasFocus():
            return 0
        self.on_escape()
        return 1

    def OnIMEKeyDown(self, key):
        # Escape as it comes, among the Returns the input method hands over: Escape then Return struck
        # within a frame closes the field before the Return is read, whatever the keyboard's poll says later.
        if key == VK_ESCAPE:
            return self.OnPressEscapeKey()
        return 0

    def OnIMETab(self):
        if self.on_tab:
            self.on_tab()
        return 1

    def OnIMEReturn(self):
        if self.on_return:
            self.on_return()
        return 1


class LoginWindow:
    """The sample login window: a board with the id and password fields and two buttons. The fields edit
    through the input method; Tab moves between them, Return or "Login" hands the id and the password to
    on_login."""
    FIELD_BYTES = 32

    def __init__(self, on_login, on_exit):
        self.remember = None
        self.board = Widget(wndMgr.RegisterImageBox)
        wndMgr.LoadImage(self.board.hwnd, LOGIN_PICTURES + "board.png")
        self.Layout(wndMgr.GetScreenWidth(), wndMgr.GetScreenHeight())
        self.title = text_line(self.board, 24, 20, "Quorvan", 0xFFF0D28A, font=TITLE_FONT)
        self.fields = {}
        order = ("id", "password")
        for row, (name, label, secret) in enumerate((("id", "Login", False), ("password", "Password", True))):
            top = 64 + row * 56
            text_line(self.board, 24, top, label, 0xFFB69B55)
            frame = Widget(wndMgr.RegisterImageBox, parent=self.board, x=24, y=top + 20)
            wndMgr.LoadImage(frame.hwnd, LOGIN_PICTURES + "field.png")
            frame.show()
            following = order[(row + 1) % len(order)]
            field = EditField(frame, 8, 4, self.FIELD_BYTES, secret=secret,
                              on_tab=lambda following=following: self.fields[following].Focus(),
                              on_return=self.submit, name=name)
            # A click anywhere in the field's frame, its letters included, gives it the keys.
            frame.events["OnMouseLeftButtonDown"] = field.FocusAtPointer
            field.line.events["OnMouseLeftButtonDown"] = field.FocusAtPointer
            self.fields[name] = field
        # What the login field holds as it is typed (the password's never).
        self.fields["id"].on_update = lambda: dbg.TraceError(
            "system.py: login: the login field holds \"%s\"" % self.fields["id"].GetText())
        self.remember = Widget(wndMgr.RegisterQuorvanCheckBox, parent=self.board, x=24, y=184)
        wndMgr.SetWindowSize(self.remember.hwnd, 16, 16)
        # A click takes the keys from the field typed into; ticked or unticked, the box hands them back, so
        # that Return still logs in.
        self.typing = self.fields["id"]
        for name in ("id", "password"):
            self.fields[name].line.events["OnSetFocus"] = (
                lambda field=self.fields[name]: self.__Typing(field))
        self.remember.events.update(OnToggleDown=self.__BackToTyping, OnToggleUp=self.__BackToTyping)
        self.remember.show()
        self.__SayRememberBox()
        text_line(self.board, 48, 184, "Remember login", 0xFFB69B55)
        saved = systemSetting.GetSaveID()
        if saved:
            wndMgr.QuorvanCheckBox_SetChecked(self.remember.hwnd, 1)
            self.fields["id"].SetText(saved)
            dbg.TraceError("system.py: login: the remembered login \"%s\" filled in" % saved)
        self.buttons = []
        for column, (caption, action) in enumerate((("Login", self.submit), ("Exit", on_exit))):
            button = Widget(wndMgr.RegisterButton, parent=self.board, x=136 + column * 112, y=214)
            wndMgr.SetUpVisual(button.hwnd, LOGIN_PICTURES + "button_up.png")
            wndMgr.SetOverVisual(button.hwnd, LOGIN_PICTURES + "button_over.png")
            wndMgr.SetDownVisual(button.hwnd, LOGIN_PICTURES + "button_down.png")
            button.events["CallEvent"] = action
            button.show()
            caption_line = text_line(button, 0, 6, caption)
            wndMgr.SetWindowHorizontalAlign(caption_line.hwnd, wndMgr.HORIZONTAL_ALIGN_CENTER)
            wndMgr.SetHorizontalAlign(caption_line.hwnd, wndMgr.TEXT_HORIZONTAL_ALIGN_CENTER)
            self.buttons.append(button)
        self.on_login = on_login
        self.board.show()
        self.fields["id"].Focus()

    def Layout(self, width, height):
        wndMgr.SetWindowPosition(self.board.hwnd, (width - 360) // 2, (height - 260) // 2)
        if self.remember:
            self.__SayRememberBox()

    def __SayRememberBox(self):
        # The middle of the box, in window pixels: where a click ticks it.
        x, y = wndMgr.GetWindowGlobalPosition(self.remember.hwnd)
        dbg.TraceError("system.py: login: the remember box at (%d, %d)" % (x + 8, y + 8))

    def __Typing(self, field):
        self.typing = field
        field.OnSetFocus()

    def __BackToTyping(self):
        self.typing.Focus()

    def IsRemembering(self):
        return bool(wndMgr.QuorvanCheckBox_IsChecked(self.remember.hwnd))

    def FillAccount(self, login, password):
        """Fills in an account where no login is remembered. A remembered login is left with the password
        box empty: the password was never kept, and no other account's is its."""
        if self.IsRemembering():
            dbg.TraceError("system.py: login: the password box is left empty for the remembered login")
            return
        self.set_field("id", login)
        self.set_field("password", password)

    def Remember(self, login):
        """Keeps the login in the settings while the box is ticked, and forgets it once it is not. A login
        the settings cannot keep whole (too long, a line break, a blank at an end) is not kept cut short:
        it is forgotten."""
        kept = systemSetting.GetSaveID()
        wanted = login if self.IsRemembering() else ""
        if wanted == kept:
            return
        # The settings forget a login only by keeping an empty one.
        systemSetting.SetSaveID(1, wanted)
        if systemSetting.GetSaveID() != wanted:
            dbg.TraceError("system.py: login: %r cannot be remembered" % wanted)
            wanted = ""
            systemSetting.SetSaveID(1, wanted)
            if wanted == kept:
                return
        systemSetting.SaveConfig()
        dbg.TraceError("system.py: login: %s" % ("remembered \"%s\"" % wanted if wanted else "nothing remembered"))

    def set_field(self, name, text):
        self.fields[name].SetText(text)

    def submit(self):
        login = self.fields["id"].GetText()
        self.Remember(login)
        self.on_login(login, self.fields["password"].GetText())

    def destroy(self):
        ime.DisableCaptureInput()
        for widget in [self.board] + self.buttons:
            wndMgr.Destroy(widget.hwnd)
