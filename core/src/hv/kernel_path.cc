/*
 * Detects once which kernel paths this CPU runs and hands them out in a fixed order. Detection
 * appends faster paths after slower ones, so the last entry is the fastest and `best_kernel_path`
 * takes it. Both results are function-local statics, built on the first call.
 */
#include "hv/kernel_path.h"

#include <vector>

namespace morvenal::hv {

namespace {

std::vector<KernelPath> detect_paths() {
  // The two portable paths are always present, so the list is never empty and `back()` below
  // always has an entry.
  std::vector<KernelPath> paths = {KernelPath::Reference, KernelPath::Swar};
#ifdef MORVENAL_HAVE_AVX2_PATH
  // Fills the CPU data that `__builtin_cpu_supports` reads, so the query also answers during
  // static initialisation.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt")) {
    paths.push_back(KernelPath::Avx2);
    // Tested only after AVX2 and POPCNT pass, so Avx512 never appears without Avx2.
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vbmi")) {
      paths.push_back(KernelPath::Avx512);
    }
  }
#endif
  return paths;
}

}  // namespace

std::span<const KernelPath> available_kernel_paths() {
  static const std::vector<KernelPath> paths = detect_paths();
  return paths;
}

KernelPath best_kernel_path() {
  static const KernelPath best = available_kernel_paths().back();
  return best;
}

std::string_view kernel_path_name(KernelPath path) {
  switch (path) {
    case KernelPath::Reference: return "reference";
    case KernelPath::Swar: return "swar";
    case KernelPath::Avx2: return "avx2";
    case KernelPath::Avx512: return "avx512";
  }
  // Reached only for a value outside the four enumerators.
  return "unknown";
}

}  // namespace morvenal::hv
