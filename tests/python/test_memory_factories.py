"""Selector and producer handles: every factory's text form, the order of its steps (which
handles a failure empties and which stay full), first_picked and produce."""

import enum

import pytest

import morvenal_py
from morvenal_py import hv, memory
from morvenal_py.api.v1 import hv_pb2

from memory_stores import chunk_at, code_at, make_store  # noqa: F401 - fixture

HvError = morvenal_py.HvError
TAKEN = "Selector already consumed (passed to nns or similar)"


class Prewired(enum.IntEnum):
    LEFT = 6


@pytest.fixture
def store():
    s = memory.InMemory(1)
    for word in ["apple", "pear"]:
        s.put(chunk_at("fruits", word, word))
    return s


def sel():
    return memory.by_item_domain("fruits")


def vec():
    return hv.Sparkle(1, "d", "p")


def is_empty(handle):
    """Whether a Selector or Producer handle was emptied, without consuming it."""
    if isinstance(handle, memory.Producer):
        view = memory.InMemory(1).new_mutable_view()
        try:
            handle.produce(view)
        except ValueError as e:
            return str(e) == "Producer already consumed"
        except HvError:
            pass
        return False
    view = memory.InMemory(1).new_view()
    try:
        memory.first_picked(view, handle)
    except ValueError as e:
        return str(e) == "Selector already consumed"
    except HvError:
        pass
    return False


# ---- text forms ---------------------------------------------------------------------------------

REPRS = [
    (lambda: memory.by_item_key("fruits", "apple"), "ByItemKey(fruits, apple)"),
    (lambda: memory.by_item_key(7, "apple"), "ByItemKey(, apple)"),
    (lambda: memory.by_item_key("fruits", Prewired.LEFT), "ByItemKey(fruits, )"),
    (lambda: memory.by_item_domain("fruits"), "ByItemDomain(fruits)"),
    (lambda: memory.with_sparkle("fruits", 9), "WithSparkle(fruits, )"),
    (lambda: memory.with_code(vec()), "Literal"),
    (lambda: memory.with_chunks(), "WithChunks(0 chunks)"),
    (lambda: memory.with_chunks(chunk_at("d", "a"), chunk_at("d", "b")), "WithChunks(2 chunks)"),
    (lambda: memory.joiner(), "Joiner(0 selectors)"),
    (lambda: memory.joiner(sel(), sel()), "Joiner(2 selectors)"),
    (lambda: memory.range_sel(sel(), -3, 0), "Range(start=-3, limit=0)"),
    (lambda: memory.only_domain("veg", sel()), "OnlyDomain(veg)"),
    (lambda: memory.nns(memory.with_code(vec())), "NNS"),
    (lambda: memory.similar(sel()), "SimilarComposite"),
    (lambda: memory.tentacle(sel(), 'a"b'), 'TentacleAttractor(key="a"b")'),
    (lambda: memory.set_attractor(sel(), "sets"), "SetAttractor(domain=sets)"),
    (lambda: memory.sequence_attractor(sel(), -2, "seqs"), "SequenceAttractor(pos=-2, domain=seqs)"),
    (lambda: memory.octopus_attractor("", sel()), 'OctopusAttractor(key="")'),
    (lambda: memory.sequence_shift_attractor(-(2**63), sel()), f"SequenceShiftAttractor(shift={-(2**63)})"),
    (lambda: memory.set_members(sel()), "SetMembersAttractor"),
    (lambda: memory.sequence_member(sel(), 3), "SequenceMemberAttractor(pos=3)"),
    (lambda: memory.with_code_modifier(sel(), vec()), "WithCodeModifier"),
    (lambda: memory.with_id_modifier(sel(), vec()), "WithIDModifier"),
    (lambda: memory.analogical_reasoner(sel(), vec(), vec()), "AnalogicalReasoner"),
    (lambda: memory.learner_sampler(sel()), "LearnerSampler"),
    (lambda: memory.new_terminal("fruits", "apple"), 'Terminal("🔗fruits", "🌱apple")'),
    (lambda: memory.new_learner(0, 0), 'NewLearner("(d0)", "(p0)")'),
    (lambda: memory.from_set_members(5, "apple", sel()), "SetProducer(, apple)"),
    (lambda: memory.from_sequence_members("s", "q", sel(), 4), "SequenceProducer(s, q)"),
    (lambda: memory.from_key_values("o", "k", "ab", sel()), "OctopusProducer(o, k)"),
    (lambda: memory.new_dart("d", 3, sel(), sel()), "DartProducer(d, )"),
    (lambda: memory.cluster_updater(sel(), sel()), "ClusterUpdater(multiple=1)"),
    (lambda: memory.semantic_updater(sel(), sel(), 0), "SemanticUpdater(multiple=0)"),
    (lambda: memory.composite_producers(memory.new_terminal(1, 2)), "Producers(primary, 0 others)"),
    (lambda: memory.composite_producers(memory.new_terminal(1, 2), memory.new_learner(1, 3)),
     "Producers(primary, 1 others)"),
]


