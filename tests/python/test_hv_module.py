import pytest

from morvenal_py import hv

CONSTANTS = [
    ("MODEL_64K_8BIT", 1),
    ("MODEL_1M_10BIT", 2),
    ("MODEL_16M_12BIT", 3),
    ("MODEL_256M_14BIT", 4),
    ("MODEL_4G_16BIT", 5),
    ("RNG_XOSHIRO_256PP", 1),
    ("RNG_PCG_DXSM", 2),
    ("RNG_PHILOX_4X64", 3),
    ("RNG_XOROSHIRO_128PP", 4),
    ("PREWIRED_UNKNOWN", 0),
    ("PREWIRED_NIL", 1),
    ("PREWIRED_FALSE", 2),
    ("PREWIRED_TRUE", 3),
    ("PREWIRED_BEGIN", 4),
    ("PREWIRED_END", 5),
    ("PREWIRED_LEFT", 6),
    ("PREWIRED_RIGHT", 7),
    ("PREWIRED_UP", 8),
    ("PREWIRED_DOWN", 9),
    ("PREWIRED_MIDDLE", 10),
    ("PREWIRED_STEP", 11),
    ("PREWIRED_PAYLOAD", 12),
    ("PREWIRED_CHILDREN", 13),
    ("PREWIRED_SET_MARKER", 16),
    ("PREWIRED_SEQUENCE_MARKER", 17),
    ("DOMAIN_PREFIX_UNKNOWN", 0),
    ("DOMAIN_PREFIX_INTERNAL", 1),
    ("DOMAIN_PREFIX_USER", 2),
    ("DOMAIN_PREFIX_NLP", 3),
    ("DOMAIN_PREFIX_LISP", 4),
    ("HINT_SPARKLE", 0),
    ("HINT_SPARSE_SEGMENTED", 1),
    ("HINT_LEARNER", 2),
    ("HINT_SET", 3),
    ("HINT_SEQUENCE", 4),
    ("HINT_OCTOPUS", 5),
    ("HINT_KNOT", 6),
    ("HINT_PARCEL", 7),
    ("HINT_CYCLONE", 8),
    ("HINT_DART", 9),
]

CLASSES = [
    "Domain", "Pod", "Seed128", "Exp", "SparseOperation", "SparseSegmented", "Sparkle", "Knot",
    "Parcel", "Set", "Sequence", "Octopus", "Dart", "Cyclone", "Learner", "Replacement",
    "UniformSet", "WeightedSet", "LearnerPool",
]

FUNCTIONS = [
    "expected_access_circle_size", "d0", "p0", "bind", "bind_direct", "bundle", "release",
    "replace_single", "replace", "overlap", "hamming", "jaccard_distance", "jaccard_index",
    "is_identity", "equal", "inverse", "frame_inner_product", "frame_cross", "frame_correlation",
    "frame_cross_noise", "frame_coefficient", "width", "cardinality", "sparsity", "segment_size",
    "width_bits", "sparsity_bits", "offsets_total_byte", "segment_mask", "thres_noise",
    "random_overlap", "from_proto_bytes", "to_message", "from_message", "format_to_yaml",
    "render_svg_overlap", "hash64_from_string", "hash64_from_bytes", "curr_time_as_seed",
    "morvenal_studio_seed", "global_env",
]


@pytest.mark.parametrize("name,value", CONSTANTS)
def test_constant(name, value):
    v = getattr(hv, name)
    assert type(v) is int and v == value


def test_all_lists_names_in_registration_order():
    # Classes and functions arrive area by area; those present keep the fixed order.
    present = [n for n in CLASSES + FUNCTIONS if hasattr(hv, n)]
    assert hv.__all__ == [n for n, _ in CONSTANTS] + present
    assert len(set(hv.__all__)) == len(hv.__all__)
    if len(present) == len(CLASSES) + len(FUNCTIONS):
        assert len(hv.__all__) == 100 and hv.__all__[-1] == "global_env"


@pytest.mark.parametrize("absent", ["MODEL_UNKNOWN", "RNG_UNKNOWN", "PREWIRED_CHILDREN_END", "DOMAIN_PREFIX_STAGE"])
def test_values_without_constant(absent):
    assert not hasattr(hv, absent)
    values = {getattr(hv, n) for n in hv.__all__ if n.startswith("PREWIRED_")}
    assert 14 not in values and 15 not in values
    assert 5 not in {getattr(hv, n) for n in hv.__all__ if n.startswith("DOMAIN_PREFIX_")}
    assert 0 not in {getattr(hv, n) for n in hv.__all__ if n.startswith(("MODEL_", "RNG_"))}
