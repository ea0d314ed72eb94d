"""A short tour of morvenal_py: atoms, composites, similarity, learning and the wire form."""
import morvenal_py
from morvenal_py import hv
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
