"""`mem_get` hands back what is stored at each pick's identity, whatever the selector.

`mem_get` may skip the second read of a pick that a key scan read from the cell of its own
identity. These tests hold every selector kind, alone and inside each combinator, to the plain
rule: run the same selection lazily, read each pick's identity again with `get`, and require
`mem_get` to give exactly those chunks in that order, or the same error."""

import pytest

import morvenal_py
from morvenal_py import hv, memory
from morvenal_py.api.v1 import hv_pb2

from memory_stores import make_store  # noqa: F401 - fixture

HvError = morvenal_py.HvError
NOT_FOUND = ("NotFound", "item not found")


def fill(store, model):
    """A small store holding one chunk of every structure kind, a trained learner and one chunk
    stored under another item's key."""
    def key(domain, pod):
        return memory.by_item_key(domain, pod)

    for word in ["red", "green", "blue"]:
        store.mem_set(memory.new_terminal("colors", word, note=word))
    store.mem_set(memory.from_set_members("palettes", "warm", memory.joiner(key("colors", "red"), key("colors", "green")),
                                          note="warm", enable_semantic_indexing=True))
    store.mem_set(memory.from_sequence_members("seqs", "s1", memory.by_item_domain("colors"), note="s1",
                                               enable_semantic_indexing=True))
    store.mem_set(memory.from_key_values("octs", "o1", ["a", "b"],
                                         memory.joiner(key("colors", "red"), key("colors", "blue")), note="o1"))
    store.mem_set(memory.new_dart("darts", "d1", key("colors", "red"), key("colors", "blue"), note="d1"))
    store.mem_set(memory.new_learner("learners", "l1", note="l1"))
    store.mem_set(memory.cluster_updater(key("learners", "l1"), key("colors", "green")))
    # "plum" holds the cell of "pear": a key scan reads it away from its own identity.
    store.mem_set(memory.new_terminal("fruits", "pear", note="pear"))
    store.mem_set(memory.new_terminal("fruits", "plum", note="plum"))
    with store.new_view() as view:
        cells = dict(view.scan_prefix(ITEM_PREFIX[model]))
    notes = {hv_pb2.Chunk.FromString(v).note: (k, v) for k, v in cells.items()}
    with store.new_mutable_view() as view:
        view.set(notes["plum"][0], notes["pear"][1])


ITEM_PREFIX = {1: b"8m", 2: b"Am", 3: b"Cm"}


def base_selectors(model):
    """Name and builder of every selector kind over the filled store."""
    key = memory.by_item_key
    red = lambda: hv.Sparkle(model, "colors", "red")  # noqa: E731
    mod = lambda: hv.Sparkle(model, "mods", "m1")  # noqa: E731
    return {
        "by_item_key": lambda: key("colors", "red"),
        "by_item_key missing": lambda: key("colors", "mauve"),
        "by_item_key moved cell": lambda: key("fruits", "plum"),
        "by_item_domain": lambda: memory.by_item_domain("colors"),
        "by_item_domain moved cell": lambda: memory.by_item_domain("fruits"),
        "with_sparkle": lambda: memory.with_sparkle("colors", "green"),
        "with_sparkle missing": lambda: memory.with_sparkle("colors", "mauve"),
        "with_code": lambda: memory.with_code(red()),
        "with_chunks": lambda: memory.with_chunks(memory.Chunk(red(), "lit"), memory.Chunk(mod(), "none")),
        "with_code_modifier": lambda: memory.with_code_modifier(key("colors", "red"), mod()),
        "with_id_modifier": lambda: memory.with_id_modifier(key("colors", "red"), mod()),
        "tentacle": lambda: memory.tentacle(key("octs", "o1"), "a"),
        "set_attractor": lambda: memory.set_attractor(key("colors", "red"), "palettes"),
        "sequence_attractor": lambda: memory.sequence_attractor(key("colors", "red"), 0, "seqs"),
        "octopus_attractor": lambda: memory.octopus_attractor("a", key("colors", "red")),
        "set_members": lambda: memory.set_members(key("palettes", "warm")),
        "sequence_member": lambda: memory.sequence_member(key("seqs", "s1"), 1),
        "sequence_shift_attractor": lambda: memory.sequence_shift_attractor(1, key("seqs", "s1")),
        "analogical_reasoner": lambda: memory.analogical_reasoner(key("colors", "red"), red(), mod()),
        "learner_sampler": lambda: memory.learner_sampler(key("learners", "l1")),
        "nns": lambda: memory.nns(memory.set_members(key("palettes", "warm"))),
        "nns of a key": lambda: memory.nns(key("colors", "blue")),
        "similar": lambda: memory.similar(key("palettes", "warm")),
        "joiner": lambda: memory.joiner(key("colors", "red"), memory.by_item_domain("fruits")),
    }


