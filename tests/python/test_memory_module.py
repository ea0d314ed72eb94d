"""The memory submodule: registration order, class rules, signatures, thread binding, collection."""

import gc
import inspect
import sys
import threading

import pytest

import morvenal_py
from morvenal_py import hv, memory

from memory_stores import chunk_at

FUNCTIONS_1_26 = [
    "export", "by_item_key", "by_item_domain", "with_sparkle", "with_code", "range_sel", "only_domain",
    "set_members", "sequence_member", "with_code_modifier", "with_id_modifier", "tentacle", "set_attractor",
    "sequence_attractor", "octopus_attractor", "sequence_shift_attractor", "analogical_reasoner",
    "learner_sampler", "nns", "similar", "joiner", "with_chunks", "first_picked", "load_learner_pool",
    "train_is_empty", "lazy_selector_iter",
]
FUNCTIONS_27_45 = [
    "new_terminal", "new_learner", "from_set_members", "from_sequence_members", "from_key_values", "new_dart",
    "train_appender", "train_prepender", "train_insert_after", "train_insert_before", "train_children",
    "train_next", "train_prev", "train_forward", "train_backward", "train_carriage", "cluster_updater",
    "semantic_updater", "composite_producers",
]
CLASSES = ["InMemory", "Embedded", "SubstrateView", "MutableSubstrateView", "Selector", "Producer", "Chunk",
           "SelectorExtra", "SelectorIterator"]

SIGNATURES = {
    "export": "(source, dest)",
    "by_item_key": "(domain, pod)",
    "by_item_domain": "(domain)",
    "with_sparkle": "(domain, pod)",
    "with_code": "(hv)",
    "range_sel": "(inner, start, limit)",
    "only_domain": "(domain, inner)",
    "set_members": "(set_selector)",
    "sequence_member": "(seq_selector, pos)",
    "with_code_modifier": "(inner, modifier)",
    "with_id_modifier": "(inner, modifier)",
    "tentacle": "(octopus_selector, key)",
    "set_attractor": "(member, candidate_domain)",
    "sequence_attractor": "(member, pos, candidate_domain)",
    "octopus_attractor": "(key, value)",
    "sequence_shift_attractor": "(shift, sequence)",
    "analogical_reasoner": "(dst, src, feature)",
    "learner_sampler": "(learner)",
    "nns": "(attractor)",
    "similar": "(attractor)",
    "joiner": "(*selectors)",
    "with_chunks": "(*chunks)",
    "first_picked": "(view, selector)",
    "load_learner_pool": "(view, member_domain)",
    "train_is_empty": "(view, domain)",
    "lazy_selector_iter": "(view, selector)",
    "new_terminal": "(domain, pod, note=None, extra=None)",
    "new_learner": "(domain, pod, note=None, extra=None)",
    "from_set_members": "(domain, pod, members, note=None, extra=None, enable_semantic_indexing=False, "
    "disable_id_indexing=False)",
    "from_sequence_members": "(domain, pod, members, start=0, note=None, extra=None, "
    "enable_semantic_indexing=False, disable_id_indexing=False)",
    "from_key_values": "(domain, pod, keys, values, note=None, extra=None, enable_semantic_indexing=False, "
    "disable_id_indexing=False)",
    "new_dart": "(domain, pod, tail, head, note=None, extra=None, enable_semantic_indexing=False, "
    "disable_id_indexing=False)",
    "train_appender": "(domain, payload, note=None, extra=None, children_begin=None, children_end=None)",
    "train_prepender": "(domain, payload, note=None, extra=None, children_begin=None, children_end=None)",
    "train_insert_after": "(reference, payload, note=None, extra=None, children_begin=None, children_end=None)",
    "train_insert_before": "(reference, payload, note=None, extra=None, children_begin=None, children_end=None)",
    "train_children": "(parent)",
    "train_next": "(start)",
    "train_prev": "(start)",
    "train_forward": "(start, stop=None)",
    "train_backward": "(start, stop=None)",
    "train_carriage": "(domain, pod=None)",
    "cluster_updater": "(learner, observed, multiple=1)",
    "semantic_updater": "(learner, observed, multiple=1)",
    "composite_producers": "(primary, *others)",
}

