import doctest
import os
import subprocess
import sys
import threading

import pytest

import morvenal_py
from morvenal_py.lisp import LispEnv
from small_stack import run_on_small_stack

EVAL_DOC = (
    "eval($self, expr)\n--\n\n"
    "Evaluate a LISP expression string once and pretty-print the result.\n\n"
    "Parses the input, evaluates it once, and renders the result.\n\n"
    "Args:\n    expr (str): An S-expression to evaluate.\n\n"
    "Returns:\n    str: pretty-printed result.\n\n"
    "Raises:\n    ValueError: on parse or evaluation failure.\n\n"
    "Examples:\n"
    "    >>> env = LispEnv()\n"
    '    >>> env.eval("(CAR (QUOTE (A B C)))")\n'
    "    'A'"
)


# ---- the submodule and its class ---------------------------------------------------------


def test_submodule_is_registered_before_memory_and_proto_label():
    assert morvenal_py.lisp.__name__ == "morvenal_py.lisp"
    assert sys.modules["morvenal_py.lisp"] is morvenal_py.lisp
    assert morvenal_py.lisp.__all__ == ["LispEnv"]
    assert morvenal_py.lisp.LispEnv is LispEnv
    names = morvenal_py.__all__
    tail = [n for n in names if n in ("REASON_UNAUTHENTICATED", "lisp", "memory", "_train_parse_response", "proto_label")]
    expected = ["REASON_UNAUTHENTICATED", "lisp", "memory", "_train_parse_response", "proto_label"]
    assert tail == [n for n in expected if n in names]
    assert names.index("lisp") == names.index("REASON_UNAUTHENTICATED") + 1


def test_class_surface():
    assert LispEnv.__module__ == "builtins"
    assert LispEnv.__doc__ == (
        "VSA-based LISP interpreter environment.\n\n"
        "Every data structure is a hypervector; every operation is VSA algebra."
    )
    assert LispEnv.__text_signature__ == "(model=1, path=None, namespace=None)"
    assert {n for n in vars(LispEnv) if not n.startswith("__")} == {"eval", "eval_full", "parse_display", "model"}
    with pytest.raises(TypeError):
        type("Sub", (LispEnv,), {})


def test_method_docstrings():
    assert LispEnv.eval.__doc__ == EVAL_DOC.split("--\n\n", 1)[1]
    assert LispEnv.eval.__text_signature__ == "($self, expr)"
    assert LispEnv.model.__doc__ == (
        "Return the model constant for this environment.\n\nReturns:\n    int: a ``hv.MODEL_*`` constant."
    )
    assert LispEnv.parse_display.__doc__ == (
        "Parse and pretty-print an S-expression without evaluating it.\n\n"
        "Args:\n    expr (str): An S-expression to parse.\n\n"
        "Returns:\n    str: the parsed structure rendered as a string.\n\n"
        "Raises:\n    ValueError: on parse failure."
    )
    assert LispEnv.eval_full.__doc__ == (
        "Evaluate a LISP expression repeatedly until it stabilizes.\n\n"
        "Useful for expressions that require multiple evaluation passes\n"
        "(e.g. recursive ``LABEL``-based functions).\n\n"
        "Args:\n    expr (str): An S-expression to evaluate to a fixed point.\n\n"
        "Returns:\n    str: pretty-printed final result.\n\n"
        "Raises:\n    ValueError: on parse or evaluation failure."
    )


def test_eval_docstring_example_passes_as_a_doctest():
    finder = doctest.DocTestFinder()
    tests = finder.find(LispEnv.eval, "LispEnv.eval", globs={"LispEnv": LispEnv})
    assert len(tests) == 1 and len(tests[0].examples) == 2
    runner = doctest.DocTestRunner()
    runner.run(tests[0])
    assert runner.summarize(verbose=False) == doctest.TestResults(failed=0, attempted=2)


# ---- construction ------------------------------------------------------------------------


def test_defaults_and_models():
    assert LispEnv().model() == 1
    for model in (1, 2, 3):
        assert LispEnv(model).model() == model
    assert LispEnv(model=2, namespace="work").model() == 2


