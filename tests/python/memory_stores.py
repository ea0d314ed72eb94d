"""Helpers of the memory API tests: one fixture giving each store class, and small builders."""

import gc
import itertools

import pytest

from morvenal_py import hv, memory

_paths = itertools.count()


@pytest.fixture(params=["InMemory", "Embedded"])
def make_store(request, tmp_path):
    """A factory of empty stores of the class under test: make_store(model=1)."""
    made = []

    def make(model=1):
        if request.param == "InMemory":
            store = memory.InMemory(model)
        else:
            store = memory.Embedded(model, str(tmp_path / f"db{next(_paths)}"), 600)
        made.append(store)
        return store

    make.kind = request.param
    yield make
    made.clear()
    gc.collect()


def code_at(domain, pod, model=1, *members):
    """A Set code at (domain, pod): a storable hypervector."""
    members = members or (hv.Sparkle(model, "m", "x"),)
    return hv.Set((domain, pod), *members)


def chunk_at(domain, pod, note=None, extra=None, model=1):
    return memory.Chunk(code_at(domain, pod, model), note, extra)
