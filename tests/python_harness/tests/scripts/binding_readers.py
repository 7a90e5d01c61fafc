# Each tuple reader on items of the right and of the wrong type.
import _binding

read = _binding.read

BIG = 2 ** 70

# (reader, item, expected ok, expected value); a failed read keeps the reader's initial value.
CASES = [
    ("int", 5, True, 5),
    ("int", -5, True, -5),
    ("int", True, True, 1),
    ("int", 2 ** 32 + 3, True, 3),          # a C long stored in 32 bits keeps the low bits
    ("int", BIG, False, 12345),             # too large for a C long
    ("int", "5", False, 12345),
    ("int", 5.0, False, 12345),
    ("int", None, False, 12345),
    ("long", 7, True, 7),
    ("long", b"7", False, 12345),
    ("byte", 0x1FF, True, 0xFF),
    ("byte", -1, True, 0xFF),
    ("byte", 1.0, False, 123),
    ("word", 0x12345, True, 0x2345),
    ("word", [], False, 12345),
    ("bool", 0, True, False),
    ("bool", 2, True, True),
    ("bool", BIG, True, True),
    ("bool", False, True, False),
    ("bool", "", False, False),
    ("uint", 0xFFFFFFFF, True, 0xFFFFFFFF),
    ("uint", -1, False, 12345),             # negative values are refused
    ("uint", 1.0, False, 12345),
    ("uinttoint", 0xFFFFFFFF, True, -1),
    ("uinttoint", -2, False, 12345),
    ("coordinate", -40, True, -40),
    ("coordinate", 2 ** 24, True, 2 ** 24),
    ("coordinate", 2 ** 24 + 1, True, 2 ** 24),   # held to the interface's bound, not wrapped
    ("coordinate", 2 ** 32 + 3, True, 2 ** 24),
    ("coordinate", -(2 ** 31), True, -(2 ** 24)),
    ("coordinate", BIG, True, 2 ** 24),
    ("coordinate", -BIG, True, -(2 ** 24)),
    ("coordinate", False, True, 0),
    ("coordinate", 1.0, False, 12345),
    ("coordinate", "1", False, 12345),
    ("int64", -(2 ** 63), True, -(2 ** 63)),
    ("int64", 2 ** 63, False, 12345),
    ("int64", "1", False, 12345),
    ("uint64", 2 ** 64 - 1, True, 2 ** 64 - 1),
    ("uint64", -1, False, 12345),
    ("uint64", 1.5, False, 12345),
    ("float", 2.5, True, 2.5),
    ("float", 3, True, 3.0),
    ("float", True, True, 1.0),
    ("float", "2.5", False, 1.5),
    ("float", 10 ** 400, False, 1.5),       # too large for a double
    ("double", 0.1, True, 0.1),
    ("double", -4, True, -4.0),
    ("double", None, False, 1.5),
]


def test_reader_table():
    for kind, item, ok, value in CASES:
        got = read(kind, (item,), 0)
        assert got == (ok, value, False), (kind, item, got)


def test_index_outside_the_tuple():
    for kind in ("int", "bool", "uint", "coordinate", "int64", "uint64", "float", "double", "string", "object"):
        ok, _, pending = read(kind, (1, 2), 2)
        assert not ok and not pending, kind
        ok, _, pending = read(kind, (1, 2), -1)
        assert not ok and not pending, kind


def test_string_reader_encodes_str_to_the_code_page():
    _binding.set_code_page(949)
    korean = "\ud55c\uad6d"  # two Hangul syllables
    for kind in ("string", "string_copy"):
        assert read(kind, (korean,), 0) == (True, b"\xc7\xd1\xb1\xb9", False), kind
        assert read(kind, (b"\xc7\xd1raw",), 0) == (True, b"\xc7\xd1raw", False), kind
        assert read(kind, ("plain",), 0) == (True, b"plain", False), kind
        # Text the code page cannot hold is refused without an error left behind.
        assert read(kind, ("\u0e01",), 0) == (False, None, False), kind
        for item in (1, 1.5, None, [], bytearray(b"x")):
            assert read(kind, (item,), 0) == (False, None, False), (kind, item)


def test_string_reader_in_utf8():
    _binding.set_code_page(65001)
    try:
        assert read("string", ("\ud55c",), 0) == (True, "\ud55c".encode(), False)
        assert read("string_copy", ("\ud55c",), 0) == (True, "\ud55c".encode(), False)
    finally:
        _binding.set_code_page(949)


def test_narrow_text_survives_the_round_trip():
    _binding.set_code_page(949)
    raw = b"\xc7\xd1 ok \xff\x80"  # a Hangul syllable, then bytes that are not valid code page 949
    text = _binding.from_code_page(raw)
    assert text.startswith("\ud55c ok "), repr(text)
    assert read("string", (text,), 0) == (True, raw, False)
    assert read("string_copy", (text,), 0) == (True, raw, False)


def test_many_strings_in_one_call_keep_their_bytes():
    _binding.set_code_page(949)
    words = tuple("\ud55c%d" % i for i in range(40))
    for i, word in enumerate(words):
        assert read("string", words, i)[1] == b"\xc7\xd1" + str(i).encode()


def test_object_reader_returns_the_item():
    marker = object()
    ok, value, pending = read("object", (1, marker), 1)
    assert ok and value is marker and not pending
