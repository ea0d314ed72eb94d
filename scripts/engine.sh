#!/usr/bin/env bash
# Builds the storage engine the project links: RocksDB of the version Debian ships (so stored files
# keep their format), from Debian's source package with Debian's patches applied in their series
# order, as a release (NDEBUG: the engine's internal assertions are compiled out, so a full disk is
# an error the store reports, never an abort), static and position-independent library with RTTI (the
# store subclasses the engine's compaction filter) and the compressions Debian's build has. No tests,
# tools or benchmark tools are built.
#
# The result is kept under the user's cache directory, keyed by version and options
# (${XDG_CACHE_HOME:-~/.cache}/morvenal/engine/$(cat scripts/engine-key)), and CMakeLists.txt finds it
# there: a second run finds it and returns at once. The machine's package sources are not changed: the
# one source download goes through a private apt configuration whose source list is the machine's own
# `deb` entries as `deb-src`.
set -euo pipefail
cd "$(dirname "$0")/.."

key="$(cat scripts/engine-key)"
version="7.8.3-2"   # Debian's source package version; the key names it too
cache="${XDG_CACHE_HOME:-$HOME/.cache}/morvenal/engine"
prefix="$cache/$key"
[ -f "$prefix/.complete" ] && exit 0

mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9   # one builder at a time; a second one finds the result made
[ -f "$prefix/.complete" ] && exit 0

work="$(mktemp -d "$cache/.build-XXXXXX")"
trap 'rm -rf "$work"' EXIT
started=$SECONDS

# ---- the source package, through a private apt configuration ---------------------------------
apt_dir="$work/apt"
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
# Deb822 files: "Types: deb" becomes "Types: deb-src"; one-line files: "deb ..." becomes "deb-src ...".
shopt -s nullglob
for f in /etc/apt/sources.list.d/*.sources; do
  sed -E 's/^Types:.*\bdeb\b.*$/Types: deb-src/' "$f" > "$apt_dir/sources.list.d/$(basename "$f")"
done
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] || continue
  sed -nE 's/^[[:space:]]*deb([[:space:]])/deb-src\1/p' "$f" > "$apt_dir/sources.list.d/$(basename "$f").list"
done
shopt -u nullglob
apt_options=(
  -o "Dir::Etc::SourceList=/dev/null"
  -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  -o "APT::Sandbox::User=$(id -un)"
)
echo "engine: fetching Debian's rocksdb $version source package"
# Entries that offer no sources (a third-party archive) only warn; the package must be found below.
apt-get "${apt_options[@]}" -qq update || true
# apt checks the files against the archive's signed index, then dpkg-source unpacks them and applies
# Debian's patches in their series order.
(cd "$work" && apt-get "${apt_options[@]}" -qq source "rocksdb=$version" > /dev/null)
source_dir="$(find "$work" -maxdepth 1 -type d -name 'rocksdb-7.8.3*' | head -n1)"
[ -n "$source_dir" ] || { echo "engine: the source package did not unpack" >&2; exit 1; }

# ---- a static, position-independent release library -------------------------------------------
echo "engine: building a static release library (takes several minutes once)"
cmake -S "$source_dir" -B "$work/build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
  -DCMAKE_INSTALL_PREFIX="$work/install" \
  -DCMAKE_INSTALL_LIBDIR=lib \
  -DUSE_RTTI=ON \
  -DPORTABLE=ON \
  -DFAIL_ON_WARNINGS=OFF \
  -DROCKSDB_BUILD_SHARED=OFF \
  -DWITH_BZ2=ON -DWITH_LZ4=ON -DWITH_ZLIB=ON -DWITH_ZSTD=ON -DWITH_SNAPPY=ON \
  -DWITH_GFLAGS=OFF -DWITH_LIBURING=OFF -DWITH_JEMALLOC=OFF \
  -DWITH_TESTS=OFF -DWITH_ALL_TESTS=OFF -DWITH_BENCHMARK_TOOLS=OFF -DWITH_CORE_TOOLS=OFF \
  -DWITH_TOOLS=OFF -DWITH_TRACE_TOOLS=OFF -DWITH_EXAMPLES=OFF -DWITH_BENCHMARK=OFF -DWITH_JNI=OFF \
  > "$work/configure.log" || { cat "$work/configure.log" >&2; exit 1; }
cmake --build "$work/build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" > "$work/build.log" \
  || { tail -n 50 "$work/build.log" >&2; exit 1; }
cmake --install "$work/build" > /dev/null

# Kept whole or not at all: the finished tree is renamed into place.
touch "$work/install/.complete"
rm -rf "$prefix"
mv "$work/install" "$prefix"
echo "engine: built in $(( (SECONDS - started) / 60 )) min $(( (SECONDS - started) % 60 )) s, kept in $prefix"