@pytest.mark.parametrize("model", [0, 6, -1, 2**31 - 1])
def test_unknown_models(model):
    with pytest.raises(ValueError) as info:
        LispEnv(model)
    assert str(info.value) == f"unknown model: {model}"


@pytest.mark.parametrize("model,name", [(4, "Model256m14bit"), (5, "Model4g16bit")])
def test_models_without_store_keys(model, name, tmp_path):
    for kwargs in ({}, {"path": str(tmp_path / "db")}):
        with pytest.raises(ValueError) as info:
            LispEnv(model, **kwargs)
        assert str(info.value) == f"FailedPrecondition: index does not support model {name}"
    assert not (tmp_path / "db").exists()


@pytest.mark.parametrize(
    "args,kwargs",
    [(("1",), {}), ((1.0,), {}), ((2**31,), {}), ((1, 5), {}), ((1, None, 7), {}), ((), {"bogus": 1})],
)
def test_argument_types(args, kwargs):
    with pytest.raises((TypeError, OverflowError)):
        LispEnv(*args, **kwargs)


# ---- reading, evaluating, printing -------------------------------------------------------


@pytest.fixture(params=["memory", "embedded"])
def env(request, tmp_path):
    if request.param == "memory":
        return LispEnv()
    return LispEnv(path=str(tmp_path / "db"))


EVALUATIONS = [
    ("A", "A"),
    ("(QUOTE A)", "A"),
    ("(QUOTE (A B))", "(A B)"),
    ("(CAR (QUOTE (A B C)))", "A"),
    ("(CDR (QUOTE (A B C)))", "(B C)"),
    ("(CONS (QUOTE A) (QUOTE B))", "(A . B)"),
    ("(EQ (QUOTE A) (QUOTE A))", "T"),
    ("(EQ (QUOTE (A)) (QUOTE (A)))", "F"),
    ("(ATOM (QUOTE A))", "T"),
    ("(ATOM (QUOTE (A)))", "F"),
    ("(COND)", "NIL"),
    ("(COND ((EQ (QUOTE A) (QUOTE B)) (QUOTE X)) (T (QUOTE Y)))", "Y"),
    ("(DEFINE SND (LAMBDA (X Y) Y))", "NIL"),
    ("(SND (QUOTE A) (QUOTE B))", "B"),
    ("(SND (QUOTE A))", "(LAMBDA (Y) Y)"),
    ("(FOO (QUOTE A))", "(FOO (QUOTE A))"),
    ("((LAMBDA (X) (CONS X X)) (QUOTE A))", "(A . A)"),
    ("((LABEL LAST (LAMBDA (L) (COND ((ATOM (CDR L)) (CAR L)) (T (LAST (CDR L)))))) (QUOTE (A B C)))", "C"),
    ("(car (quote (straße b)))", "STRASSE"),
]


def test_evaluations(env):
    for text, value in EVALUATIONS:
        assert env.eval(expr=text) == value, text


# Symbols whose pods agree in their high 32 bits: their ids share a short id, and with it every
# posting. A car or cdr must still give the symbol that the cell holds, whichever of the pair has
# the lower pod.
SHORT_ID_PAIRS = [("K10103", "K116752"), ("K85444", "K159250"), ("K109374", "K174890")]
HELD_AND_OTHER = [pair for a, b in SHORT_ID_PAIRS for pair in ((a, b), (b, a))]


def short_id_evaluations(held, other):
    return [
        (f"(QUOTE ({other} {held}))", f"({other} {held})"),
        (f"(QUOTE ({held} {other} {held}))", f"({held} {other} {held})"),
        (f"(CAR (QUOTE ({held} B)))", held),
        (f"(CDR (QUOTE (B . {held})))", held),
    ]


@pytest.mark.parametrize("held, other", HELD_AND_OTHER)
def test_symbols_sharing_a_short_id_come_back_as_held(env, held, other):
    for text, value in short_id_evaluations(held, other):
        assert env.eval(text) == value, text


