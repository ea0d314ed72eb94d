#!/usr/bin/env bash
# Checked runs of lazy selection, whose selections switch between stacks: the C++ fiber and lazy
# selection tests and the Python iteration tests, built with AddressSanitizer (build/asan), and,
# when valgrind is installed, built with the stack annotations valgrind needs (build/valgrind) and
# run under memcheck. Any report fails the run. MORVENAL_CHECK_JOBS sets the build parallelism.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${MORVENAL_CHECK_JOBS:-$(nproc)}"
cxx_filter='PullFiber*:LazySelection*'
py_tests=(tests/python/test_memory_lazy_iter.py tests/python/test_memory_factories.py tests/python/test_memory_trains.py)

configure() {
  local dir="$1"; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVENAL_BUILD_TESTS=ON -DMORVENAL_BUILD_PYTHON=ON "$@" > /dev/null
  cmake --build "$dir" -j "$jobs" --target morvenal_tests morvenal_ext morvenal_pb2
}

# AddressSanitizer: the interpreter is not instrumented, so the runtime is preloaded into it, with
# the C++ runtime whose throws it intercepts; leaks of the interpreter itself are not ours to
# report. The fibers announce their stacks and switches to the sanitizer, so exceptions thrown on
# a fiber are checked too. Any report, warnings included, fails the run.
configure build/asan -DMORVENAL_ASAN=ON
reports="$(mktemp -d)"
export ASAN_OPTIONS="detect_leaks=0:log_path=$reports/asan"
build/asan/tests/cpp/morvenal_tests --gtest_filter="$cxx_filter"
LD_PRELOAD="$(${CXX:-g++} -print-file-name=libasan.so) $(${CXX:-g++} -print-file-name=libstdc++.so)" \
  PYTHONPATH="$PWD/build/asan/py" python3 -m pytest "${py_tests[@]}" -q -p no:cacheprovider
unset ASAN_OPTIONS
if compgen -G "$reports/asan*" > /dev/null; then
  cat "$reports"/asan*
  exit 1
fi

if command -v valgrind > /dev/null; then
  configure build/valgrind -DMORVENAL_VALGRIND=ON
  vg=(valgrind -q --error-exitcode=99 --track-origins=no)
  "${vg[@]}" build/valgrind/tests/cpp/morvenal_tests --gtest_filter="$cxx_filter"
  # The interpreter itself runs under memcheck (not a launcher script in front of it), with its
  # own allocator replaced by malloc so that memcheck sees every block; reports made inside the
  # interpreter's own code are suppressed (scripts/valgrind-python.supp). About a minute.
  python="$(python3 -c 'import sys; print(sys.executable)')"
  PYTHONMALLOC=malloc PYTHONPATH="$PWD/build/valgrind/py" \
    "${vg[@]}" --suppressions=scripts/valgrind-python.supp "$python" -m pytest tests/python/test_memory_lazy_iter.py \
    -q -p no:cacheprovider
else
  echo "valgrind not installed: the valgrind run is skipped"
fi
