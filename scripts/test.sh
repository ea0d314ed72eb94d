#!/usr/bin/env bash
# Builds everything and runs every test: C++ suites through ctest, Python suites through pytest.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"

bash scripts/build.sh

cmake -S . -B build/tests -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DMORVENAL_BUILD_TESTS=ON -DMORVENAL_BUILD_PYTHON=OFF > build-tests-configure.log 2>&1 \
  || { cat build-tests-configure.log; exit 1; }
rm -f build-tests-configure.log
cmake --build build/tests -j "$jobs"
ctest --test-dir build/tests --output-on-failure -j "$jobs"

python3 -m pytest tests/python -q -p no:cacheprovider
