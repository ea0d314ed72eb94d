#!/usr/bin/env bash
# Installs every system and Python package the build, the tests and the benchmarks need, then builds
# the storage engine the project links (scripts/engine.sh: once, kept in the user's cache directory).
# Idempotent: packages already present, and an engine already built, are left as they are.
set -euo pipefail

APT_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  rocksdb-tools libxxhash-dev libboost-context-dev libicu-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  protobuf-compiler libprotobuf-dev
  clang libclang-rt-14-dev
  # what the storage engine's build needs: Debian's source package tools and its compressions
  dpkg-dev libsnappy-dev libbz2-dev zlib1g-dev liblz4-dev libzstd-dev
)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi

# The protobuf runtime matches Debian's protoc (3.21.x generates code for runtime 4.21.x).
python3 -m pip install -q --disable-pip-version-check --root-user-action=ignore \
  "scikit-build-core>=0.10,<2" "cmake>=3.24" "ninja" \
  "protobuf==4.21.12" "pytest>=7,<10" "numpy>=1.24,<3" "PyYAML>=6,<7" "xxhash>=3,<4" "conllu>=6,<7"

bash "$(dirname "$0")/engine.sh"
