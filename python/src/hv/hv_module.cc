/*
 * Builds the hv submodule from a shared catalog. Each class and function source records an entry
 * there while its static objects initialise. register_hv runs later: it checks the catalog against
 * the fixed class and function lists, creates the module, adds the integer constants, then the
 * classes, then the functions in list order, and attaches the module to the parent. The
 * static_asserts fix the length of each list, so adding or dropping a name without updating the
 * count fails at compile time.
 */
#include "hv/hv_module.h"

#include <iterator>

#include "bind/module_builder.h"

namespace morvenal::py {

namespace {

// One integer module attribute; value is long long so that every listed number fits whatever the
// enum it mirrors.
struct Constant {
  const char* name;
  long long value;
};

// In registration order: models, RNG kinds, prewired values, domain prefixes, message hints.
// No constant for model 0, RNG kind 0, prewired 14 or domain prefix 5.
constexpr Constant kConstants[] = {
    {"MODEL_64K_8BIT", 1},
    {"MODEL_1M_10BIT", 2},
    {"MODEL_16M_12BIT", 3},
    {"MODEL_256M_14BIT", 4},
    {"MODEL_4G_16BIT", 5},
    {"RNG_XOSHIRO_256PP", 1},
    {"RNG_PCG_DXSM", 2},
    {"RNG_PHILOX_4X64", 3},
    {"RNG_XOROSHIRO_128PP", 4},
    {"PREWIRED_UNKNOWN", 0},
    {"PREWIRED_NIL", 1},
    {"PREWIRED_FALSE", 2},
    {"PREWIRED_TRUE", 3},
    {"PREWIRED_BEGIN", 4},
    {"PREWIRED_END", 5},
    {"PREWIRED_LEFT", 6},
    {"PREWIRED_RIGHT", 7},
    {"PREWIRED_UP", 8},
    {"PREWIRED_DOWN", 9},
    {"PREWIRED_MIDDLE", 10},
    {"PREWIRED_STEP", 11},
    {"PREWIRED_PAYLOAD", 12},
    {"PREWIRED_CHILDREN", 13},
    {"PREWIRED_SET_MARKER", 16},
    {"PREWIRED_SEQUENCE_MARKER", 17},
    {"DOMAIN_PREFIX_UNKNOWN", 0},
    {"DOMAIN_PREFIX_INTERNAL", 1},
    {"DOMAIN_PREFIX_USER", 2},
    {"DOMAIN_PREFIX_NLP", 3},
    {"DOMAIN_PREFIX_LISP", 4},
    {"HINT_SPARKLE", 0},
    {"HINT_SPARSE_SEGMENTED", 1},
    {"HINT_LEARNER", 2},
    {"HINT_SET", 3},
    {"HINT_SEQUENCE", 4},
    {"HINT_OCTOPUS", 5},
    {"HINT_KNOT", 6},
    {"HINT_PARCEL", 7},
    {"HINT_CYCLONE", 8},
    {"HINT_DART", 9},
};
// Pins the table at 40 entries, so a constant added or removed without updating this count stops
// the build.
static_assert(std::size(kConstants) == 40);

// The 19 classes, in registration order. A class is added once its source records it.
constexpr const char* kClassOrder[] = {
    "Domain", "Pod",      "Seed128", "Exp",     "SparseOperation", "SparseSegmented", "Sparkle",
    "Knot",   "Parcel",   "Set",     "Sequence", "Octopus",        "Dart",            "Cyclone",
    "Learner", "Replacement", "UniformSet", "WeightedSet", "LearnerPool",
};
// The order here is the order add_classes uses, and check_complete compares the catalog against
// these 19 names.
static_assert(std::size(kClassOrder) == 19);

// The 41 functions, in registration order. A function is added once its source records it.
constexpr const char* kFunctionOrder[] = {
    "expected_access_circle_size",
    "d0",
    "p0",
    "bind",
    "bind_direct",
    "bundle",
    "release",
    "replace_single",
    "replace",
    "overlap",
    "hamming",
    "jaccard_distance",
    "jaccard_index",
    "is_identity",
    "equal",
    "inverse",
    "frame_inner_product",
    "frame_cross",
    "frame_correlation",
    "frame_cross_noise",
    "frame_coefficient",
    "width",
    "cardinality",
    "sparsity",
    "segment_size",
    "width_bits",
    "sparsity_bits",
    "offsets_total_byte",
    "segment_mask",
    "thres_noise",
    "random_overlap",
    "from_proto_bytes",
    "to_message",
    "from_message",
    "format_to_yaml",
    "render_svg_overlap",
    "hash64_from_string",
    "hash64_from_bytes",
    "curr_time_as_seed",
    "morvenal_studio_seed",
    "global_env",
};
// Same guard for the function list: a name added without updating the count, or the reverse, stops
// the build.
static_assert(std::size(kFunctionOrder) == 41);

}  // namespace

// A function-local static is built on first call, so entries that other sources record from their
// own static initialisers always find it constructed, whatever order the translation units
// initialise in.
bind::Catalog& hv_catalog() {
  static bind::Catalog catalog;
  return catalog;
}

// check_complete runs before the module exists, so a catalog that lacks a listed name fails before
// anything is built or attached.
void register_hv(PyObject* parent) {
  hv_catalog().check_complete(kClassOrder, kFunctionOrder);
  bind::Ref hv = bind::new_module("morvenal_py.hv");
  for (const Constant& c : kConstants) bind::add_int(hv.get(), c.name, c.value);
  hv_catalog().add_classes(hv.get(), kClassOrder);
  hv_catalog().add_functions(hv.get(), kFunctionOrder);
  bind::add_submodule(parent, hv.get(), "morvenal_py.hv");
}

}  // namespace morvenal::py
