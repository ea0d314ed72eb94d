"""Lazy selection: lazy_selector_iter, SelectorIterator and SelectorExtra. The selection runs on
its own stack one pick per step; dropping or leaving an iterator cancels it and frees the view."""

import gc
import re
import threading

import pytest

import morvenal_py
from morvenal_py import hv, memory

from memory_stores import chunk_at, make_store  # noqa: F401 - fixture

HvError = morvenal_py.HvError
WORDS = ["apple", "pear", "plum", "fig"]


@pytest.fixture
def filled(make_store):
    store = make_store()
    for word in WORDS:
        store.put(chunk_at("fruits", word, word))
    return store


def notes(pairs):
    return [chunk.note for chunk, _extra in pairs]


def test_nothing_picked(filled):
    view = filled.new_view()
    it = memory.lazy_selector_iter(view, memory.by_item_key("fruits", "kiwi"))
    assert repr(it) == "SelectorIterator(active)" and iter(it) is it
    for _ in range(2):
        with pytest.raises(StopIteration):
            next(it)
    assert repr(it) == "SelectorIterator(exhausted)"


def test_draining_equals_the_whole_selection(filled):
    view = filled.new_view()
    for make in (lambda: memory.by_item_domain("fruits"),
                 lambda: memory.range_sel(memory.by_item_domain("fruits"), 1, 9),
                 lambda: memory.joiner(memory.by_item_key("fruits", "fig"), memory.by_item_domain("fruits"),
                                       memory.by_item_key("fruits", "pear"))):
        lazy = notes(memory.lazy_selector_iter(view, make()))
        view.discard()
        assert lazy == [c.note for c in filled.mem_get(make())] and lazy
        view = filled.new_view()


def test_extras(filled):
    view = filled.new_view()
    pairs = list(memory.lazy_selector_iter(view, memory.by_item_domain("fruits")))
    assert len(pairs) == 4 and {repr(e) for _, e in pairs} == {"SelectorExtra(idx=0, weight=0)"}
    chunks = [chunk_at("d", w, w) for w in "abc"]
    pairs = list(memory.lazy_selector_iter(view, memory.with_chunks(*chunks)))
    assert [(c.note, e.idx, e.weight) for c, e in pairs] == [("a", 0, 0), ("b", 1, 0), ("c", 2, 0)]
    near = list(memory.lazy_selector_iter(view, memory.nns(memory.with_code(hv.Sparkle(1, "fruits", "pear")))))
    assert near[0][0].note == "pear" and (near[0][1].idx, near[0][1].weight) == (0, 256)
    extra = near[0][1]
    with pytest.raises(AttributeError):
        extra.idx = 3
    with pytest.raises(TypeError):
        memory.SelectorExtra()


def test_range_end_is_quiet(filled, capfd):
    view = filled.new_view()
    got = list(memory.lazy_selector_iter(view, memory.range_sel(memory.by_item_domain("fruits"), 0, 2)))
    assert len(got) == 2 and capfd.readouterr().err == ""


def test_selection_failure_raises_after_the_failure_line(filled, capfd):
    view = filled.new_view()
    it = memory.lazy_selector_iter(view, memory.joiner(memory.by_item_key("fruits", "kiwi")))
    with pytest.raises(HvError) as info:
        next(it)
    assert (info.value.reason, info.value.message) == ("NotFound", "nothing picked")
    assert capfd.readouterr().err == "selector_iter: select() failed: NotFound: nothing picked\n"
    assert repr(it) == "SelectorIterator(exhausted)"
    with pytest.raises(StopIteration):
        next(it)
    view.discard()  # the view was freed when the selection ended


def test_a_refused_composition_ends_the_selection_with_its_own_error(filled, capfd):
    # A Parcel whose weights do not normalise is accepted as a code but refuses to compose.
    refused = hv.Parcel(("bad", "p"), hv.Sparkle(1, "d", "a"), hv.Sparkle(1, "d", "b"), weights=[0, 0])
    text = "Parcel: cannot compose from weights that do not normalise to finite values: [NaN, NaN]"
    filled.put(memory.Chunk(refused))
    for make in (lambda: memory.nns(memory.with_code(refused)), lambda: memory.nns(memory.by_item_key("bad", "p"))):
        with pytest.raises(ValueError, match=re.escape(text)):
            filled.mem_get(make())
        view = filled.new_view()
        it = memory.lazy_selector_iter(view, make())
        with pytest.raises(HvError) as info:
            next(it)
        assert (info.value.reason, info.value.message) == ("InvalidArgument", text)
        assert capfd.readouterr().err == f"selector_iter: select() failed: InvalidArgument: {text}\n"
        assert repr(it) == "SelectorIterator(exhausted)"
        view.discard()