def nestings(model):
    """Each way of wrapping a selector: alone, inside each combinator, and two deep."""
    key = memory.by_item_key
    return {
        "alone": lambda s: s,
        "range_sel": lambda s: memory.range_sel(s, 0, 2),
        "range_sel window": lambda s: memory.range_sel(s, 1, 1),
        "range_sel open": lambda s: memory.range_sel(s, 0, 0),
        "only_domain colors": lambda s: memory.only_domain("colors", s),
        "only_domain fruits": lambda s: memory.only_domain("fruits", s),
        "joiner": lambda s: memory.joiner(s, key("colors", "blue")),
        "joiner after": lambda s: memory.joiner(key("colors", "blue"), s),
        "nns": lambda s: memory.nns(s),
        "similar": lambda s: memory.similar(s),
        "set_members": lambda s: memory.set_members(s),
        "with_code_modifier": lambda s: memory.with_code_modifier(s, hv.Sparkle(model, "mods", "m2")),
        "only_domain in range_sel": lambda s: memory.range_sel(memory.only_domain("colors", s), 0, 3),
        "range_sel in joiner": lambda s: memory.joiner(memory.range_sel(s, 0, 1)),
    }


def outcome(call):
    """The chunks' wire bytes (with note and extra), or the error's code and message."""
    try:
        chunks = call()
    except HvError as e:
        return ("error", e.reason, e.message)
    return ("chunks", [(c.code.proto_bytes(), c.note, c.extra, c.payload) for c in chunks])


def reread_picks(store, selector):
    """The plain rule: every pick of a lazy run of the selection, read again at its identity."""
    stored = []
    with store.new_view() as view:
        try:
            for chunk, _extra in memory.lazy_selector_iter(view, selector):
                try:
                    stored.append(store.get(chunk.id.domain(), chunk.id.pod()))
                except ValueError:
                    return ("error",) + NOT_FOUND
        except HvError as e:
            return ("error", e.reason, e.message)
    return stored


def test_every_selector_kind_through_mem_get_gives_what_is_stored(make_store):
    checked = aborted = absent = 0
    for model in (1, 2, 3):
        store = make_store(model)
        fill(store, model)
        for base_name, base in base_selectors(model).items():
            for nest_name, nest in nestings(model).items():
                name = f"model {model}: {base_name} / {nest_name}"
                try:
                    reference = reread_picks(store, nest(base()))
                except HvError as e:  # refused when built (nesting)
                    pytest.fail(f"{name}: {e}")
                got = outcome(lambda: store.mem_get(nest(base())))
                if isinstance(reference, tuple):
                    assert got == reference, name
                    absent += reference[1:] == NOT_FOUND
                elif got[:2] == ("error", "Aborted"):
                    # A lazy run takes a final stop for the end of the selection; mem_get does not,
                    # but only after every pick before it was found stored.
                    aborted += 1
                else:
                    assert got == outcome(lambda: reference), name
                checked += 1
                # The same selector handle run twice gives the same answer.
                handle = nest(base())
                assert outcome(lambda: store.mem_get(handle)) == outcome(lambda: store.mem_get(handle)), name
    assert checked == 3 * len(base_selectors(1)) * len(nestings(1))
    assert absent > 0 and aborted > 0


# Each attractor over a key selector that picks a chunk of the kind it reads.
ATTRACTORS = {
    "with_code_modifier": (("colors", "red"), lambda s: memory.with_code_modifier(s, hv.Sparkle(1, "mods", "m1"))),
    "with_id_modifier": (("colors", "red"), lambda s: memory.with_id_modifier(s, hv.Sparkle(1, "mods", "m1"))),
    "tentacle": (("octs", "o1"), lambda s: memory.tentacle(s, "a")),
    "set_attractor": (("colors", "red"), lambda s: memory.set_attractor(s, "palettes")),
    "sequence_attractor": (("colors", "red"), lambda s: memory.sequence_attractor(s, 0, "seqs")),
    "octopus_attractor": (("colors", "red"), lambda s: memory.octopus_attractor("a", s)),
    "set_members": (("palettes", "warm"), lambda s: memory.set_members(s)),
    "sequence_member": (("seqs", "s1"), lambda s: memory.sequence_member(s, 0)),
    "sequence_shift_attractor": (("seqs", "s1"), lambda s: memory.sequence_shift_attractor(1, s)),
    "analogical_reasoner": (("colors", "red"), lambda s: memory.analogical_reasoner(s, hv.Sparkle(1, "a", "b"),
                                                                                   hv.Sparkle(1, "c", "d"))),
}


@pytest.mark.parametrize("attractor", ATTRACTORS)
def test_a_rewritten_pick_of_a_key_is_not_taken_for_the_stored_chunk(make_store, attractor):
    store = make_store(1)
    fill(store, 1)
    (domain, pod), build = ATTRACTORS[attractor]

    def selector():
        return build(memory.by_item_key(domain, pod))

    with store.new_view() as view:
        picks = [chunk for chunk, _ in memory.lazy_selector_iter(view, selector())]
    assert len(picks) == 1 and picks[0].note == store.get(domain, pod).note
    for wrapped in (selector, lambda: memory.range_sel(selector(), 0, 0), lambda: memory.joiner(selector()),
                    lambda: memory.only_domain(picks[0].id.domain(), selector())):
        with pytest.raises(HvError) as info:
            store.mem_get(wrapped())
        assert (info.value.reason, info.value.message) == NOT_FOUND
