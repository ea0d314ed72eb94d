import importlib.util
import sys

import pytest

import morvenal_py

REASONS = [
    "REASON_OK",
    "REASON_CANCELLED",
    "REASON_UNKNOWN",
    "REASON_INVALID_ARGUMENT",
    "REASON_DEADLINE_EXCEEDED",
    "REASON_NOT_FOUND",
    "REASON_ALREADY_EXISTS",
    "REASON_PERMISSION_DENIED",
    "REASON_RESOURCE_EXHAUSTED",
    "REASON_FAILED_PRECONDITION",
    "REASON_ABORTED",
    "REASON_OUT_OF_RANGE",
    "REASON_UNIMPLEMENTED",
    "REASON_INTERNAL",
    "REASON_UNAVAILABLE",
    "REASON_DATA_LOSS",
    "REASON_UNAUTHENTICATED",
]


def test_version_and_docstring():
    assert morvenal_py.__version__ == "5.0.0"
    assert morvenal_py.__doc__ == ""


def test_generated_schema_is_reachable():
    import morvenal_py.api.v1.hv_pb2 as hv_pb2

    assert hv_pb2.HyperBinaryProto.DESCRIPTOR.full_name == "morvenal.api.v1.HyperBinaryProto"
    assert hv_pb2.GlobalEnv.DESCRIPTOR.full_name == "morvenal.api.v1.GlobalEnv"


def test_hv_error_type():
    e = morvenal_py.HvError
    assert e.__name__ == "PyHvError"
    assert e.__module__ == "morvenal_py"
    assert e.__bases__ == (Exception,)
    assert e.__doc__.startswith("HvError(code, reason, message)")
    assert "gRPC-style error from the core library" in e.__doc__


def test_hv_error_raised_from_python_has_no_attributes():
    with pytest.raises(morvenal_py.HvError) as info:
        raise morvenal_py.HvError("plain text")
    assert str(info.value) == "plain text"
    for attr in ("code", "reason", "message"):
        assert not hasattr(info.value, attr)


@pytest.mark.parametrize("code,name", list(enumerate(REASONS)))
def test_reason_constants(code, name):
    value = getattr(morvenal_py, name)
    assert type(value) is int and value == code


def test_top_level_all_order():
    # lisp, memory and _train_parse_response take their places once their APIs register them.
    later = [n for n in ("lisp", "memory", "_train_parse_response") if hasattr(morvenal_py, n)]
    assert morvenal_py.__all__ == ["__version__", "hv", "HvError", *REASONS, *later, "proto_label"]


def test_submodule_names_and_module_table():
    assert morvenal_py.hv.__name__ == "morvenal_py.hv"
    assert morvenal_py.proto_label.__name__ == "proto_label"
    assert sys.modules["morvenal_py.hv"] is morvenal_py.hv
    assert sys.modules["morvenal_py.proto_label"] is morvenal_py.proto_label
    assert "proto_label" not in sys.modules
    import morvenal_py.hv as hv

    assert hv is morvenal_py.hv


def test_recreated_module_shares_exception_and_classes():
    spec = morvenal_py.__spec__
    saved = {k: sys.modules[k] for k in ("morvenal_py.hv", "morvenal_py.proto_label")}
    try:
        again = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(again)
        assert again is not morvenal_py
        assert again.HvError is morvenal_py.HvError
        assert again.hv is not morvenal_py.hv
        assert sys.modules["morvenal_py.hv"] is again.hv
        for name in again.hv.__all__:
            if isinstance(getattr(again.hv, name), type):
                assert getattr(again.hv, name) is getattr(morvenal_py.hv, name)
        assert again.__all__ == morvenal_py.__all__
    finally:
        sys.modules.update(saved)


@pytest.mark.parametrize("preset", [(), "abc", None])
def test_non_list_all_fails_the_start_up(preset):
    spec = morvenal_py.__spec__
    saved = {k: sys.modules[k] for k in ("morvenal_py.hv", "morvenal_py.proto_label")}
    try:
        again = importlib.util.module_from_spec(spec)
        again.__all__ = preset
        with pytest.raises(TypeError):
            spec.loader.exec_module(again)
        assert not hasattr(again, "__version__") and not hasattr(again, "hv")
        assert sys.modules["morvenal_py.hv"] is saved["morvenal_py.hv"]
    finally:
        sys.modules.update(saved)


def test_existing_all_list_is_extended():
    spec = morvenal_py.__spec__
    saved = {k: sys.modules[k] for k in ("morvenal_py.hv", "morvenal_py.proto_label")}
    try:
        again = importlib.util.module_from_spec(spec)
        again.__all__ = ["first"]
        spec.loader.exec_module(again)
        assert again.__all__ == ["first"] + morvenal_py.__all__
    finally:
        sys.modules.update(saved)
