#!/usr/bin/env bash
# Builds and installs the Python package (the extension and the generated schema modules).
set -euo pipefail
cd "$(dirname "$0")/.."
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
python3 -m pip install -q --disable-pip-version-check --root-user-action=ignore --no-build-isolation --force-reinstall --no-deps .
