# Event calls: named methods on script objects, missing and raising handlers, callables.
import io
import sys

import _binding


class Handler:
    def __init__(self):
        self.events = []
        self.not_callable = 5

    def OnEvent(self, *args):
        self.events.append(args)
        return "done"

    def Fail(self):
        return 1 / 0

    def Seven(self):
        return 7

    def Float(self):
        return 2.9

    def Huge(self):
        return 2 ** 80

    def Text(self):
        return "x"

    def Zero(self):
        return 0

    def NoneResult(self):
        return None


class SenderStream:
    """Stands in for sys.stderr the way the scripts route tracebacks to the exception sender."""

    def write(self, text):
        _binding.sender_append(text)

    def flush(self):
        pass


def test_method_call_passes_arguments_and_returns_result():
    handler = Handler()
    assert _binding.call_method(handler, "OnEvent", (1, "a")) == (True, "done", False)
    assert _binding.call_method(handler, "@OnEvent", (2,)) == (True, "done", False)
    assert handler.events == [(1, "a"), (2,)]
    assert _binding.call_method_no_result(handler, "OnEvent", ()) == (True, False)


def test_missing_or_uncallable_method_is_ignored():
    handler = Handler()
    for name in ("Missing", "@Missing", "not_callable"):
        assert _binding.call_method(handler, name, ()) == (False, None, False), name
    assert _binding.call_method_no_result(handler, "Missing", ()) == (False, False)
    assert _binding.call_method_no_result(None, "OnEvent", ()) == (False, False)
    assert handler.events == []


def test_raising_handler_is_printed_and_the_next_call_works():
    handler = Handler()
    saved = sys.stderr
    captured = io.StringIO()
    sys.stderr = captured
    try:
        assert _binding.call_method(handler, "Fail", ()) == (False, None, False)
    finally:
        sys.stderr = saved
    printed = captured.getvalue()
    assert "Traceback" in printed and "ZeroDivisionError" in printed and "in Fail" in printed, printed
    assert _binding.call_method(handler, "OnEvent", (3,)) == (True, "done", False)
    assert handler.events == [(3,)]


def test_raising_handler_reaches_the_exception_sender():
    handler = Handler()
    saved = sys.stderr
    sends_before, _ = _binding.sender_state()
    _binding.sender_append("stale text from before")
    sys.stderr = SenderStream()
    try:
        assert _binding.call_method_no_result(handler, "Fail", ()) == (False, False)
    finally:
        sys.stderr = saved
    sends, text = _binding.sender_state()
    assert sends == sends_before + 1
    assert text.startswith("Traceback"), text  # emptied before printing
    assert "ZeroDivisionError" in text


def test_integer_result():
    handler = Handler()
    assert _binding.call_method_int(handler, "Seven", ()) == (True, 7, False)
    assert _binding.call_method_int(handler, "Float", ()) == (True, 2, False)
    assert _binding.call_method_int(handler, "Text", ())[::2] == (False, False)
    assert _binding.call_method_int(handler, "Huge", ())[::2] == (False, False)
    assert _binding.call_method_int(handler, "Missing", ())[::2] == (False, False)


def test_bool_result():
    handler = Handler()
    assert _binding.call_method_bool(handler, "Zero", ()) == (True, False, False)
    assert _binding.call_method_bool(handler, "Seven", ()) == (True, True, False)
    assert _binding.call_method_bool(handler, "Text", ()) == (True, True, False)
    assert _binding.call_method_bool(handler, "NoneResult", ()) == (True, True, False)
    assert _binding.call_method_bool(handler, "Missing", ())[::2] == (False, False)


def test_call_object():
    assert _binding.call_object(lambda a, b: a + b, (2, 3)) == (True, 5, False)
    assert _binding.call_object(5, ()) == (False, None, False)
    saved = sys.stderr
    sys.stderr = io.StringIO()
    try:
        assert _binding.call_object(lambda: [][1], ()) == (False, None, False)
        printed = sys.stderr.getvalue()
    finally:
        sys.stderr = saved
    assert "IndexError" in printed, printed
    assert _binding.call_object(lambda: "again", ()) == (True, "again", False)
