// The model metric functions of `hv` (the parameters of the five sparsity models) and the
// default domain and pod.
#include <cstdint>

#include "bind/callable.h"
#include "hv/domain.h"
#include "hv/model.h"
#include "hv/pod.h"
#include "hv/hv_convert.h"
#include "hv/hv_module.h"

namespace morvenal::py {
namespace {

// Fixed thresholds of the learners: the noise floor of an overlap and the overlap two random
// vectors share on average (cardinality^2 / width), the same for every model.
constexpr uint32_t kThresNoise = 8;
// Follows from the docstring formulas below. With cardinality 2^b and width 2^(2b), cardinality^2
// / width is 2^(2b) / 2^(2b) = 1 whatever b is; for example, b = 10 gives 1024^2 / 1048576 = 1.
constexpr uint32_t kRandomOverlap = 1;

// Each metric first turns the Python int into an hv::Model with model_from_int, then asks the
// core. By the docstrings, b = 4 gives width 256, cardinality and segment size 16, segment mask 15
// and 16 * 4 / 8 = 8 offset bytes.
uint64_t fn_width(int32_t model) { return hv::width(model_from_int(model)); }
uint64_t fn_cardinality(int32_t model) { return hv::cardinality(model_from_int(model)); }
double fn_sparsity(int32_t model) { return hv::sparsity(model_from_int(model)); }
uint32_t fn_segment_size(int32_t model) { return hv::segment_size(model_from_int(model)); }
uint32_t fn_width_bits(int32_t model) { return hv::width_bits(model_from_int(model)); }
uint32_t fn_sparsity_bits(int32_t model) { return hv::sparsity_bits(model_from_int(model)); }
uint64_t fn_offsets_total_byte(int32_t model) { return hv::offsets_total_byte(model_from_int(model)); }
uint32_t fn_segment_mask(int32_t model) { return hv::segment_mask(model_from_int(model)); }
// model_from_int is called only for its check and its result is dropped. A model number the other
// metrics refuse is therefore refused here too, although the answer is the same for every model.
uint32_t fn_thres_noise(int32_t model) {
  model_from_int(model);
  return kThresNoise;
}
uint32_t fn_random_overlap(int32_t model) {
  model_from_int(model);
  return kRandomOverlap;
}
// These are value-initialised, the same defaults bind_direct uses when its domain or pod is None.
hv::Domain fn_d0() { return hv::Domain{}; }
hv::Pod fn_p0() { return hv::Pod{}; }

// thres_noise and random_overlap still take a model argument, so they are called like the other
// metrics.
const bind::CatalogEntry kMetricFunctions{
    hv_catalog(),
    {
        bind::function<&fn_d0>("d0()\n--\n\nThe default domain: id 0, no name, no prefix."),
        bind::function<&fn_p0>("p0()\n--\n\nThe default pod: seed 0, no word, no prewired value."),
        bind::function<&fn_width>("width(model)\n--\n\nThe vector width in bits of a model: 2^(2b)."),
        bind::function<&fn_cardinality>("cardinality(model)\n--\n\nThe number of ON bits of a model: 2^b."),
        bind::function<&fn_sparsity>("sparsity(model)\n--\n\nThe fraction of ON bits of a model: 2^-b."),
        bind::function<&fn_segment_size>("segment_size(model)\n--\n\nThe bits per segment of a model: 2^b."),
        bind::function<&fn_width_bits>("width_bits(model)\n--\n\nThe base-2 logarithm of the width: 2b."),
        bind::function<&fn_sparsity_bits>("sparsity_bits(model)\n--\n\nThe bits per offset of a model: b."),
        bind::function<&fn_offsets_total_byte>(
            "offsets_total_byte(model)\n--\n\nThe bytes of a model's packed offsets: 2^b * b / 8."),
        bind::function<&fn_segment_mask>("segment_mask(model)\n--\n\nThe mask of one offset: 2^b - 1."),
        bind::function<&fn_thres_noise>(
            "thres_noise(model)\n--\n\nThe overlap below which a match counts as noise (8 for every model)."),
        bind::function<&fn_random_overlap>(
            "random_overlap(model)\n--\n\n"
            "The expected overlap of two random vectors, cardinality^2 / width (1 for every model)."),
    },
};

}  // namespace
}  // namespace morvenal::py
