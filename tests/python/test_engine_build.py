"""The storage engine the extension runs is a release build: no file mapped into a process that has
opened an embedded store carries the engine's assertion texts (a build with them aborts the
interpreter where the engine meets a full disk), and no shared library of the engine is loaded."""

import os

import pytest

from morvenal_py import hv, memory

# What a build with the engine's assertions carries: an asserted expression and the function that
# holds it, as the assertion would print them.
ASSERTION_TEXTS = [
    b"sync_without_flush_called_",
    b"rocksdb::IOStatus rocksdb::WritableFileWriter::AssertFalseAndGetStatusForPrevError()",
]

# Debian's shared build of the same engine version, where installed: the texts are found there.
DEBIAN_ENGINE = "/usr/lib/x86_64-linux-gnu/librocksdb.so.7.8"


def carried(path):
    with open(path, "rb") as f:
        data = f.read()
    return [text for text in ASSERTION_TEXTS if text in data]


def mapped_files():
    with open("/proc/self/maps") as maps:
        fields = [line.split(None, 5) for line in maps]
    return sorted({f[5].strip() for f in fields if len(f) == 6 and f[5].startswith("/")})


@pytest.mark.skipif(not os.path.exists("/proc/self/maps"), reason="needs /proc")
def test_no_file_the_extension_runs_carries_the_engine_assertions(tmp_path):
    store = memory.Embedded(1, str(tmp_path / "db"), 0)
    store.put(memory.Chunk(hv.Sparkle(1, "d", "p"), "n"))
    files = [path for path in mapped_files() if os.path.isfile(path)]
    assert any(os.path.basename(path).startswith("__init__") for path in files)  # the extension itself
    assert [path for path in files if "librocksdb" in os.path.basename(path)] == []
    assert {path: carried(path) for path in files if carried(path)} == {}
    del store


@pytest.mark.skipif(not os.path.exists(DEBIAN_ENGINE), reason="Debian's engine library is not installed")
def test_the_assertion_texts_are_found_in_a_build_that_has_them():
    assert carried(DEBIAN_ENGINE) == ASSERTION_TEXTS
