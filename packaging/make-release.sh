#!/usr/bin/env bash
# Makes the release into one folder: the Debian packages (amd64, arm64),
# the RPM, the statically linked program for each processor as a tarball,
# the Windows ZIP, the FreeDOS package RUNLATCH.ZIP, the sources as
# runlatch-VERSION.tar.gz, and SHA256SUMS over them. Called by the build's
# release target, which hands over the version and the release date from
# their one place:
#   cmake --build build --target release
# Usage: make-release.sh SOURCE_DIR BUILD_DIR VERSION DATE OUT_DIR
#
# The same sources give the same bytes, in any folder and at any time:
# every time in every archive is the newest changelog entry's
# (SOURCE_DATE_EPOCH, which CPack and rpmbuild read), every archive lists
# its files in one order, owned by root, with the modes the install rules
# give; the builds leave their folders out of the binaries.
set -euo pipefail
source_dir=$(cd "$1" && pwd)
build_dir=$(cd "$2" && pwd)
version=$3
date=$4
out=$5
umask 022
export LC_ALL=C TZ=UTC

for tool in cpack rpmbuild git tar gzip zip iconv sha256sum; do
  command -v "$tool" >/dev/null || { echo "release: $tool is missing"; exit 1; }
done
first=$(head -n 1 "$source_dir/packaging/changelog")
[ "$first" = "runlatch ($version) unstable; urgency=medium" ] \
  || { echo "release: the newest changelog entry is not version $version: $first"; exit 1; }
dos_exe=$build_dir/dos-programs/RUNLATCH.EXE
windows_build=$build_dir/windows
arm64_build=$build_dir/arm64
texts=$build_dir/release-texts
for file in "$dos_exe" "$windows_build/CPackConfig.cmake" "$arm64_build/CPackConfig.cmake" \
    "$build_dir/static/runlatch" "$arm64_build/static/runlatch" "$texts/RUNLATCH.LSM"; do
  [ -f "$file" ] || { echo "release: $file is missing: build the tests first"; exit 1; }
done

# The time of the newest changelog entry's signature line.
signed=$(sed -n 's/^ -- .*>  //p' "$source_dir/packaging/changelog" | head -n 1)
SOURCE_DATE_EPOCH=$(date -u -d "$signed" +%s) \
  || { echo "release: the newest changelog entry's time '$signed' is no date"; exit 1; }
export SOURCE_DATE_EPOCH
[ "$(date -u -d "@$SOURCE_DATE_EPOCH" +%F)" = "$date" ] \
  || { echo "release: the changelog's time $signed is not on the release date $date"; exit 1; }
stamp="@$SOURCE_DATE_EPOCH"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
rm -rf "$out"
mkdir -p "$out"

# CPack's packages: each made by its own build.
package() {
  local generator=$1 config=$2 name=$3
  rm -rf "$scratch/cpack"
  cpack -G "$generator" --config "$config" -B "$scratch/cpack" >"$scratch/cpack.log" 2>&1 \
    && [ -f "$scratch/cpack/$name" ] \
    || { cat "$scratch/cpack.log"; echo "release: $name ($generator, $config) failed"; exit 1; }
  cp "$scratch/cpack/$name" "$out/"
}
package DEB "$build_dir/CPackConfig.cmake" "runlatch_${version}_$(dpkg --print-architecture).deb"
package DEB "$arm64_build/CPackConfig.cmake" "runlatch_${version}_arm64.deb"
package RPM "$build_dir/CPackConfig.cmake" "runlatch-$version-1.$(uname -m).rpm"
package ZIP "$windows_build/CPackConfig.cmake" "runlatch-$version-win64.zip"

# The program linked statically, for each processor: stripped by its own
# build's strip, with the manual page and the INSTALL text.
cache_value() { sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"; }
static_tarball() {
  local build=$1 architecture=$2 name folder strip
  name=runlatch-$version-linux-$architecture
  folder=$scratch/static/$name
  strip=$(cache_value "$build" CMAKE_STRIP)
  mkdir -p "$folder"
  "$strip" -o "$folder/runlatch" "$build/static/runlatch"
  chmod 0755 "$folder/runlatch"
  install -m 0644 "$build_dir/doc/runlatch.1" "$folder/runlatch.1"
  install -m 0644 "$texts/INSTALL-$architecture" "$folder/INSTALL"
  tar -C "$scratch/static" --sort=name --mtime="$stamp" --owner=0 --group=0 --numeric-owner \
    -cf - "$name" | gzip -9 -n >"$out/$name.tar.gz"
}
static_tarball "$build_dir" "$(uname -m)"
static_tarball "$arm64_build" aarch64

# The sources: the files git tracks, as they stand in the tree that was
# built.
name=runlatch-$version
mkdir "$scratch/$name"
(cd "$source_dir" && git ls-files -z) >"$scratch/tracked"
(cd "$source_dir" && xargs -0 cp --parents -t "$scratch/$name") <"$scratch/tracked"
# The modes git keeps (a file executable or not), whatever the checkout's
# umask made of them.
chmod -R u=rwX,go=rX "$scratch/$name"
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
  (cd "$folder" && chmod -R u=rwX,go=rX "$@" && find "$@" -type f -exec touch -d "$stamp" {} + &&
    find "$@" -type f | LC_ALL=C sort | TZ=UTC zip -X -D -q -9 "$archive" -@)
}
zip_files "$dos/SOURCE/RUNLATCH/SOURCES.ZIP" "$scratch/$name" .
zip_files "$out/RUNLATCH.ZIP" "$dos" APPINFO BIN DOC SOURCE

(cd "$out" && find . -maxdepth 1 -type f ! -name SHA256SUMS -printf '%f\n' | sort |
  xargs sha256sum -- >SHA256SUMS)
echo "release $version in $out:"
(cd "$out" && ls -l)
