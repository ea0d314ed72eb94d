"""The two store classes: construction, the keyed members, the name registry, the in-memory lock
and what differs for the persistent store. Behaviour shared by both runs on both (`make_store`)."""

import os
import enum

import pytest

import morvenal_py
from morvenal_py import hv, memory
from morvenal_py.api.v1 import hv_pb2

from hv_vectors import random_raw
from memory_stores import chunk_at, code_at, make_store  # noqa: F401 - fixture

HvError = morvenal_py.HvError


class Prewired(enum.IntEnum):
    LEFT = 6


def posting_keys(store, band=b"i"):
    view = store.new_view()
    try:
        return view.scan_keys(b"8" + band)
    finally:
        view.discard()


# ---- construction ---------------------------------------------------------------------------


def test_in_memory_defaults_and_names():
    a, b = memory.InMemory(), memory.InMemory(name="inmemory")
    assert (a.model, a.name) == (1, "inmemory")
    assert a.store_id == b.store_id == hv.hash64_from_string("inmemory")
    c = memory.InMemory(2, "")
    assert (c.model, c.name, c.store_id) == (2, "", hv.hash64_from_string(""))


@pytest.mark.parametrize("model", [0, 6, -1])
def test_invalid_model_numbers(make_store, model):
    with pytest.raises(ValueError, match=f"^invalid model: {model}$"):
        make_store(model)


@pytest.mark.parametrize("model,name", [(4, "Model256m14bit"), (5, "Model4g16bit")])
def test_models_without_keys_are_refused_before_the_path_is_touched(tmp_path, model, name):
    path = tmp_path / "db"
    for make in (lambda: memory.InMemory(model), lambda: memory.Embedded(model, str(path))):
        with pytest.raises(HvError) as info:
            make()
        assert (info.value.reason, info.value.message) == ("FailedPrecondition", f"index does not support model {name}")
        assert info.value.code == morvenal_py.REASON_FAILED_PRECONDITION
    assert not path.exists()
    memory.Embedded(1, str(path))  # the path is still free for a store


# ---- keyed members, both stores ------------------------------------------------------------------


def test_put_get_exists_names_item_count(make_store):
    store = make_store()
    extra = hv_pb2.Domain(name="x")
    chunk = chunk_at("fruits", "apple", "red", extra)
    store.put(chunk)
    assert store.exists("fruits", "apple") is True
    got = store.get("fruits", "apple")
    assert isinstance(got, memory.Chunk)
    assert hv.equal(got.code, chunk.code) and got.code is not chunk.code
    assert (got.note, got.extra, got.payload) == ("red", extra.SerializeToString(), None)
    assert got.extra_message() == extra
    assert store.names("fruits") == ["apple"]
    assert store.item_count() == 1  # the postings of its identity are not counted
    assert len(posting_keys(store)) == hv.cardinality(1)
    assert store.note("fruits", "apple") == "red"


def test_a_second_put_replaces_the_item_and_lists_the_word_once(make_store):
    store = make_store()
    store.put(chunk_at("fruits", "apple", "first"))
    store.put(chunk_at("fruits", "apple", "second"))
    assert store.item_count() == 1
    assert store.names("fruits") == ["apple"]
    assert store.get("fruits", "apple").note == "second"


def test_names_are_sorted_by_utf8_bytes_and_count_every_pod_form(make_store):
    store = make_store()
    for word in ["zeta", "Ünïcode", "alpha", "Zulu", "émile"]:
        store.put(chunk_at("d", word))
    assert store.names("d") == sorted(["zeta", "Ünïcode", "alpha", "Zulu", "émile"], key=lambda w: w.encode())
    other = make_store()
    other.put(memory.Chunk(hv.Set(("d", 12345), hv.Sparkle(1, "m", "x"))))  # a raw seed has no word
    other.put(memory.Chunk(hv.Set(("d", Prewired.LEFT), hv.Sparkle(1, "m", "y"))))
    assert other.names("d") == [""]
    assert store.names("unknown") == []