@pytest.mark.parametrize("make,text", REPRS, ids=[t for _, t in REPRS])
def test_text_forms(make, text):
    handle = make()
    assert repr(handle) == text and str(handle) == text
    assert type(handle) in (memory.Selector, memory.Producer)


# ---- failure points -----------------------------------------------------------------------------
# Each case builds fresh handles, calls the factory, and names the handles that must be empty
# afterwards (the others must still be full).


def h():
    return {"a": sel(), "b": sel(), "c": sel()}


def consumed(handle):
    memory.nns(handle)
    return handle


FAILURES = [
    # joiner: the first argument is taken, a non-Selector stops the call, the third stays.
    ("joiner-int", lambda a, b, c: memory.joiner(a, 5, c), TypeError, None, {"a"}),
    ("joiner-twice", lambda a, b, c: memory.joiner(a, a), ValueError, TAKEN, {"a"}),
    ("with_chunks-not-chunk", lambda a, b, c: memory.with_chunks(chunk_at("d", "x"), a), TypeError, None, set()),
    ("range-start-str", lambda a, b, c: memory.range_sel(a, "0", 1), TypeError, "start", set()),
    ("range-limit-huge", lambda a, b, c: memory.range_sel(a, 0, 2**63), OverflowError, None, set()),
    ("only_domain-bad-domain", lambda a, b, c: memory.only_domain(object(), a), ValueError,
     "expected a Domain, (DomainPrefix, str) tuple, int, or str for domain argument", set()),
    ("nns-empty", lambda a, b, c: memory.nns(consumed(a)), ValueError, TAKEN, {"a"}),
    ("tentacle-empty-key", lambda a, b, c: memory.tentacle(a, ""), ValueError, "tentacle key must not be empty", {"a"}),
    ("tentacle-int-key", lambda a, b, c: memory.tentacle(a, 1), TypeError, "key", set()),
    ("set_attractor-bad-domain", lambda a, b, c: memory.set_attractor(a, 1.5), ValueError, "expected a Domain", {"a"}),
    ("sequence_attractor-pos-huge", lambda a, b, c: memory.sequence_attractor(a, 2**31, "s"), OverflowError, None,
     set()),
    ("sequence_attractor-bad-domain", lambda a, b, c: memory.sequence_attractor(a, 1, []), ValueError,
     "expected a Domain", {"a"}),
    ("octopus_attractor-int-key", lambda a, b, c: memory.octopus_attractor(1, a), TypeError, "key", set()),
    ("shift-str", lambda a, b, c: memory.sequence_shift_attractor("1", a), TypeError, "shift", set()),
    ("sequence_member-pos-str", lambda a, b, c: memory.sequence_member(a, "1"), TypeError, "pos", set()),
    ("code_modifier-bad", lambda a, b, c: memory.with_code_modifier(a, 1), ValueError, "expected a HyperBinary type",
     {"a"}),
    ("id_modifier-bad", lambda a, b, c: memory.with_id_modifier(a, None), ValueError, "expected a HyperBinary type",
     {"a"}),
    ("analogical-bad-src", lambda a, b, c: memory.analogical_reasoner(a, "x", vec()), ValueError,
     "expected a HyperBinary type", {"a"}),
    ("analogical-bad-feature", lambda a, b, c: memory.analogical_reasoner(a, vec(), 2), ValueError,
     "expected a HyperBinary type", {"a"}),
    ("learner_sampler-not-selector", lambda a, b, c: memory.learner_sampler(3), TypeError, "learner", set()),
    # producers
    ("set-bad-pod", lambda a, b, c: memory.from_set_members("d", object(), a), ValueError, "expected a Pod", set()),
    ("set-bad-extra", lambda a, b, c: memory.from_set_members("d", "p", a, extra=5), AttributeError, None, {"a"}),
    ("set-flag-none", lambda a, b, c: memory.from_set_members("d", "p", a, enable_semantic_indexing=None), TypeError,
     "enable_semantic_indexing", set()),
    ("set-note-int", lambda a, b, c: memory.from_set_members("d", "p", a, note=3), TypeError, "note", set()),
    ("sequence-start-huge", lambda a, b, c: memory.from_sequence_members("d", "p", a, 2**31), OverflowError, None,
     set()),
    ("keys-not-iterable", lambda a, b, c: memory.from_key_values("d", "p", 5, a), TypeError, None, set()),
    ("keys-bad-item", lambda a, b, c: memory.from_key_values("d", "p", ["k", 1.5], a), ValueError, "expected a Pod",
     set()),
    ("dart-bad-pod", lambda a, b, c: memory.new_dart("d", 1.5, a, b), ValueError, "expected a Pod", set()),
    ("dart-bad-extra", lambda a, b, c: memory.new_dart("d", "p", a, b, extra=object()), AttributeError, None,
     {"a", "b"}),
    ("dart-empty-head", lambda a, b, c: memory.new_dart("d", "p", a, consumed(b)), ValueError, TAKEN, {"a", "b"}),
    ("dart-same-handle", lambda a, b, c: memory.new_dart("d", "p", a, a), RuntimeError, "Already borrowed", set()),
    ("updater-negative", lambda a, b, c: memory.cluster_updater(a, b, -1), OverflowError, None, set()),
    ("updater-none", lambda a, b, c: memory.semantic_updater(a, b, None), TypeError, "multiple", set()),
    ("updater-empty-observed", lambda a, b, c: memory.cluster_updater(a, consumed(b)), ValueError, TAKEN, {"a", "b"}),
    ("terminal-bad-extra", lambda a, b, c: memory.new_terminal("d", "p", None, "x"), AttributeError, None, set()),
]


