// The implementations behind each hot kernel (overlap, binding). Every kernel has a plain
// reference implementation, kept as the oracle of the tests, and faster paths that must give the
// same result byte for byte. The public kernels take the fastest path this CPU supports; tests run
// every available path against the reference.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// The AVX2 path is compiled on x86-64 with GCC or Clang (and chosen at run time only on CPUs that
// have AVX2); defining MORVENAL_NO_SIMD leaves it out.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(MORVENAL_NO_SIMD)
#define MORVENAL_HAVE_AVX2_PATH 1
#endif

namespace morvenal::hv {

enum class KernelPath : uint8_t {
  Reference,  // plain per-group code over bit_ops
  Swar,       // portable 64-bit word arithmetic
  Avx2,       // 256-bit vectors, x86-64 CPUs with AVX2 (and POPCNT) only
  Avx512,     // 512-bit vectors where a kernel has them (overlap, two-operand binds), else as Avx2; x86-64
              // CPUs with AVX2 and AVX-512 F, BW and VBMI only
};

// Whether the path runs the 256-bit code (kernels without 512-bit code run it on Avx512 too).
inline bool runs_avx2(KernelPath path) { return path == KernelPath::Avx2 || path == KernelPath::Avx512; }

// The paths this CPU can run, reference first, fastest last.
std::span<const KernelPath> available_kernel_paths();

// The path the public kernels take: the last of `available_kernel_paths()`, decided once.
KernelPath best_kernel_path();

std::string_view kernel_path_name(KernelPath path);

}  // namespace morvenal::hv
