"""Rules of the binding layer, through the test module built beside the extension."""

import gc
import inspect
import sys
import threading

import pytest

probe = pytest.importorskip("_morvenal_bind_probe")


# ---- borrow flags -------------------------------------------------------------------------


def test_shared_holds_nest():
    c = probe.Cell(5)
    assert c.read_with(lambda: c.get()) == 5
    assert c.read_with(lambda: c.read_with(lambda: c.get())) == 5
    assert c.add(c) == 10


@pytest.mark.parametrize(
    "outer,inner,text",
    [
        ("read_with", lambda c: c.set(1), "Already borrowed"),
        ("read_with", lambda c: c.write_with(lambda: None), "Already borrowed"),
        ("write_with", lambda c: c.get(), "Already mutably borrowed"),
        ("write_with", lambda c: c.set(1), "Already borrowed"),
        ("write_with", lambda c: probe.Cell(1).add(c), "Already mutably borrowed"),
        ("write_with", lambda c: repr(c.add), None),
    ],
)
def test_conflicts_fail_at_once(outer, inner, text):
    c = probe.Cell(0)
    if text is None:
        getattr(c, outer)(lambda: inner(c))
        return
    with pytest.raises(RuntimeError) as info:
        getattr(c, outer)(lambda: inner(c))
    assert str(info.value) == text
    # The refused call changed nothing and every hold was given back.
    c.set(7)
    assert c.get() == 7


def test_same_object_in_two_exclusive_parameters():
    c = probe.Cell(1)
    with pytest.raises(RuntimeError, match="Already borrowed"):
        c.swap(c)
    a, b = probe.Cell(1), probe.Cell(2)
    a.swap(b)
    assert (a.get(), b.get()) == (2, 1)
    c.set(3)  # no hold left behind by the refused call


# ---- threads ----------------------------------------------------------------------------------


def _in_thread(fn):
    out = {}

    def run():
        try:
            out["value"] = fn()
        except BaseException as e:  # noqa: BLE001
            out["error"] = e

    t = threading.Thread(target=run)
    t.start()
    t.join()
    return out


def test_thread_bound_objects_refuse_other_threads():
    b = probe.Bound(3)
    assert b.get() == 3 and probe.bound_read(b) == 3
    for fn in (lambda: b.get(), lambda: probe.bound_read(b)):
        out = _in_thread(fn)
        assert isinstance(out.get("error"), RuntimeError)
        assert "Bound" in str(out["error"]) and "another thread" in str(out["error"])
    assert b.get() == 3


def test_unbound_objects_work_on_any_thread():
    c = probe.Cell(4)
    assert _in_thread(lambda: c.get()) == {"value": 4}


def test_thread_bound_object_dropped_elsewhere_is_reported():
    reports = []
    old = sys.unraisablehook
    sys.unraisablehook = lambda r: reports.append(r)
    try:
        holder = [probe.Bound(1)]
        _in_thread(lambda: holder.clear())
        gc.collect()
    finally:
        sys.unraisablehook = old
    assert len(reports) == 1
    assert reports[0].exc_type is RuntimeError
    assert "dropped on another thread" in str(reports[0].exc_value)


# ---- argument parsing -------------------------------------------------------------------------


@pytest.mark.parametrize(
    "args,kwargs,expected",
    [
        ((0,), {}, (0, 1, (), None, True)),
        ((0, 2, 3, 4), {}, (0, 2, (3, 4), None, True)),
        ((), {"a": 0, "b": 2, "c": 3}, (0, 2, (), 3, True)),
        ((0,), {"d": False}, (0, 1, (), None, False)),
        ((0, 2, 3), {"c": "x", "d": None}, (0, 2, (3,), "x", None)),
    ],
)
def test_parameter_kinds(args, kwargs, expected):
    assert probe.kinds(*args, **kwargs) == expected


@pytest.mark.parametrize(
    "call,text",
    [
        (lambda: probe.kinds(), "kinds() missing required argument 'a'"),
        (lambda: probe.kinds(1, a=1), "kinds() got multiple values for argument 'a'"),
        (lambda: probe.kinds(1, rest=2), "kinds() got an unexpected keyword argument 'rest'"),
        (lambda: probe.kinds(1, e=2), "kinds() got an unexpected keyword argument 'e'"),
        (lambda: probe.keyword_only(1, 2), "keyword_only() takes 1 positional argument but 2 were given"),
        (lambda: probe.keyword_only(1, y="2"), "argument 'y'"),
        (lambda: probe.Cell(1).set(), "set() missing required argument 'value'"),
    ],
)
def test_parsing_errors(call, text):
    with pytest.raises(TypeError) as info:
        call()
    assert text in str(info.value)