def test_flags_of_put_choose_the_bands(make_store):
    store = make_store()
    store.put(chunk_at("d", "a"), disable_id_indexing=True)
    assert store.exists("d", "a") and store.get("d", "a").note == ""
    assert posting_keys(store, b"i") == [] and posting_keys(store, b"I") == []
    store.put(chunk_at("d", "b"), enable_semantic_indexing=True)
    assert len(posting_keys(store, b"i")) == len(posting_keys(store, b"I")) == hv.cardinality(1)


def test_raw_sparse_segmented_codes_are_not_stored(make_store):
    store = make_store()
    chunk = memory.Chunk(random_raw(1, 3))
    with pytest.raises(ValueError) as info:
        store.put(chunk)
    assert str(info.value) == ("SparseSegmented has no domain/pod \u2014 cannot be stored directly; wrap it in a "
                               "composite (Set, Knot, etc.) first")
    assert store.item_count() == 0


def test_delete_prunes_the_registry(make_store):
    store = make_store()
    store.put(chunk_at("d", "a"))
    store.put(chunk_at("d", "b"))
    assert store.delete("d", "a") is None
    assert store.names("d") == ["b"] and not store.exists("d", "a")
    assert store.delete("d", "b") is None
    assert store.names("d") == []
    assert store.delete("d", "never") is None  # absent: nothing but the registry changes
    assert len(posting_keys(store)) == 2 * hv.cardinality(1)  # postings stay


def test_note_is_none_when_empty_or_absent(make_store):
    store = make_store()
    store.put(chunk_at("d", "a"))
    assert store.note("d", "a") is None
    assert store.note("d", "absent") is None
    with pytest.raises(ValueError, match="^not found$"):
        store.get("d", "absent")


def test_undecodable_items(make_store):
    store = make_store()
    store.put(chunk_at("d", "a"))
    key = store.new_view().scan_keys(b"8m")[0]
    with store.new_mutable_view() as view:
        view.set(key, b"\xff\xff\xff")
    with pytest.raises(HvError) as info:
        store.get("d", "a")
    assert info.value.reason == "FailedPrecondition" and info.value.message.startswith("proto decode: ")
    assert store.note("d", "a") is None
    assert store.item_count() == 1


def test_item_count_counts_items_only(make_store):
    store = make_store()
    with store.new_mutable_view() as view:
        view.set(b"8mXXXXXXXX", b"")  # an item cell, whatever its value
        view.set(b"rawcell", b"v")
        view.set(b"8mexpired", b"", 1)
    assert store.item_count() == 1


def test_a_store_outlives_its_last_reference_through_a_view(make_store):
    store = make_store()
    store.put(chunk_at("d", "a", "kept"))
    view = store.new_view()
    del store
    import gc

    gc.collect()
    assert view.read_chunk("d", "a").note == "kept"
    view.discard()


def test_mem_get_and_mem_set_check_their_handles(make_store):
    store = make_store()
    with pytest.raises(TypeError, match="selector"):
        store.mem_get(5)
    with pytest.raises(TypeError, match="producer"):
        store.mem_set("x")


# ---- the in-memory lock -------------------------------------------------------------------------


def refused(call):
    with pytest.raises(HvError) as info:
        call()
    assert info.value.reason == "FailedPrecondition"


def test_lock_with_a_read_view_open():
    store = memory.InMemory()
    store.put(chunk_at("d", "a"))
    view = store.new_view()
    assert store.get("d", "a").note == "" and store.item_count() == 1
    second = store.new_view()  # readers share
    second.discard()
    for call in (lambda: store.put(chunk_at("d", "b")), lambda: store.delete("d", "a"), store.clear,
                 store.new_mutable_view):
        refused(call)
    assert store.names("d") == ["a"] and store.item_count() == 1  # nothing changed
    view.discard()
    store.put(chunk_at("d", "b"))
    store.delete("d", "a")
    store.clear()
    store.new_mutable_view().discard()


def test_lock_with_a_mutable_view_open():
    store = memory.InMemory(name="s")
    store.put(chunk_at("d", "a"))
    view = store.new_mutable_view()
    for call in (store.new_view, lambda: store.get("d", "a"), lambda: store.exists("d", "a"),
                 lambda: store.note("d", "a"), store.item_count, store.new_mutable_view):
        refused(call)
    assert (store.names("d"), store.name, store.model) == (["a"], "s", 1)
    assert store.store_id == hv.hash64_from_string("s")
    view.discard()
    assert store.exists("d", "a")


