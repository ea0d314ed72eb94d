// The `Pod` class: the slot half of a 128-bit seed (Python face of `hv::Pod`).
#include <cinttypes>
#include <cstdio>
#include <string>

#include "base/debug_text.h"
#include "bind/callable.h"
#include "hv/pod.h"
#include "hv/hv_module.h"

namespace morvenal::py {
namespace {

using hv::Pod;

// Python-facing helpers for `hv::Pod`, gathered into `kPodClass` and entered in the hv catalog
// under the name "Pod". A pod is made from a word, from a raw seed or from a prewired value; only
// the prewired path is range-checked here, and that check runs before `Pod::from_prewired` is
// reached. The accessors return copies of the pod's fields. Two text forms exist: `repr` and the
// `string()` method both use `pod_debug`, while `str` uses `Pod::to_string`.
Pod pod_new(std::string_view word) { return Pod::from_word(word); }
Pod pod_from_seed(uint64_t seed) { return Pod::from_seed(seed); }
Pod pod_from_prewired(int32_t prewired) {
  // The accepted set is 0 to 14 plus 16 and 17, the same set that `prewired_known` tests in the
  // Sparkle binding; for example 15 or -1 fails here.
  bool known = (prewired >= 0 && prewired <= 14) || prewired == 16 || prewired == 17;
  // The message carries the rejected number, e.g. "invalid prewired: 15".
  if (!known) bind::raise_value_error("invalid prewired: " + std::to_string(prewired));
  return Pod::from_prewired(prewired);
}
uint64_t pod_seed(const Pod& self) { return self.seed; }
int32_t pod_prewired(const Pod& self) { return self.prewired; }
std::string pod_word(const Pod& self) { return self.word; }
bool pod_is_default(const Pod& self) { return self.is_default(); }

// "Pod(word=\"...\")", or "Pod(seed=0x<16 hex digits>)" without a word.
std::string pod_debug(const Pod& self) {
  // A non-empty word takes precedence over the seed, so only pods built from a word show it; pods
  // built from a seed or a prewired value fall through to the hex form.
  if (!self.word.empty()) return "Pod(word=" + hv::debug_text::quoted(self.word) + ")";
  // The longest text is "Pod(seed=0x" (11 chars), 16 hex digits, ")" and the NUL, 29 bytes in all,
  // so 40 leaves room; seed 255 prints as "Pod(seed=0x00000000000000ff)".
  char text[40];
  std::snprintf(text, sizeof text, "Pod(seed=0x%016" PRIx64 ")", self.seed);
  return text;
}
std::string pod_text(const Pod& self) { return self.to_string(); }

// The constructor and `from_word` both map to `pod_new`, so they behave identically.
bind::Class<Pod> kPodClass{
    "Pod",
    "Pod(word)\n--\n\n"
    "A pod: the slot half of a 128-bit seed. Built from a word, its seed is the 64-bit hash of\n"
    "the word (0 for the empty word, the default pod).",
    bind::constructor<&pod_new>(),
    {
        bind::static_method<&pod_new>("from_word(word)\n--\n\nThe pod of a word (as the constructor)."),
        bind::static_method<&pod_from_seed>("from_seed(seed)\n--\n\nThe pod of a raw 64-bit seed, with no word."),
        bind::static_method<&pod_from_prewired>(
            "from_prewired(prewired)\n--\n\n"
            "The pod of a prewired value (0 to 14, 16, 17); its seed hashes the value's label."),
        bind::method<&pod_seed>("seed($self)\n--\n\nThe 64-bit seed."),
        bind::method<&pod_prewired>("prewired($self)\n--\n\nThe prewired value (0 when none)."),
        bind::method<&pod_word>("word($self)\n--\n\nThe word (empty for a pod made from a seed or prewired value)."),
        bind::method<&pod_is_default>("is_default($self)\n--\n\nWhether this is the default pod (seed 0)."),
        bind::method<&pod_debug>("string($self)\n--\n\nThe debug form, as repr."),
    },
    {bind::repr_slot<&pod_debug>(), bind::str_slot<&pod_text>()},
};
// Enters the type in the hv catalog under "Pod", pairing the name with its type-object getter.
const bind::CatalogEntry kPodEntry{hv_catalog(), "Pod", &bind::type_object<Pod>};

}  // namespace
}  // namespace morvenal::py
