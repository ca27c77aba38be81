#!/usr/bin/env bash
# Makes the release a second time, from the same commit in another folder
# with nothing of the first build reused (a fresh clone, a fresh build with
# the README's test command, then its release target), and compares the
# two release folders file by file. Where a file differs, diffoscope (if
# installed) names what differs in it; else the first differing bytes are
# shown. The tree must have no changes that are not committed: the second
# release is made from the commit.
# Usage: packaging/check-reproducible.sh [BUILD_DIR [RELEASE_DIR]]
#   (default: build and BUILD_DIR/release)
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(cd "${1:-build}" && pwd)
release=$(cd "${2:-$build_dir/release}" && pwd)

for tool in git cmake ninja cmp sha256sum; do
  command -v "$tool" >/dev/null || { echo "check-reproducible: $tool is missing"; exit 1; }
done
if [ -n "$(git -C "$source_dir" status --porcelain --untracked-files=no)" ]; then
  echo "check-reproducible: the tree has changes not committed; commit them, make the release, check again"
  exit 1
fi
commit=$(git -C "$source_dir" rev-parse HEAD)
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-4}

# Another folder, of another length, elsewhere: a path that leaks into a
# file shows.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/runlatch-second-release-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
git clone --quiet --no-local --no-hardlinks "$source_dir" "$scratch/sources"
git -C "$scratch/sources" checkout --quiet --detach "$commit"
echo "check-reproducible: building $commit again in $scratch"
started=$(date +%s)
{
  cmake -S "$scratch/sources" -B "$scratch/build" -G Ninja -DRUNLATCH_ALL_TESTS=ON &&
    cmake --build "$scratch/build" -j "$jobs" --target release
} >"$scratch/build.log" 2>&1 || {
  tail -n 40 "$scratch/build.log"
  echo "check-reproducible: the second build failed"
  exit 1
}
echo "check-reproducible: the second release took $(($(date +%s) - started)) s"

second=$scratch/build/release
failed=0
if ! diff <(cd "$release" && ls -A) <(cd "$second" && ls -A) >"$scratch/names"; then
  echo "FAIL: the two releases hold other files (first <, second >):"
  cat "$scratch/names"
  failed=1
fi
for file in $(cd "$release" && ls -A); do
  [ -f "$second/$file" ] || continue
  cmp -s "$release/$file" "$second/$file" && continue
  failed=1
  echo "FAIL: $file differs between the two releases"
  if command -v diffoscope >/dev/null; then
    diffoscope --no-progress --text - "$release/$file" "$second/$file" | head -n 80 || true
  else
    cmp -l "$release/$file" "$second/$file" | head -n 10 || true
    echo "  (install diffoscope to see what differs)"
  fi
done
if [ $failed -ne 0 ]; then
  echo "check-reproducible: the release is not reproducible"
  exit 1
fi
echo "check-reproducible: both releases of $commit are byte for byte the same:"
cat "$release/SHA256SUMS"
