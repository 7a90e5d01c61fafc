# None results, the two ways of failing a call, and the do-nothing profiler module.
import _binding
import profiler


def test_bad_argument_raises_type_error():
    try:
        _binding.raise_bad()
    except TypeError as error:
        assert str(error) == "bad argument type for built-in operation"
    else:
        raise AssertionError("no TypeError")
    assert _binding.strict_int(4) == 4
    try:
        _binding.strict_int("4")
    except TypeError:
        pass
    else:
        raise AssertionError("a str was read as an int")


def test_formatted_failure_raises_runtime_error_cut_to_512():
    try:
        _binding.raise_formatted("x" * 600)
    except RuntimeError as error:
        assert str(error) == "x" * 512
    else:
        raise AssertionError("no RuntimeError")


def test_quiet_failure_returns_none():
    assert _binding.quiet_int(3) == 3
    assert _binding.quiet_int("3") is None
    assert _binding.quiet_int() is None


def test_unsigned_64_bit_result():
    assert _binding.max_uint64() == 2 ** 64 - 1


def test_profiler_accepts_anything_and_returns_none():
    assert profiler.Push("frame") is None
    assert profiler.Pop("frame") is None
    assert profiler.Push() is None
    assert profiler.Pop(5) is None