STORE_METHODS = {
    "new_view": "($self)",
    "new_mutable_view": "($self)",
    "mem_set": "($self, producer)",
    "mem_get": "($self, selector)",
    "put": "($self, chunk, enable_semantic_indexing=False, disable_id_indexing=False)",
    "get": "($self, domain, pod)",
    "exists": "($self, domain, pod)",
    "delete": "($self, domain, pod)",
    "names": "($self, domain)",
    "note": "($self, domain, pod)",
    "item_count": "($self)",
    "clear": "($self)",
}
READ_VIEW_METHODS = {
    "key_exists": "($self, key)",
    "get": "($self, key)",
    "scan_prefix": "($self, prefix)",
    "scan_keys": "($self, prefix)",
    "chunk_exists": "($self, domain, pod)",
    "read_chunk": "($self, domain, pod)",
    "discard": "($self)",
    "__enter__": "($self)",
    "__exit__": "($self, _exc_type=None, _exc_val=None, _exc_tb=None)",
}
MUTABLE_VIEW_METHODS = {
    **{k: v for k, v in READ_VIEW_METHODS.items() if k != "__exit__"},
    "set": "($self, key, value, expiration=0)",
    "delete": "($self, key)",
    "commit": "($self)",
    "__exit__": "($self, exc_type=None, _exc_val=None, _exc_tb=None)",
}
CHUNK_METHODS = {"extra_message": "($self)", "payload_message": "($self)"}


def test_module_is_attached_and_in_the_module_table():
    assert morvenal_py.memory is sys.modules["morvenal_py.memory"]
    assert memory.__name__ == "morvenal_py.memory"
    from morvenal_py.memory import Chunk, InMemory  # names import from the dotted module

    assert Chunk is memory.Chunk and InMemory is memory.InMemory
    assert "memory" in morvenal_py.__all__


def test_all_lists_54_names_in_registration_order():
    expected = CLASSES[:7] + FUNCTIONS_1_26 + CLASSES[7:] + FUNCTIONS_27_45
    assert memory.__all__ == expected
    assert len(memory.__all__) == 54
    for name in expected:
        assert getattr(memory, name) is not None


@pytest.mark.parametrize("name", CLASSES)
def test_classes_are_final_builtins_types(name):
    cls = getattr(memory, name)
    assert cls.__module__ == "builtins"
    assert cls.__qualname__ == name
    assert cls.__bases__ == (object,)
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})


@pytest.mark.parametrize("name", ["SubstrateView", "MutableSubstrateView", "Selector", "Producer",
                                  "SelectorExtra", "SelectorIterator"])
def test_classes_without_constructor_cannot_be_called(name):
    cls = getattr(memory, name)
    with pytest.raises(TypeError):
        cls()
    assert not (cls.__doc__ or "").startswith(name + "(")


@pytest.mark.parametrize(
    "name,signature",
    [("InMemory", "(model=1, name=None)"), ("Embedded", "(model, path, gc_interval_secs=600)"),
     ("Chunk", "(code, note=None, extra=None)")],
)
def test_constructor_signatures(name, signature):
    cls = getattr(memory, name)
    assert str(inspect.signature(cls)) == signature
    assert cls.__text_signature__ == signature  # read from the class text's first line


@pytest.mark.parametrize("name,signature", sorted(SIGNATURES.items()))
def test_function_signatures(name, signature):
    fn = getattr(memory, name)
    assert type(fn).__name__ == "builtin_function_or_method"
    assert fn.__name__ == name
    assert fn.__text_signature__ == signature
    assert str(inspect.signature(fn)) == signature


@pytest.mark.parametrize(
    "cls,methods",
    [(memory.InMemory, STORE_METHODS), (memory.Embedded, STORE_METHODS),
     (memory.SubstrateView, READ_VIEW_METHODS), (memory.MutableSubstrateView, MUTABLE_VIEW_METHODS),
     (memory.Chunk, CHUNK_METHODS)],
    ids=["InMemory", "Embedded", "SubstrateView", "MutableSubstrateView", "Chunk"],
)
def test_method_signatures(cls, methods):
    for name, signature in methods.items():
        assert getattr(cls, name).__text_signature__ == signature, name