def test_a_failure_after_some_picks_is_not_a_quiet_end(filled):
    view = filled.new_view()
    selector = memory.joiner(*(memory.by_item_key("fruits", w) for w in ["fig", "pear", "kiwi", "plum"]))
    got = []
    with pytest.raises(HvError):
        for chunk, _ in memory.lazy_selector_iter(view, selector):
            got.append(chunk.note)
    assert got == ["fig", "pear"]


def test_break_frees_the_view_at_once(filled):
    view = filled.new_view()
    handle = memory.by_item_domain("fruits")
    for _pair in memory.lazy_selector_iter(view, handle):
        break
    view.discard()
    with pytest.raises(ValueError, match=r"^Selector already consumed \(passed to nns or similar\)$"):
        memory.nns(handle)


def test_the_view_is_held_while_the_selection_is_not_over(make_store):
    store = make_store()
    for word in WORDS:
        store.put(chunk_at("fruits", word, word))
    view = store.new_mutable_view()
    it = memory.lazy_selector_iter(view, memory.by_item_domain("fruits"))
    next(it)
    for blocked in (view.discard, view.commit, lambda: view.set(b"k", b"v"), lambda: view.__exit__(None, None, None)):
        with pytest.raises(RuntimeError, match="Already"):
            blocked()
    # reads, first_picked and further iterators stay possible
    assert view.chunk_exists("fruits", "pear")
    assert memory.first_picked(view, memory.by_item_key("fruits", "fig")).note == "fig"
    assert len(list(memory.lazy_selector_iter(view, memory.by_item_domain("fruits")))) == 4
    rest = list(it)
    assert len(rest) == 3
    view.commit()
    view.discard()


@pytest.mark.parametrize("steps", [0, 1, 3])
def test_dropping_an_iterator_frees_everything(filled, steps):
    view = filled.new_view()
    it = memory.lazy_selector_iter(view, memory.by_item_domain("fruits"))
    for _ in range(steps):
        next(it)
    del it
    view.discard()
    if filled.__class__.__name__ == "InMemory":
        filled.clear()  # refused while any view of the in-memory store is open


def test_dropping_an_iterator_whose_view_variable_is_gone(filled):
    view = filled.new_view()
    it = memory.lazy_selector_iter(view, memory.by_item_domain("fruits"))
    next(it)
    del view
    gc.collect()
    assert len(list(it)) == 3  # the iterator keeps its view alive
    del it
    gc.collect()
    if filled.__class__.__name__ == "InMemory":
        filled.mem_set(memory.new_terminal("fruits", "kiwi"))  # no view is left open


def drain(it):
    for _pair in it:
        pass


def drain_to_failure(it):
    with pytest.raises(HvError):
        drain(it)


# The ways a selection ends: the selector for a store holding WORDS in "fruits", and how it is run.
ENDINGS = [
    ("drained", lambda: memory.by_item_domain("fruits"), drain),
    ("failed at once", lambda: memory.joiner(memory.by_item_key("fruits", "kiwi")), drain_to_failure),
    ("failed after picks",
     lambda: memory.joiner(memory.by_item_key("fruits", "fig"), memory.by_item_key("fruits", "kiwi")),
     drain_to_failure),
]


def end_a_selection(store, selector, end, discard):
    """Runs a selection of the store's fresh view to its end and answers the exhausted iterator."""
    view = store.new_view()
    it = memory.lazy_selector_iter(view, selector())
    end(it)
    assert repr(it) == "SelectorIterator(exhausted)"
    if discard:
        view.discard()
    return it


@pytest.mark.parametrize("discard", [True, False], ids=["discarded", "dropped"])
@pytest.mark.parametrize("name,selector,end", ENDINGS, ids=[e[0] for e in ENDINGS])
def test_an_exhausted_iterator_keeps_no_embedded_store_open(tmp_path, name, selector, end, discard, capfd):
    path = str(tmp_path / "db")
    store = memory.Embedded(1, path)
    for word in WORDS:
        store.put(chunk_at("fruits", word, word))
    it = end_a_selection(store, selector, end, discard)
    del store
    gc.collect()
    reopened = memory.Embedded(1, path)  # the directory lock was let go with the view
    assert reopened.get("fruits", "fig").note == "fig"
    for _ in range(2):
        with pytest.raises(StopIteration):
            next(it)
    assert repr(it) == "SelectorIterator(exhausted)"
    capfd.readouterr()


@pytest.mark.parametrize("name,selector,end", ENDINGS, ids=[e[0] for e in ENDINGS])
def test_an_exhausted_iterator_keeps_no_view_open(name, selector, end, capfd):
    store = memory.InMemory(1)
    for word in WORDS:
        store.put(chunk_at("fruits", word, word))
    it = end_a_selection(store, selector, end, discard=False)
    gc.collect()
    store.clear()  # refused while a view of the in-memory store is open
    assert repr(it) == "SelectorIterator(exhausted)"
    capfd.readouterr()