def test_clear_of_the_in_memory_store():
    store = memory.InMemory()
    store.put(chunk_at("d", "a"))
    with store.new_mutable_view() as view:
        view.set(b"raw", b"v")
    store.clear()
    assert store.item_count() == 0 and store.names("d") == []
    assert store.new_view().scan_keys(b"") == []
    store.put(chunk_at("d", "b"))
    assert store.names("d") == ["b"]


# ---- the persistent store -----------------------------------------------------------------------


def test_embedded_reopens_with_its_data_and_an_empty_registry(tmp_path):
    path = str(tmp_path / "db")
    store = memory.Embedded(1, path)
    store.put(chunk_at("d", "a", "n"))
    store_id = store.store_id
    del store
    again = memory.Embedded(2, path)  # the stored model wins
    assert (again.model, again.name, again.store_id) == (1, path, store_id)
    assert again.exists("d", "a") and again.get("d", "a").note == "n" and again.item_count() == 1
    assert again.names("d") == []


def test_embedded_keeps_the_name_it_was_created_with(tmp_path):
    path = str(tmp_path / "db")
    memory.Embedded(3, path).put(chunk_at("d", "a", model=3))
    other_text = str(tmp_path / "." / "db")
    again = memory.Embedded(1, other_text)
    assert (again.name, again.store_id) == (path, hv.hash64_from_string(path))
    assert again.model == 3


def test_embedded_clear_only_empties_the_registry(tmp_path):
    store = memory.Embedded(1, str(tmp_path / "db"))
    store.put(chunk_at("d", "a"))
    store.clear()
    assert store.names("d") == []
    assert store.item_count() == 1 and store.exists("d", "a") and store.get("d", "a")


def test_embedded_views_take_no_lock(tmp_path):
    store = memory.Embedded(1, str(tmp_path / "db"))
    view = store.new_view()
    mview = store.new_mutable_view()
    store.put(chunk_at("d", "a", "new"))
    assert view.read_chunk("d", "a").note == "new"
    assert store.item_count() == 1
    store.clear()
    mview.discard()
    view.discard()


@pytest.mark.parametrize("interval,warned", [(0, True), (-5, True), (600, False), (1, False)])
def test_embedded_warning(tmp_path, capfd, interval, warned):
    memory.Embedded(1, str(tmp_path / "db"), interval)
    err = capfd.readouterr().err
    line = "WARNING: Embedded: gc_interval_secs is 0, background compaction disabled\n"
    assert err == (line if warned else "")


def test_invalid_model_is_refused_before_the_warning(tmp_path, capfd):
    with pytest.raises(ValueError):
        memory.Embedded(0, str(tmp_path / "db"), 0)
    assert capfd.readouterr().err == ""
    assert not (tmp_path / "db").exists()


@pytest.mark.parametrize(
    "interval,error",
    [(2**31, ValueError), (-(2**31) - 1, ValueError), (2**32, ValueError), (2**63, OverflowError),
     (1.5, TypeError), ("600", TypeError)],
)
def test_embedded_interval_outside_32_bits_is_refused(tmp_path, capfd, interval, error):
    with pytest.raises(error):
        memory.Embedded(1, str(tmp_path / "db"), interval)
    assert capfd.readouterr().err == ""
    assert not (tmp_path / "db").exists()


def test_embedded_interval_bounds_are_accepted(tmp_path):
    memory.Embedded(1, str(tmp_path / "a"), 2**31 - 1)
    memory.Embedded(1, str(tmp_path / "b"), -(2**31))


def test_embedded_on_a_directory_without_a_store(tmp_path):
    with pytest.raises(HvError) as info:
        memory.Embedded(1, str(tmp_path))
    assert (info.value.reason, info.value.message) == ("NotFound", "bootstrap MemoryOpt not found")