@pytest.mark.parametrize("name,call,exc,text,emptied", FAILURES, ids=[f[0] for f in FAILURES])
def test_failure_points(name, call, exc, text, emptied):
    handles = h()
    with pytest.raises(exc) as info:
        call(**handles)
    if text is not None:
        assert text in str(info.value)
    if exc is ValueError and text in (TAKEN, "tentacle key must not be empty"):
        assert str(info.value) == text
    assert {k for k, v in handles.items() if is_empty(v)} == emptied


def test_consumed_handles_keep_their_text():
    inner = memory.with_code(vec())
    outer = memory.nns(inner)
    assert (repr(inner), repr(outer)) == ("Literal", "NNS")
    with pytest.raises(ValueError, match=r"^Selector already consumed \(passed to nns or similar\)$"):
        memory.similar(inner)


def test_composite_producers_takes_its_handles():
    primary, other = memory.new_terminal("d", "a"), memory.new_learner("d", "b")
    made = memory.composite_producers(primary, other)
    assert (repr(primary), repr(other), repr(made)) == (
        'Terminal("🔗d", "🌱a")', 'NewLearner("🔗d", "🌱b")', "Producers(primary, 1 others)")
    view = memory.InMemory().new_mutable_view()
    with pytest.raises(ValueError, match="^Producer already consumed$"):
        primary.produce(view)
    with pytest.raises(ValueError, match="^Primary producer already consumed$"):
        memory.composite_producers(primary)
    with pytest.raises(ValueError, match="^Producer already consumed$"):
        memory.composite_producers(memory.new_terminal("d", "c"), other)


def test_composite_producers_failures():
    a, b = memory.new_terminal("d", "a"), memory.new_terminal("d", "b")
    with pytest.raises(TypeError):
        memory.composite_producers(a, b, 5)
    assert is_empty(a) and is_empty(b)
    c, d = memory.new_terminal("d", "c"), memory.new_terminal("d", "e")
    with pytest.raises(RuntimeError, match="Already borrowed"):
        memory.composite_producers(c, c, d)  # the primary is held for the whole call
    assert is_empty(c) and not is_empty(d)


# ---- first_picked -------------------------------------------------------------------------------


def test_first_picked_borrows_and_repeats(store):
    handle = sel()
    view = store.new_view()
    first = memory.first_picked(view, handle)
    again = memory.first_picked(view, handle)
    assert first.note == again.note and first.note in ("apple", "pear")
    assert not is_empty(handle)
    with pytest.raises(HvError) as info:
        memory.first_picked(view, memory.by_item_key("fruits", "kiwi"))
    assert (info.value.reason, info.value.message) == ("NotFound", "nothing picked")
    view.discard()
    with pytest.raises(ValueError, match="^view already discarded$"):
        memory.first_picked(view, handle)
    mutable = store.new_mutable_view()
    assert memory.first_picked(mutable, memory.by_item_key("fruits", "pear")).note == "pear"


def test_first_picked_checks_the_handle_before_the_view():
    empty = consumed(sel())
    with pytest.raises(ValueError, match="^Selector already consumed$"):
        memory.first_picked(42, empty)
    with pytest.raises(ValueError, match="^expected SubstrateView or MutableSubstrateView$"):
        memory.first_picked(42, sel())
    with pytest.raises(TypeError, match="selector"):
        memory.first_picked(memory.InMemory().new_view(), "x")