def test_signatures_from_docstrings():
    assert str(inspect.signature(probe.kinds)) == "(a, b=1, *rest, c=None, d=True)"
    assert str(inspect.signature(probe.keyword_only)) == "(x, *, y=None)"
    assert str(inspect.signature(probe.Cell)) == "(value)"
    assert str(inspect.signature(probe.Cell.set)) == "(self, /, value)"
    assert probe.keyword_only(1, y=2) == (1, 2) and probe.keyword_only(x=1) == (1, None)


def test_keyword_names_need_not_be_interned():
    key = "".join(["d"])
    assert probe.kinds(0, **{key: 5})[4] == 5


# ---- conversions --------------------------------------------------------------------------


class Idx:
    def __init__(self, v):
        self.v = v

    def __index__(self):
        return self.v


INT_CASES = [
    ("i8", -128, 127),
    ("u8", 0, 255),
    ("i32", -(2**31), 2**31 - 1),
    ("u32", 0, 2**32 - 1),
    ("i64", -(2**63), 2**63 - 1),
    ("u64", 0, 2**64 - 1),
]


@pytest.mark.parametrize("name,lo,hi", INT_CASES)
def test_int_widths(name, lo, hi):
    f = getattr(probe, name)
    assert f(lo) == lo and f(hi) == hi and f(Idx(hi)) == hi and f(True) == 1
    for bad in (lo - 1, hi + 1, 2**200, -(2**200), Idx(hi + 1)):
        with pytest.raises(OverflowError, match="argument 'v'"):
            f(bad)
    for wrong in (1.0, "1", None, b"1"):
        with pytest.raises(TypeError, match="argument 'v'"):
            f(wrong)


@pytest.mark.parametrize(
    "fn,ok,bad",
    [
        (probe.f64, [(1.5, 1.5), (2, 2.0)], ["x", None]),
        (probe.flag, [(True, True), (False, False)], [1, 0, None]),
        (probe.text, [("hé🦀", "hé🦀"), ("", "")], [b"x", 1]),
        (probe.raw, [(b"\x00\xff", b"\x00\xff")], ["x", bytearray(b"x")]),
        (probe.maybe, [(None, None), (5, 5)], ["5"]),
    ],
)
def test_other_conversions(fn, ok, bad):
    for arg, result in ok:
        assert fn(arg) == result
    for arg in bad:
        with pytest.raises(TypeError, match="argument 'v'"):
            fn(arg)
    assert probe.maybe() is None


def test_str_with_lone_surrogate_is_refused():
    with pytest.raises(UnicodeEncodeError):
        probe.text("\ud800")


def test_wrong_class_names_parameter():
    with pytest.raises(TypeError, match="argument 'b': expected Bound, got Cell"):
        probe.bound_read(probe.Cell(1))


# ---- classes ----------------------------------------------------------------------------------


def test_class_without_constructor():
    h = probe.hidden()
    assert type(h) is probe.Hidden
    with pytest.raises(TypeError):
        probe.Hidden()
    assert probe.Hidden.__text_signature__ is None


def test_tuple_call_path():
    c = probe.Cell.__new__(probe.Cell, value=9)
    assert c.get() == 9


# ---- errors -----------------------------------------------------------------------------------


@pytest.mark.parametrize("code,reason", [(0, "Ok"), (3, "InvalidArgument"), (5, "NotFound"), (16, "Unauthenticated")])
def test_hv_error_mapping(code, reason):
    with pytest.raises(Exception) as info:
        probe.hv_error(code, "m é")
    e = info.value
    assert type(e) is probe.hv_error_type()
    assert type(e).__name__ == "PyHvError" and type(e).__module__ == "morvenal_py"
    assert str(e) == f"{reason}: m é" and e.args == (f"{reason}: m é",)
    assert (e.code, e.reason, e.message) == (code, reason, "m é")


def test_value_error_carries_full_text():
    with pytest.raises(ValueError) as info:
        probe.value_error(9, "mismatched model")
    assert str(info.value) == "FailedPrecondition: mismatched model"


def test_stop_becomes_system_error():
    with pytest.raises(SystemError) as info:
        probe.stop("0th power?")
    assert str(info.value) == "0th power?"
    assert probe.i32(1) == 1  # the interpreter carries on


# ---- garbage collection and read-only attributes --------------------------------------------


def test_cycles_through_holding_objects_are_collected():
    class Marker:
        pass

    marker = Marker()
    import weakref

    alive = weakref.ref(marker)
    a = probe.Holder(marker)
    b = probe.Holder(a)
    a.put(b)  # a -> b -> a
    marker.back = a
    assert gc.is_tracked(a)
    assert b in gc.get_referents(a)
    del a, b, marker
    gc.collect()
    assert alive() is None


def test_read_only_attribute():
    h = probe.Holder(5)
    assert h.held == 5
    assert type(h).held.__doc__ == "The held object."
    with pytest.raises(AttributeError):
        h.held = 6