def test_a_second_embedded_on_the_same_path_is_a_clear_error(tmp_path):
    path = str(tmp_path / "db")
    first = memory.Embedded(1, path)
    with pytest.raises(HvError) as info:
        memory.Embedded(1, path)
    assert info.value.reason == "Internal" and "lock" in info.value.message.lower()
    first.put(chunk_at("d", "a"))
    assert first.exists("d", "a")


def test_a_path_with_a_nul_byte_is_refused(tmp_path):
    path = str(tmp_path / "db")
    with pytest.raises(ValueError):
        memory.Embedded(1, path + "\0suffix")
    assert not os.path.exists(path)


# ---- running selectors and producers (once their factories are available) ------------------------


def _factories_available():
    try:
        memory.by_item_domain("d")
    except NotImplementedError:
        return False
    return True


needs_factories = pytest.mark.skipif(not _factories_available(), reason="selector and producer factories not built")


def stored_notes_in_key_order(store):
    with store.new_view() as view:
        return [hv_pb2.Chunk.FromString(value).note for _key, value in view.scan_prefix(b"8m")]


@needs_factories
def test_mem_get_returns_the_stored_chunks_of_every_pick(make_store):
    store = make_store()
    for word in ["a", "b", "c"]:
        store.put(chunk_at("fruits", word, word))
    selector = memory.by_item_domain("fruits")
    first = store.mem_get(selector)
    assert [c.note for c in first] == stored_notes_in_key_order(store)
    assert [c.note for c in store.mem_get(selector)] == [c.note for c in first]  # only borrowed
    with pytest.raises(HvError) as info:
        store.mem_get(memory.with_code(hv.Sparkle(1, "not", "stored")))
    assert (info.value.reason, info.value.message) == ("NotFound", "item not found")


@needs_factories
def test_get_and_mem_get_reread_a_chunk_found_under_another_identitys_key(make_store):
    store = make_store()
    store.put(chunk_at("fruits", "pear", "pear"))
    store.put(chunk_at("fruits", "plum", "plum"))
    with store.new_view() as view:
        cells = dict(view.scan_prefix(b"8m"))
    pear_value = next(v for v in cells.values() if hv_pb2.Chunk.FromString(v).note == "pear")
    plum_key = next(k for k, v in cells.items() if hv_pb2.Chunk.FromString(v).note == "plum")
    with store.new_mutable_view() as view:
        view.set(plum_key, pear_value)  # pear's chunk under plum's key
    store.put(chunk_at("fruits", "pear", "new pear"))
    assert store.get("fruits", "plum").note == "new pear"
    assert [c.note for c in store.mem_get(memory.by_item_key("fruits", "plum"))] == ["new pear"]
    assert store.get("fruits", "pear").note == "new pear"


@needs_factories
@pytest.mark.parametrize("items,aborted", [(2, False), (3, True)])
def test_mem_get_of_a_range_window(make_store, items, aborted):
    store = make_store()
    for i in range(items):
        store.put(chunk_at("fruits", f"w{i}"))
    selector = memory.range_sel(memory.by_item_domain("fruits"), 0, 2)
    if aborted:
        with pytest.raises(HvError) as info:
            store.mem_get(selector)
        assert (info.value.reason, info.value.message) == ("Aborted", "range done")
    else:
        assert len(store.mem_get(selector)) == 2


@needs_factories
def test_mem_set_writes_without_registering_a_name(make_store):
    store = make_store()
    produced = store.mem_set(memory.new_terminal("fruits", "pear"))
    assert isinstance(produced, memory.Chunk)
    assert store.exists("fruits", "pear") and store.names("fruits") == []


@needs_factories
def test_mem_get_and_mem_set_under_the_in_memory_lock():
    store = memory.InMemory()
    store.put(chunk_at("fruits", "a"))
    view = store.new_view()
    with pytest.raises(HvError):
        store.mem_set(memory.new_terminal("fruits", "pear"))
    assert len(store.mem_get(memory.by_item_domain("fruits"))) == 1
    view.discard()
    view = store.new_mutable_view()
    with pytest.raises(HvError):
        store.mem_get(memory.by_item_domain("fruits"))
    view.discard()
