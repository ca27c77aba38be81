#!/usr/bin/env bash
# Makes the release into one folder: the Debian package, the Windows ZIP,
# the FreeDOS package RUNLATCH.ZIP, the sources as runlatch-VERSION.tar.gz,
# and SHA256SUMS over them. Called by the build's release target, which
# hands over the version and the release date from their one place:
#   cmake --build build --target release
# Usage: make-release.sh SOURCE_DIR BUILD_DIR VERSION DATE OUT_DIR
set -euo pipefail
source_dir=$(cd "$1" && pwd)
build_dir=$(cd "$2" && pwd)
version=$3
date=$4
out=$5

for tool in cpack git tar gzip zip iconv sha256sum; do
  command -v "$tool" >/dev/null || { echo "release: $tool is missing"; exit 1; }
done
first=$(head -n 1 "$source_dir/packaging/changelog")
[ "$first" = "runlatch ($version) unstable; urgency=medium" ] \
  || { echo "release: the newest changelog entry is not version $version: $first"; exit 1; }
dos_exe=$build_dir/dos-programs/RUNLATCH.EXE
windows_build=$build_dir/windows
texts=$build_dir/release-texts
for file in "$dos_exe" "$windows_build/CPackConfig.cmake" "$texts/RUNLATCH.LSM"; do
  [ -f "$file" ] || { echo "release: $file is missing: build the tests first"; exit 1; }
done

# The sources and the FreeDOS package carry the release date as the time of
# every file, so that the same tree gives the same bytes. (CPack's packages
# carry the times of the build.)
stamp="$date 12:00:00 UTC"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
rm -rf "$out"
mkdir -p "$out"

# The Debian package and the Windows ZIP, as their own builds make them.
cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$scratch/deb" >"$scratch/deb.log" 2>&1 \
  || { cat "$scratch/deb.log"; echo "release: the Debian package failed"; exit 1; }
cp "$scratch"/deb/runlatch_"$version"_*.deb "$out/"
cpack -G ZIP --config "$windows_build/CPackConfig.cmake" -B "$scratch/zip" >"$scratch/zip.log" 2>&1 \
  || { cat "$scratch/zip.log"; echo "release: the Windows ZIP failed"; exit 1; }
cp "$scratch/zip/runlatch-$version-win64.zip" "$out/"

# The sources: the files git tracks, as they stand in the tree that was
# built.
name=runlatch-$version
mkdir "$scratch/$name"
(cd "$source_dir" && git ls-files -z) >"$scratch/tracked"
(cd "$source_dir" && xargs -0 cp --parents -t "$scratch/$name") <"$scratch/tracked"
if [ -n "$(cd "$source_dir" && git status --porcelain --untracked-files=no)" ]; then
  echo "release: note: the tree has changes not committed; the sources are the tree's"
fi
tar -C "$scratch" --sort=name --mtime="$stamp" --owner=0 --group=0 --numeric-owner \
  -cf - "$name" | gzip -9 -n >"$out/$name.tar.gz"

# The FreeDOS package, in FreeDOS's layout, every name 8.3 in capitals.
dos=$scratch/freedos
mkdir -p "$dos/APPINFO" "$dos/BIN" "$dos/DOC/RUNLATCH" "$dos/SOURCE/RUNLATCH"
cp "$texts/RUNLATCH.LSM" "$dos/APPINFO/RUNLATCH.LSM"
cp "$dos_exe" "$dos/BIN/RUNLATCH.EXE"
iconv -f UTF-8 -t CP437 "$texts/RUNLATCH.TXT" >"$dos/DOC/RUNLATCH/RUNLATCH.TXT"
cp "$texts/LICENSE.TXT" "$dos/DOC/RUNLATCH/LICENSE.TXT"
# zip -X keeps only the DOS time of a file, which is set here, and leaves
# out the times of the staged copies and the owners.
zip_files() {
  local archive=$1 folder=$2
  shift 2
  (cd "$folder" && find "$@" -type f -exec touch -d "$stamp" {} + &&
    find "$@" -type f | LC_ALL=C sort | TZ=UTC zip -X -D -q -9 "$archive" -@)
}
zip_files "$dos/SOURCE/RUNLATCH/SOURCES.ZIP" "$scratch/$name" .
zip_files "$out/RUNLATCH.ZIP" "$dos" APPINFO BIN DOC SOURCE

(cd "$out" && sha256sum -- runlatch_"$version"_*.deb "runlatch-$version-win64.zip" RUNLATCH.ZIP \
  "$name.tar.gz" >SHA256SUMS)
echo "release $version in $out:"
(cd "$out" && ls -l)
