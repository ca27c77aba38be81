#!/bin/sh
# Builds the ZIP package from a built Windows tree and checks it: exactly
# runlatch.exe, the manual and the licence, the texts with CR LF line ends,
# and the packaged program showing its usage screen under wine.
# Usage: check-zip.sh BUILD_DIR WINE_SH PREFIX
set -eu
build=$1
wine_sh=$2
prefix=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cpack -G ZIP --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; echo "check-zip: cpack failed"; exit 1; }
zip=$(ls "$scratch"/out/runlatch-*-win64.zip)
(cd "$scratch" && cmake -E tar xf "$zip")
rm -rf "$scratch/out" "$scratch/cpack.log"
files=$(cd "$scratch" && find . -type f | sort | tr '\n' ' ')
[ "$files" = "./LICENSE.TXT ./RUNLATCH.TXT ./runlatch.exe " ] || { echo "check-zip: files are: $files"; exit 1; }
for text in RUNLATCH.TXT LICENSE.TXT; do
  lines=$(wc -l <"$scratch/$text")
  crlf=$(grep -c "$(printf '\r')\$" "$scratch/$text" || true)
  [ "$lines" -gt 0 ] && [ "$lines" = "$crlf" ] || { echo "check-zip: $text has lines without CR LF"; exit 1; }
done
cmp -s "$scratch/RUNLATCH.TXT" "$build/platform/windows/RUNLATCH.TXT" || { echo "check-zip: not the manual"; exit 1; }
bytes=$(sh "$wine_sh" "$prefix" 60 "$scratch/runlatch.exe" '?' </dev/null | wc -c)
[ "$bytes" = 338 ] || { echo "check-zip: the packaged program's usage screen is $bytes bytes"; exit 1; }
# The version of the package's name, in its manual and from the program.
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
[ "$(basename "$zip")" = "runlatch-$version-win64.zip" ] || { echo "check-zip: $zip is not version $version"; exit 1; }
grep -qxF "Version $version$(printf '\r')" "$scratch/RUNLATCH.TXT" || { echo "check-zip: the manual is not version $version"; exit 1; }
sh "$wine_sh" "$prefix" 60 "$scratch/runlatch.exe" --version </dev/null >"$scratch/version"
printf 'runlatch %s\r\n' "$version" | cmp -s - "$scratch/version" ||
  { echo "check-zip: the packaged program's --version is: $(od -c "$scratch/version")"; exit 1; }
echo "check-zip: $(basename "$zip") OK"
