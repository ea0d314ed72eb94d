"""The library's wire codec against the Python protobuf runtime.

Random messages of every schema type are built with the Python runtime (nested, negative enums,
empty-but-set messages, packed lists), serialised, and handed to the C++ wire tool, which decodes
them with the library's codec and encodes them again: the bytes must be exactly the runtime's.
Unknown fields are kept by the runtime and dropped by the library; that is checked explicitly.
"""

import math
import os
import pathlib
import random
import struct
import subprocess

import pytest

from google.protobuf import any_pb2
from google.protobuf.descriptor import FieldDescriptor as FD


def _tool():
    env = os.environ.get("MORVENAL_WIRE_TOOL")
    if env:
        return pathlib.Path(env)
    import morvenal_py

    build = pathlib.Path(morvenal_py.__file__).resolve().parent.parent.parent
    return build / "tests" / "cpp" / "oracle" / "morvenal_wire_tool"


TOOL = _tool()
pytestmark = pytest.mark.skipif(not TOOL.exists(), reason="wire tool not built (build with tests)")


def _message_classes():
    from morvenal_py.api.v1 import hv_pb2
    from morvenal_py.nlp import nlp_pb2

    out = [any_pb2.Any]

    def walk(cls):
        if cls.DESCRIPTOR.fields:  # enum wrappers such as Prewired carry no fields
            out.append(cls)
        for nested in cls.DESCRIPTOR.nested_types:
            walk(getattr(cls, nested.name))

    for module in (hv_pb2, nlp_pb2):
        for name in module.DESCRIPTOR.message_types_by_name:
            walk(getattr(module, name))
    return out


INT32_EDGES = [0, 1, -1, 2, 127, 128, -2, -(2**31), 2**31 - 1, 16, 17]
UINT64_EDGES = [0, 1, 127, 128, 16383, 16384, 2**64 - 1, 2**32 - 1]
DOUBLE_EDGES = [0.0, -0.0, 0.5, 1.0, 1e-5, 2.5e16, math.inf, -math.inf, 5e-324]
TEXT_PIECES = ["a", "Z", " ", '"', "\\", "\n", "\0", "é", "∅", "🫧", "\ufe0f", "\x7f"]


class Filler:
    def __init__(self, seed):
        self.rng = random.Random(seed)

    def int32(self):
        return self.rng.choice(INT32_EDGES) if self.rng.random() < 0.6 else self.rng.randrange(-(2**31), 2**31)

    def uint(self, bits):
        if self.rng.random() < 0.5:
            return self.rng.choice([v for v in UINT64_EDGES if v < 2**bits])
        return self.rng.getrandbits(self.rng.randrange(1, bits + 1))

    def double(self):
        if self.rng.random() < 0.4:
            return self.rng.choice(DOUBLE_EDGES)
        return struct.unpack("<d", self.rng.getrandbits(64).to_bytes(8, "little"))[0]

    def text(self):
        n = self.rng.randrange(100, 300) if self.rng.random() < 0.05 else self.rng.randrange(0, 9)
        return "".join(self.rng.choice(TEXT_PIECES) for _ in range(n))

    def data(self):
        n = self.rng.randrange(128, 3000) if self.rng.random() < 0.05 else self.rng.randrange(0, 13)
        return bytes(self.rng.getrandbits(8) for _ in range(n))

    def scalar(self, f):
        t = f.type
        if t in (FD.TYPE_INT32, FD.TYPE_SINT32, FD.TYPE_ENUM):
            return self.int32()
        if t in (FD.TYPE_UINT32, FD.TYPE_FIXED32):
            return self.uint(32)
        if t in (FD.TYPE_UINT64, FD.TYPE_FIXED64):
            return self.uint(64)
        if t == FD.TYPE_BOOL:
            return self.rng.random() < 0.5
        if t == FD.TYPE_DOUBLE:
            return self.double()
        if t == FD.TYPE_STRING:
            return self.text()
        if t == FD.TYPE_BYTES:
            return self.data()
        raise AssertionError(f"unexpected field type {t} of {f.full_name}")

    def fill(self, msg, depth=0):
        for f in msg.DESCRIPTOR.fields:
            if self.rng.random() > 0.55:
                continue
            if f.label == FD.LABEL_REPEATED:
                n = self.rng.randrange(0, 5)
                if f.type == FD.TYPE_MESSAGE:
                    if depth >= 5:
                        continue
                    for _ in range(n):
                        sub = getattr(msg, f.name).add()
                        if self.rng.random() < 0.7:
                            self.fill(sub, depth + 1)
                else:
                    getattr(msg, f.name).extend(self.scalar(f) for _ in range(n))
            elif f.type == FD.TYPE_MESSAGE:
                if depth < 6:
                    sub = getattr(msg, f.name)
                    sub.SetInParent()  # set, maybe left empty
                    if self.rng.random() < 0.7:
                        self.fill(sub, depth + 1)
            else:
                setattr(msg, f.name, self.scalar(f))
        return msg


def run_tool(records):
    """records: [(full_name, bytes)] -> [(ok, bytes)]"""
    data = b"".join(name.encode() + b"\n" + struct.pack("<I", len(b)) + b for name, b in records)
    out = subprocess.run([str(TOOL)], input=data, capture_output=True, check=True, timeout=60).stdout
    results, pos = [], 0
    while pos < len(out):
        status, (length,) = out[pos : pos + 1], struct.unpack("<I", out[pos + 1 : pos + 5])
        results.append((status == b"O", out[pos + 5 : pos + 5 + length]))
        pos += 5 + length
    assert len(results) == len(records)
    return results


def test_random_messages_of_every_type_encode_to_the_runtime_bytes():
    filler = Filler(20261214)
    records = []
    for cls in _message_classes():
        for _ in range(150):
            msg = filler.fill(cls())
            records.append((cls.DESCRIPTOR.full_name, msg.SerializeToString()))
    assert len({name for name, _ in records}) == 25
    for (name, sent), (ok, back) in zip(records, run_tool(records)):
        assert ok, (name, back.decode(errors="replace"))
        assert back == sent, name


def test_unknown_fields_are_kept_by_the_runtime_and_dropped_by_us():
    from morvenal_py.api.v1 import hv_pb2

    filler = Filler(7)
    # field 8 varint, field 10 length-delimited, field 1000 fixed32, field 11 group with a varint
    unknown = bytes.fromhex("4005" "52020102" "c53e01020304" "5b08015c")
    records, expected = [], []
    for _ in range(50):
        msg = filler.fill(hv_pb2.HyperBinaryProto())
        kept = hv_pb2.HyperBinaryProto()
        kept.ParseFromString(msg.SerializeToString() + unknown)
        with_unknown = kept.SerializeToString()
        assert len(with_unknown) == len(msg.SerializeToString()) + len(unknown)
        records.append((hv_pb2.HyperBinaryProto.DESCRIPTOR.full_name, with_unknown))
        expected.append(msg.SerializeToString())
    for want, (ok, back) in zip(expected, run_tool(records)):
        assert ok
        assert back == want


def test_decode_errors_come_back_as_texts():
    results = run_tool([("morvenal.api.v1.Pod", bytes.fromhex("0a0561")), ("morvenal.api.v1.Pod", b"")])
    assert results[0] == (False, b"failed to decode Protobuf message: Pod.word: buffer underflow")
    assert results[1] == (True, b"")
