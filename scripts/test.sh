#!/usr/bin/env bash
# Checks that the library's includes only point down (scripts/check_layers.sh), then builds
# everything and runs every test: C++ suites through ctest, Python suites through pytest
# (against the extension built in build/tests), then checks that `pip install .` gives a working
# package. MORVENAL_SKIP_INSTALL=1 skips that last step (useful while developing). The wire decoders
# are fuzzed briefly with clang sanitizers (scripts/fuzz.sh); MORVENAL_SKIP_FUZZ=1 skips that. Lazy
# selection runs under AddressSanitizer and valgrind (scripts/lazy_checks.sh);
# MORVENAL_SKIP_CHECKED=1 skips that.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"
build=build/tests

bash scripts/check_layers.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DMORVENAL_BUILD_TESTS=ON -DMORVENAL_BUILD_PYTHON=ON > /dev/null
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"

PYTHONPATH="$PWD/$build/py${PYTHONPATH:+:$PYTHONPATH}" python3 -m pytest tests/python -q -p no:cacheprovider

if [ "${MORVENAL_SKIP_FUZZ:-0}" != "1" ]; then
  bash scripts/fuzz.sh
fi

if [ "${MORVENAL_SKIP_CHECKED:-0}" != "1" ]; then
  bash scripts/lazy_checks.sh
fi

if [ "${MORVENAL_SKIP_INSTALL:-0}" != "1" ]; then
  bash scripts/build.sh
  (cd /tmp && python3 -c "import morvenal_py; import morvenal_py.api.v1.hv_pb2 as m; print('installed:', morvenal_py.__version__, m.HyperBinaryProto.DESCRIPTOR.full_name)")
fi