def test_first_picked_keeps_the_selection_error(store):
    view = store.new_view()
    with pytest.raises(HvError) as info:
        memory.first_picked(view, memory.joiner(memory.by_item_key("fruits", "kiwi")))
    assert (info.value.reason, info.value.message) == ("NotFound", "nothing picked")


def test_with_chunks_drops_payload_and_flags():
    extra = hv_pb2.Pod(word="w")
    chunk = memory.Chunk(code_at("d", "p"), "n", extra)
    view = memory.InMemory().new_view()
    got = memory.first_picked(view, memory.with_chunks(chunk))
    assert (got.note, got.extra_message(), got.payload) == ("n", extra, None)
    assert hv.equal(got.code, chunk.code)


def test_with_sparkle_and_with_code_read_nothing():
    view = memory.InMemory(2).new_view()
    got = memory.first_picked(view, memory.with_sparkle("fruits", "apple"))
    assert hv.equal(got.code, hv.Sparkle(2, "fruits", "apple"))
    assert hv.equal(memory.first_picked(view, memory.with_code(vec())).code, vec())


# ---- produce ------------------------------------------------------------------------------------


def test_produce_stages_and_keeps_the_producer(make_store):
    store = make_store()
    producer = memory.new_terminal("fruits", "kiwi", "green")
    view = store.new_mutable_view()
    chunk = producer.produce(view)
    assert chunk.note == "green" and hv.equal(chunk.code, producer.produce(view).code)
    view.commit()
    view.discard()
    assert store.exists("fruits", "kiwi") and repr(producer) == 'Terminal("🔗fruits", "🌱kiwi")'


def test_produce_checks():
    store = memory.InMemory()
    producer = memory.new_terminal("d", "p")
    with pytest.raises(TypeError, match="view"):
        producer.produce(store.new_view())
    view = store.new_mutable_view()
    view.discard()
    memory.composite_producers(producer)
    with pytest.raises(ValueError, match="^view already discarded$"):
        producer.produce(view)  # the view is checked before the handle


def test_produce_failure_is_hv_error_and_keeps_staged_writes(make_store):
    store = make_store()
    view = store.new_mutable_view()
    producer = memory.composite_producers(memory.new_terminal("d", "a"),
                                          memory.from_set_members("d", "s", memory.by_item_key("d", "none")))
    with pytest.raises(HvError) as info:
        producer.produce(view)
    assert info.value.reason == "FailedPrecondition"  # a Set of no members
    assert view.chunk_exists("d", "a")  # the primary's writes stay staged


def test_structure_producers_end_to_end(make_store):
    store = make_store()
    for w in ["a", "b"]:
        store.put(chunk_at("m", w, w))
    extra = hv_pb2.Pod(word="x")
    made = store.mem_set(memory.from_set_members("sets", "s1", memory.by_item_domain("m"), "n", extra,
                                                 enable_semantic_indexing=True))
    assert (made.note, made.extra_message(), type(made.code)) == ("n", extra, hv.Set)
    values = memory.joiner(memory.by_item_key("m", "a"), memory.by_item_key("m", "b"))
    oct_ = store.mem_set(memory.from_key_values("o", "o1", "ab", values))
    assert type(oct_.code) is hv.Octopus
    seq = store.mem_set(memory.from_sequence_members("q", "q1", memory.by_item_domain("m"), 2))
    assert type(seq.code) is hv.Sequence
    dart = store.mem_set(memory.new_dart("t", "t1", memory.by_item_key("m", "a"), memory.by_item_key("m", "b")))
    assert type(dart.code) is hv.Dart
    # the tentacle of the octopus at key "a" finds member "a" by near-neighbour search
    found = store.mem_get(memory.nns(memory.tentacle(memory.by_item_key("o", "o1"), "a")))
    assert found[0].note == "a"


def test_updaters_train_a_stored_learner(make_store):
    store = make_store()
    store.mem_set(memory.new_learner("l", "l1"))
    store.put(chunk_at("m", "a", "a"))
    updater = memory.cluster_updater(memory.by_item_key("l", "l1"), memory.by_item_key("m", "a"), 3)
    before = store.get("l", "l1").code
    after = store.mem_set(updater).code
    assert type(after) is hv.Learner and not hv.equal(before, after)


def test_nesting_limit_is_refused_as_hv_error():
    handle = sel()
    for _ in range(63):
        handle = memory.only_domain("d", handle)
    with pytest.raises(HvError) as info:
        memory.only_domain("d", handle)
    assert info.value.reason == "InvalidArgument" and is_empty(handle)
