"""A short tour of morvenal_py: atoms, composites, similarity, learning, the wire form, the
associative memory with its near-neighbour search and trains, and the Lisp."""
import morvenal_py
from morvenal_py import hv, lisp, memory
import morvenal_py.api.v1.hv_pb2 as hv_pb2

M = hv.MODEL_64K_8BIT
print(f"morvenal_py {morvenal_py.__version__}: model 1 has {hv.width(M)} bits, "
      f"{hv.cardinality(M)} of them on")

# Named atoms: the same model, domain and pod always give the same vector.
red, green, blue = (hv.Sparkle(M, "colors", word) for word in ("red", "green", "blue"))
print("atom:", red)
print("overlap(red, red) =", hv.overlap(red, red), "  overlap(red, green) =", hv.overlap(red, green))

# A bundle of atoms stays similar to each member and dissimilar to strangers.
seed = hv.Seed128(hv.Domain("palettes"), hv.Pod("primary"))
palette = hv.bundle(seed, red, green, blue)
stranger = hv.Sparkle(M, "colors", "ochre")
print("bundle:", palette)
print("overlap(bundle, green) =", hv.overlap(palette, green), "  overlap(bundle, ochre) =", hv.overlap(palette, stranger))
print("set:", hv.Set(seed, red, green, blue))

# Binding hides its parts; releasing with one part gives back the other.
role, filler = hv.Sparkle(M, "roles", "colour"), blue
knot = hv.Knot(hv.Seed128(hv.Domain("facts"), hv.Pod("sky")), role, filler)
recovered = hv.release(knot, role)
print("release(knot(colour, blue), colour) equals blue:", hv.equal(recovered, blue))

# A learner accumulates observations into a prototype.
learner = hv.Learner(M, hv.Seed128(hv.Domain("learners"), hv.Pod("warm")))
for _ in range(3):
    learner.bundle(red)
learner.bundle(green)
print("learner support for red:", learner.support(red), " for ochre:", learner.support(stranger))

# Every vector has one wire form, readable by any protobuf runtime.
wire = palette.proto_bytes()
msg = hv_pb2.HyperBinaryProto.FromString(wire)
print(f"wire form: {len(wire)} bytes, hint {msg.hint}; read back equal:",
      hv.equal(hv.from_proto_bytes(wire), palette))
print("YAML of the atom:")
print(repr(red))

# An associative memory: chunks are stored under their identity and found again by content.
store = memory.InMemory(M)
for word in ("red", "green", "blue"):
    store.mem_set(memory.new_terminal("colors", word, note=f"the colour {word}"))
store.mem_set(memory.from_set_members("palettes", "warm", memory.joiner(
    memory.by_item_key("colors", "red"), memory.by_item_key("colors", "green"))))
print("stored items:", store.item_count())
warm = store.get("palettes", "warm")
print("the warm palette:", warm)
# Near-neighbour search over the identity postings: the palette's members come back first.
with store.new_view() as view:
    for chunk, extra in memory.lazy_selector_iter(view, memory.nns(memory.set_members(memory.with_chunks(warm)))):
        print(f"  near the palette: {chunk.note!r} rank {extra.idx}, {extra.weight} segments")

# A train keeps an ordered list of carriages in the store.
for word in ("red", "green", "blue"):
    store.mem_set(memory.train_appender("journey", memory.by_item_key("colors", word)))
print("train, forwards:", [c.note for c in store.mem_get(memory.train_forward(memory.train_carriage("journey")))])

# A small Lisp keeps its symbols and cons cells as chunks of a store of its own.
env = lisp.LispEnv()
env.eval("(DEFINE SECOND (LAMBDA (X) (CAR (CDR X))))")
print("Lisp:", env.eval("(SECOND (QUOTE (A B C)))"), env.eval("(CONS (QUOTE A) (QUOTE (B C)))"))
