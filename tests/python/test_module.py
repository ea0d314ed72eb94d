import morvenal_py


def test_version():
    assert morvenal_py.__version__ == "5.0.0"


def test_generated_schema_is_reachable():
    import morvenal_py.api.v1.hv_pb2 as hv_pb2

    assert hv_pb2.HyperBinaryProto.DESCRIPTOR.full_name == "morvenal.api.v1.HyperBinaryProto"
    assert hv_pb2.GlobalEnv.DESCRIPTOR.full_name == "morvenal.api.v1.GlobalEnv"
