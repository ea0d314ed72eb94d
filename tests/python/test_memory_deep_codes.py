"""Chunks whose codes nest at the hypervector limit (1000 levels) go through the memory API on a
256 KiB thread stack: a write or a description that a read could not decode back is refused,
reads that hand the chunk back in memory keep it, and a code whose written form would be too
large is refused instead of exhausting memory."""

from small_stack import run_on_small_stack

CHILD = """
import tempfile
from morvenal_py import HvError, hv, memory
from morvenal_py.api.v1 import hv_pb2

SEED = ("nest", "p")
A = hv.Sparkle(1, "d", "a")
UNREADABLE = "InvalidArgument: chunk message nests 3002 levels deep, past the 100 levels a read accepts"
TOO_LARGE = ("InvalidArgument: output too large: the written form of this vector would take more than "
             "1073741824 bytes")

def refused(call, text):
    try:
        call()
    except HvError as e:
        assert str(e) == text, str(e)
    else:
        raise AssertionError("accepted")

def work():
    deep = A
    for _ in range(1000):
        deep = hv.Knot(SEED, deep)
    shared = A
    for _ in range(30):
        shared = hv.Dart(SEED, shared, shared)
    chunk = memory.Chunk(deep, "deep")
    for store in (memory.InMemory(1), memory.Embedded(1, tempfile.mkdtemp() + "/db", 600)):
        refused(lambda: store.put(chunk), UNREADABLE)
        refused(lambda: store.put(memory.Chunk(shared)), TOO_LARGE)
        assert store.item_count() == 0
        view = store.new_view()
        assert memory.first_picked(view, memory.with_chunks(chunk)).code.equal(deep)
        picked = [c for c, _ in memory.lazy_selector_iter(view, memory.with_chunks(chunk, memory.Chunk(A)))]
        assert picked[0].code.equal(deep) and len(picked) == 2
        assert list(memory.lazy_selector_iter(view, memory.nns(memory.with_code(deep)))) == []
        view.discard()
    refused(lambda: memory.train_appender("kids", hv_pb2.Pod(), children_begin=memory.with_chunks(chunk)),
            UNREADABLE)

"""


def test_deep_codes_through_the_memory_api_on_a_small_stack():
    # In a child interpreter, so that an overflowed stack fails this test instead of ending pytest.
    run_on_small_stack(CHILD)