def test_argument_checks_empty_the_handle():
    store = memory.InMemory()
    for view in (42, None):
        handle = memory.by_item_domain("d")
        with pytest.raises(ValueError, match="^expected SubstrateView or MutableSubstrateView$"):
            memory.lazy_selector_iter(view, handle)
        with pytest.raises(ValueError, match="consumed"):
            memory.nns(handle)
    view = store.new_view()
    view.discard()
    handle = memory.by_item_domain("d")
    with pytest.raises(ValueError, match="^view already discarded$"):
        memory.lazy_selector_iter(view, handle)
    with pytest.raises(ValueError, match="consumed"):
        memory.nns(handle)
    with pytest.raises(TypeError, match="selector"):
        memory.lazy_selector_iter(store.new_view(), "x")


def test_iterator_is_bound_to_its_thread(filled):
    view = filled.new_view()
    it = memory.lazy_selector_iter(view, memory.by_item_domain("fruits"))
    first = next(it)
    errors = []

    def use():
        try:
            next(it)
        except RuntimeError as e:
            errors.append(e)
        try:
            repr(first[1])
        except RuntimeError as e:
            errors.append(e)

    t = threading.Thread(target=use)
    t.start()
    t.join()
    assert len(errors) == 2
    assert len(list(it)) == 3


# ---- the deepest allowed selection of every nesting kind ------------------------------------------

LIMIT = 64


def chain(base, wrap, depth=LIMIT):
    handle = base()
    for _ in range(depth - 1):
        handle = wrap(handle)
    return handle


def key():
    return memory.by_item_key("fruits", "pear")


def lit():
    return memory.with_code(hv.Sparkle(1, "fruits", "pear"))


mod = hv.Sparkle(1, "m", "m")

KINDS = [
    ("only_domain", key, lambda h: memory.only_domain("fruits", h)),
    ("range_sel", key, lambda h: memory.range_sel(h, 0, 5)),
    ("joiner", key, lambda h: memory.joiner(h)),
    ("with_code_modifier", key, lambda h: memory.with_code_modifier(h, mod)),
    ("with_id_modifier", key, lambda h: memory.with_id_modifier(h, mod)),
    ("sequence_shift_attractor", key, lambda h: memory.sequence_shift_attractor(1, h)),
    ("nns", lit, memory.nns),
    ("similar", lit, memory.similar),
    ("set_attractor", key, lambda h: memory.set_attractor(h, "sets")),
    ("sequence_attractor", key, lambda h: memory.sequence_attractor(h, 1, "seqs")),
    ("octopus_attractor", key, lambda h: memory.octopus_attractor("k", h)),
    ("analogical_reasoner", key, lambda h: memory.analogical_reasoner(h, mod, mod)),
    ("sequence_member", key, lambda h: memory.sequence_member(h, 1)),
    ("tentacle", key, lambda h: memory.tentacle(h, "k")),
    ("set_members", key, memory.set_members),
    ("learner_sampler", key, memory.learner_sampler),
    ("train_next", key, memory.train_next),
    ("train_prev", key, memory.train_prev),
    ("train_forward", key, memory.train_forward),
    ("train_backward", key, memory.train_backward),
    ("train_children", key, memory.train_children),
]


@pytest.mark.parametrize("name,base,wrap", KINDS, ids=[k[0] for k in KINDS])
def test_deepest_selection_runs_through_the_iterator(filled, name, base, wrap):
    handle = chain(base, wrap)
    with pytest.raises(HvError) as info:
        wrap(chain(base, wrap))
    assert info.value.reason == "InvalidArgument"  # one level more is refused when built
    view = filled.new_view()
    try:
        got = list(memory.lazy_selector_iter(view, handle))
    except HvError as e:
        # a kind may refuse what it picks (a code of another kind); never for want of stack
        assert e.reason not in ("ResourceExhausted", "Internal"), e
    else:
        assert all(isinstance(c, memory.Chunk) for c, _ in got)
    view.discard()


def test_deepest_mixed_selection(filled):
    kinds = [k[2] for k in KINDS if k[0] in ("only_domain", "range_sel", "joiner", "with_code_modifier", "nns")]
    handle = key()
    for i in range(LIMIT - 1):
        handle = kinds[i % len(kinds)](handle)
    view = filled.new_view()
    try:
        list(memory.lazy_selector_iter(view, handle))
    except HvError as e:
        assert e.reason not in ("ResourceExhausted", "Internal"), e
