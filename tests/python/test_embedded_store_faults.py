"""The embedded store under faults, through both classes that open one (`Embedded`, `LispEnv`):
a path that holds no store, a creator killed at any moment, the log left by a released store, and
a damaged log."""

import os

import pytest

import morvenal_py
from morvenal_py import memory
from morvenal_py.lisp import LispEnv

HvError = morvenal_py.HvError


def open_embedded(path):
    return memory.Embedded(1, str(path), 0)


def open_lisp(path):
    return LispEnv(1, str(path))


# Each opener, and the text of the error it raises for a directory without a store.
OPENERS = [
    pytest.param(open_embedded, HvError, "bootstrap MemoryOpt not found", id="Embedded"),
    pytest.param(open_lisp, ValueError, "NotFound: bootstrap MemoryOpt not found", id="LispEnv"),
]


def listing(top):
    """Every file and directory under `top`, with the contents of each file."""
    out = {}
    for directory, dirs, files in os.walk(top):
        for name in dirs:
            out[os.path.relpath(os.path.join(directory, name), top) + "/"] = None
        for name in files:
            with open(os.path.join(directory, name), "rb") as f:
                out[os.path.relpath(os.path.join(directory, name), top)] = f.read()
    return out


# ---- a path that holds no store --------------------------------------------------------------


@pytest.mark.parametrize("contents", [{}, {"notes.txt": b"my own file\n"}], ids=["empty", "one-user-file"])
@pytest.mark.parametrize("opener,error,text", OPENERS)
def test_a_directory_without_a_store_is_refused_and_left_as_it_was(tmp_path, opener, error, text, contents):
    folder = tmp_path / "folder"
    folder.mkdir()
    for name, data in contents.items():
        (folder / name).write_bytes(data)
    before = listing(tmp_path)
    for _ in range(2):  # the second open meets the same directory, not one the first has changed
        with pytest.raises(error) as info:
            opener(folder)
        assert str(info.value).endswith(text)
        if error is HvError:
            assert (info.value.reason, info.value.message) == ("NotFound", text)
        assert listing(tmp_path) == before
