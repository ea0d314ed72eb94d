// The write floor as a C function, for the Python write script to load with ctypes and run in its
// own process.
#include "bench/store_write_floor.h"

extern "C" double morvenal_write_floor_us(int model, int chunks) {
  const auto m = static_cast<morvenal::hv::Model>(model);
  return morvenal::bench::floor_us_per_chunk(m, morvenal::bench::bench_chunks(m, chunks));
}