@pytest.mark.parametrize(
    "cls,attribute,text",
    [
        (memory.InMemory, "name", "Logical store name."),
        (memory.Embedded, "name", "Logical store name (the filesystem path)."),
        (memory.InMemory, "store_id", "Stable 64-bit hash of the store name; primary key for the substrate."),
        (memory.Embedded, "store_id", "Stable 64-bit hash of the store name; primary key for the substrate."),
        (memory.InMemory, "model", "Model constant the store was created with."),
        (memory.Embedded, "model", "Model constant the store was created with."),
        (memory.Chunk, "id", "The chunk's identity (always a Sparkle), derived on the fly\nfrom `code`'s Domain/Pod."),
        (memory.Chunk, "code", "The chunk's semantic code (any HyperBinary type)."),
        (memory.Chunk, "note", "Human-readable annotation."),
        (memory.Chunk, "extra", "Raw bytes of the extra protobuf value payload, or None."),
        (memory.SelectorExtra, "idx", "Index assigned by the selector (e.g. NNS rank position)."),
        (memory.SelectorExtra, "weight", "Selector-defined score (e.g. NNS overlap weight)."),
    ],
)
def test_attribute_texts(cls, attribute, text):
    assert getattr(cls, attribute).__doc__ == text


def test_view_class_texts():
    assert memory.SubstrateView.__doc__.startswith("Read-only view into the substrate storage.")
    assert memory.MutableSubstrateView.__doc__.startswith(
        "Mutable view into the substrate storage with transactional semantics.")


def test_no_equality_or_hashing_of_their_own():
    a, b = memory.InMemory(), memory.InMemory()
    assert a != b and a == a
    c = chunk_at("d", "p")
    assert hash(c) == object.__hash__(c)


def test_no_instance_dictionary():
    with pytest.raises(AttributeError):
        memory.InMemory().anything = 1


def in_thread(fn):
    box = {}

    def run():
        try:
            box["value"] = fn()
        except BaseException as e:  # noqa: BLE001 - the test inspects it
            # Without its traceback the error holds no frame, so nothing made here outlives the
            # call in a reference cycle (which the collector could break on another thread).
            box["error"] = e.with_traceback(None)

    t = threading.Thread(target=run)
    t.start()
    t.join()
    return box


THREAD_BOUND_CALLS = [
    ("Embedded.item_count", lambda s, v, mv: s.item_count()),
    ("Embedded.name", lambda s, v, mv: s.name),
    ("Embedded.put", lambda s, v, mv: s.put(chunk_at("d", "p"))),
    ("Embedded.clear", lambda s, v, mv: s.clear()),
    ("SubstrateView.get", lambda s, v, mv: v.get(b"k")),
    ("SubstrateView.repr", lambda s, v, mv: repr(v)),
    ("MutableSubstrateView.set", lambda s, v, mv: mv.set(b"k", b"v")),
    ("MutableSubstrateView.discard", lambda s, v, mv: mv.discard()),
    ("export", lambda s, v, mv: memory.export(memory.InMemory(), s)),
]


@pytest.mark.parametrize("label,call", THREAD_BOUND_CALLS, ids=[c[0] for c in THREAD_BOUND_CALLS])
def test_thread_bound_objects_refuse_other_threads(tmp_path, label, call):
    store = memory.Embedded(1, str(tmp_path / "db"))
    view, mview = store.new_view(), store.new_mutable_view()
    box = in_thread(lambda: call(store, view, mview))
    assert isinstance(box.get("error"), RuntimeError), box
    assert "sent to another thread" in str(box["error"])
    assert repr(view) == "SubstrateView(active)"  # nothing changed


def test_in_memory_and_chunks_work_on_any_thread():
    store = memory.InMemory()
    c = chunk_at("d", "p", "n")
    box = in_thread(lambda: (store.put(c), store.get("d", "p").note, str(c))[1:])
    assert box == {"value": ("n", str(c))}


def test_embedded_dropped_on_another_thread_is_reported_and_left_in_place(tmp_path):
    path = str(tmp_path / "db")
    store = memory.Embedded(1, path, 1)
    store.put(chunk_at("d", "p"))
    holder = [store]
    del store
    reports = []
    old_hook = sys.unraisablehook
    sys.unraisablehook = lambda u: reports.append(u)
    try:
        in_thread(lambda: holder.clear())
    finally:
        sys.unraisablehook = old_hook
    assert len(reports) == 1
    assert isinstance(reports[0].exc_value, RuntimeError)
    assert "dropped on another thread" in str(reports[0].exc_value)
    # The store (with its compaction thread) stays open: the directory is still locked.
    with pytest.raises(morvenal_py.HvError):
        memory.Embedded(1, path)


def test_objects_holding_python_objects_take_part_in_collection():
    store = memory.InMemory()
    view = store.new_view()
    code = hv.Sparkle(1, "d", "p")
    c = memory.Chunk(code)
    assert gc.is_tracked(view) and gc.is_tracked(c)
    assert store in gc.get_referents(view)
    assert code in gc.get_referents(c)
    view.discard()