@pytest.mark.parametrize("held, other", HELD_AND_OTHER)
def test_symbols_sharing_a_short_id_come_back_as_held_in_a_store_reopened_by_another_process(tmp_path, held, other):
    path = str(tmp_path / "db")
    first = LispEnv(path=path)
    assert first.eval(f"(QUOTE ({other} {held}))") == f"({other} {held})"
    del first
    cases = short_id_evaluations(held, other)
    code = (
        f"from morvenal_py.lisp import LispEnv\n"
        f"env = LispEnv(path={path!r})\n"
        f"for text in {[text for text, _ in cases]!r}: print(env.eval(text))\n"
    )
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=os.environ, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == [value for _, value in cases]


def test_eval_full_and_parse_display(env):
    assert env.eval_full("(QUOTE A)") == "(QUOTE A)"
    assert env.eval("(QUOTE A)") == "A"
    assert env.eval_full("(CAR (QUOTE (A B)))") == "A"
    assert env.parse_display("(quote a)") == "(QUOTE A)"
    assert env.parse_display("(a (b c) . d)") == "(A (B C) . D)"
    assert env.parse_display("()") == "NIL"


@pytest.mark.parametrize(
    "text,message",
    [("", "empty input"), (" \u3000", "empty input"), ("(A", "missing )"), (")", "unexpected )"),
     ("(A .", "unexpected EOF"), ("(A . B C)", "missing ) after dotted pair")],
)
def test_parse_errors(text, message):
    env = LispEnv()
    for method in (env.eval, env.eval_full, env.parse_display):
        with pytest.raises(ValueError) as info:
            method(text)
        assert str(info.value) == f"parse error: InvalidArgument: {message}"


def test_eval_errors():
    env = LispEnv()
    with pytest.raises(ValueError) as info:
        env.eval("(CAR (CAR (QUOTE A)))")
    assert str(info.value) == "eval error: FailedPrecondition: expected Sparkle"
    with pytest.raises(TypeError):
        env.eval(b"(A)")


# ---- bounds ------------------------------------------------------------------------------


def run_on_thread(stack_bytes, fn):
    """Runs fn on a thread with the given stack; returns its result or raised exception."""
    old = threading.stack_size(stack_bytes)
    out = []
    try:
        def body():
            try:
                out.append(fn())
            except Exception as error:  # handed back to the test
                out.append(error)
        thread = threading.Thread(target=body)
        thread.start()
        thread.join()
    finally:
        threading.stack_size(old)
    return out[0]


def test_deep_nesting_is_a_parse_error_on_a_small_stack():
    env = LispEnv()
    deep = "(" * 100_000 + ")" * 100_000
    result = run_on_thread(1 << 20, lambda: env.parse_display(deep))
    assert isinstance(result, ValueError)
    assert str(result) == "parse error: InvalidArgument: lists nested deeper than 1000 levels"


def test_runaway_recursion_is_an_eval_error_within_half_the_default_stack():
    env = LispEnv()
    result = run_on_thread(4 << 20, lambda: env.eval("((LABEL F (LAMBDA (X) (F X))) (QUOTE A))"))
    assert isinstance(result, ValueError)
    assert str(result) == "eval error: ResourceExhausted: evaluation nested deeper than 1000 levels"
    assert env.eval("(CDR (QUOTE (A B)))") == "(B)"


@pytest.mark.parametrize("length", [1001, 5000])
@pytest.mark.parametrize("tail", ["", " . TAIL"])
def test_long_lists_print_whole_with_their_tails(length, tail):
    env = LispEnv()
    text = "(" + " ".join(f"E{i}" for i in range(length)) + tail + ")"
    assert env.parse_display(text) == text
    assert env.eval(f"(QUOTE {text})") == text


