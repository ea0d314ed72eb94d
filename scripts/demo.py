"""A short tour of morvenal_py."""
import morvenal_py
import morvenal_py.api.v1.hv_pb2 as hv_pb2

print("morvenal_py", morvenal_py.__version__)
print("schema:", hv_pb2.HyperBinaryProto.DESCRIPTOR.full_name)