def test_a_structure_sharing_its_cells_prints_whole_within_the_display_budget_and_fails_past_it():
    env = LispEnv()
    env.eval("(DEFINE DUP (LAMBDA (X) (CONS X X)))")
    def doubled(cells):  # each cell holds the previous one twice: 2**cells atoms in full
        return "(DUP " * cells + "(QUOTE A)" + ")" * cells
    assert env.eval(doubled(2)) == "((A . A) A . A)"
    assert env.eval(doubled(12)).count("A") == 2**12
    with pytest.raises(ValueError) as info:
        env.eval(doubled(40))
    assert str(info.value) == "display error: ResourceExhausted: cannot print more than 100000 elements"
    assert env.eval("(CDR (QUOTE (A B)))") == "(B)"


# On a thread whose stack holds far fewer than the evaluator's 1000 levels: reading and printing
# at the nesting bound work, and a runaway recursion ends with an error before the stack runs out.
SMALL_STACK_LISP = """
from morvenal_py.lisp import LispEnv

DEEP = "(" * 999 + "A" + ")" * 999

def work():
    env = LispEnv(path={path!r})
    assert env.parse_display(DEEP) == DEEP
    assert env.eval("(QUOTE " + DEEP + ")") == DEEP
    assert env.eval("(DEFINE F (LAMBDA (X) (F X)))") == "NIL"
    try:
        env.eval("(F (QUOTE A))")
    except ValueError as error:
        assert str(error).startswith("eval error: ResourceExhausted: stack exhausted: "), error
    else:
        raise AssertionError("the runaway recursion gave a value")
    assert env.eval("(CDR (QUOTE (A B)))") == "(B)"
"""


@pytest.mark.parametrize("stack_bytes", [256 * 1024, 1 << 20])
@pytest.mark.parametrize("store", ["memory", "embedded"])
def test_small_thread_stacks_read_and_print_the_deepest_lists_and_end_runaway_recursion(stack_bytes, store, tmp_path):
    path = str(tmp_path / "db") if store == "embedded" else None
    run_on_small_stack(SMALL_STACK_LISP.format(path=path), stack_bytes=stack_bytes)


# ---- persistent environments -------------------------------------------------------------


def test_definitions_outlive_the_object_and_the_process(tmp_path):
    path = str(tmp_path / "db")
    first = LispEnv(path=path)
    assert first.eval("(DEFINE ID (LAMBDA (X) X))") == "NIL"
    del first
    assert LispEnv(1, path, "default").eval("(ID (QUOTE A))") == "A"
    assert LispEnv(1, path, "other").eval("(ID (QUOTE A))") == "(ID (QUOTE A))"
    code = f"from morvenal_py.lisp import LispEnv; print(LispEnv(path={path!r}).eval('(ID (QUOTE B))'))"
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=os.environ, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "B\n"


def test_a_store_of_another_model_is_refused_and_kept(tmp_path):
    path = str(tmp_path / "db")
    LispEnv(2, path).eval("(DEFINE ID (LAMBDA (X) X))")
    with pytest.raises(ValueError) as info:
        LispEnv(1, path)
    assert str(info.value) == (
        "FailedPrecondition: existing store has model Model1m10bit, not the requested Model64k8bit"
    )
    assert LispEnv(2, path).eval("(ID (QUOTE A))") == "A"


def test_a_path_holding_something_else_is_left_alone(tmp_path):
    path = tmp_path / "file"
    path.write_text("not a store")
    with pytest.raises(ValueError):
        LispEnv(path=str(path))
    assert path.read_text() == "not a store"


def test_a_path_with_a_nul_byte_is_refused_before_anything_is_made(tmp_path):
    with pytest.raises(ValueError, match="embedded null byte"):
        LispEnv(1, str(tmp_path / "db") + "\0suffix")
    assert os.listdir(tmp_path) == []


def test_an_existing_directory_without_a_store_is_refused(tmp_path):
    (tmp_path / "notes.txt").write_text("mine")  # an empty directory would get the store
    with pytest.raises(ValueError) as info:
        LispEnv(path=str(tmp_path))
    assert str(info.value) == "NotFound: bootstrap MemoryOpt not found"
    assert os.listdir(tmp_path) == ["notes.txt"]
