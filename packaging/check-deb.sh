#!/usr/bin/env bash
# Builds the Debian package from a configured and built tree and checks it:
# its file list and modes, its control fields, and that the packaged program
# and manual page are the ones the tree built.
# Usage: packaging/check-deb.sh [BUILD_DIR [DEB]]   (default: build)
# With DEB, checks that package (a release's) instead of building one.
# BUILD_DIR may be a cross build (build/arm64): its package's program then
# runs under the emulator.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(cd "${1:-build}" && pwd)
given_deb=${2:+$(cd "$(dirname "$2")" && pwd)/$(basename "$2")}

for tool in cpack dpkg-deb dpkg-shlibdeps file gzip; do
  command -v "$tool" >/dev/null || { echo "check-deb: $tool is missing (dpkg-dev, file, gzip)"; exit 1; }
done

failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build_dir/CPackConfig.cmake")
[ -n "$version" ] || { echo "check-deb: no package version in $build_dir/CPackConfig.cmake"; exit 1; }
# The build's own architecture: this machine's, or the cross build's.
arch=$(sed -n 's/^set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "\(.*\)")$/\1/p' "$build_dir/CPackConfig.cmake")
[ -n "$arch" ] || arch=$(dpkg --print-architecture)
# A program of another processor runs under its emulator, within a
# wall-clock limit that ends its process group (a hang fails the check).
run_packaged=()
if [ "$arch" != "$(dpkg --print-architecture)" ]; then
  case $arch in
    arm64) emulator=qemu-aarch64 ;;
    *) echo "check-deb: no emulator known for $arch"; exit 1 ;;
  esac
  command -v "$emulator" >/dev/null || { echo "check-deb: $emulator is missing (qemu-user)"; exit 1; }
  run_packaged=(sh "$source_dir/cmake/emulated.sh" 60 "$emulator" -L /usr/aarch64-linux-gnu)
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
if [ -n "$given_deb" ]; then
  deb=$given_deb
  [ "$(basename "$deb")" = "runlatch_${version}_${arch}.deb" ] \
    || { echo "check-deb: $(basename "$deb") is not named runlatch_${version}_${arch}.deb"; exit 1; }
else
  cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 \
    || { cat "$scratch/cpack.log"; echo "check-deb: cpack failed"; exit 1; }
  deb="$scratch/out/runlatch_${version}_${arch}.deb"
  [ -f "$deb" ] || { ls "$scratch/out"; echo "check-deb: expected $(basename "$deb")"; exit 1; }
  echo "built $(basename "$deb")"
fi

# The file list: exactly these files, with these modes, owned by root, and
# nothing outside /usr (a /usr/local path would mean the prefix leaked in).
dpkg-deb -c "$deb" >"$scratch/contents"
awk '$1 !~ /^d/ {print $1, $2, $6}' "$scratch/contents" | sort >"$scratch/files"
sort >"$scratch/expected" <<'LIST'
-rw-r--r-- root/root ./usr/share/doc/runlatch/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/runlatch/copyright
-rw-r--r-- root/root ./usr/share/man/man1/runlatch.1.gz
-rwxr-xr-x root/root ./usr/bin/runlatch
LIST
diff -u "$scratch/expected" "$scratch/files" >"$scratch/diff" \
  || { fail "file list differs (expected -, package +):"; cat "$scratch/diff"; }
awk '$1 ~ /^d/ && ($1 != "drwxr-xr-x" || $2 != "root/root") {print}' "$scratch/contents" \
  >"$scratch/bad_dirs"
[ ! -s "$scratch/bad_dirs" ] || { fail "folders not drwxr-xr-x root/root:"; cat "$scratch/bad_dirs"; }
awk '{print $6}' "$scratch/contents" | grep -v '^\./usr/' >"$scratch/outside" || true
[ ! -s "$scratch/outside" ] || { fail "entries outside /usr:"; cat "$scratch/outside"; }
# The checks of the contents below need these very files.
[ $failed -eq 0 ] || { echo "check-deb: the package has faults"; exit 1; }

# The control fields.
field() { dpkg-deb -f "$deb" "$1"; }
check_field() {
  local name=$1 pattern=$2 value
  value=$(field "$name")
  [[ $value =~ $pattern ]] || fail "$name is '$value', expected /$pattern/"
}
check_field Package '^runlatch$'
check_field Version "^${version//./\\.}$"
check_field Architecture "^${arch}$"
check_field Section '^utils$'
check_field Priority '^optional$'
check_field Maintainer '^[^<>]+ <[^<>@ ]+@[^<> ]+>$'
# dpkg-shlibdeps computes this from the binary; a hand-written list would
# not carry the version. The C++ runtime is linked in (it is most of the
# start-up cost of a program that runs in every login), so libc6 is all.
check_field Depends '^libc6 \(>= [0-9.]+\)$'
check_field Installed-Size '^[0-9]+$'
description=$(field Description)
summary=${description%%$'\n'*}
[ -n "$summary" ] && [ ${#summary} -le 80 ] || fail "Description summary '$summary'"
[[ $description == *$'\n'* ]] || fail "Description has no long description"
while IFS= read -r line; do
  [ ${#line} -lt 80 ] || fail "Description line of ${#line} characters: $line"
done <<<"$description"
dpkg-deb -f "$deb" | sed "s/^/  /"

# The contents: the program the tree built (stripped), the page as written,
# the copyright file in Debian's format.
dpkg-deb -x "$deb" "$scratch/root"
binary="$scratch/root/usr/bin/runlatch"
file "$binary" | grep -q 'ELF.*, stripped' || fail "the program is not a stripped ELF: $(file -b "$binary")"
"${run_packaged[@]}" "$binary" '?' </dev/null >"$scratch/usage" 2>&1 || true
grep -qF 'RUNLATCH MM-DD-YYYY [path]COMMAND [parameters]' "$scratch/usage" \
  || fail "the packaged program does not show its usage screen"
mkdir "$scratch/home"
before=$(date +%m-%d-%Y)
HOME="$scratch/home" "${run_packaged[@]}" "$binary" 00-00-0000 echo packaged >"$scratch/run" 2>&1 </dev/null || true
after=$(date +%m-%d-%Y)
grep -qx 'packaged' "$scratch/run" || fail "the packaged program did not run its command: $(cat "$scratch/run")"
# Either date, should the run have met midnight.
printf '%s ECHO PACKAGED\r\n' "$before" | cmp -s - "$scratch/home/RUNLATCH.LOG" \
  || printf '%s ECHO PACKAGED\r\n' "$after" | cmp -s - "$scratch/home/RUNLATCH.LOG" \
  || fail "the packaged program's run log differs"
gzip -dc "$scratch/root/usr/share/man/man1/runlatch.1.gz" | cmp -s - "$build_dir/doc/runlatch.1" \
  || fail "the packaged manual page is not the one made from doc/runlatch.1"
gzip -dc "$scratch/root/usr/share/doc/runlatch/changelog.gz" | head -1 \
  | grep -q "^runlatch ($version) " || fail "the changelog's first entry is not version $version"
copyright="$scratch/root/usr/share/doc/runlatch/copyright"
head -1 "$copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' \
  || fail "copyright is not in Debian's machine-readable format"
grep -q '^Copyright: 2026 The RUNLATCH authors$' "$copyright" || fail "copyright names no holder"
sed -n 's/^ //p' "$copyright" | sed 's/^\.$//' >"$scratch/licence"
sed -n '/^Permission is hereby granted/,$p' "$source_dir/LICENSE" | cmp -s - "$scratch/licence" \
  || fail "the copyright file's licence text is not the one in LICENSE"

if command -v lintian >/dev/null; then
  lintian --fail-on error,warning "$deb" >"$scratch/lintian" 2>&1 || fail "lintian found errors or warnings"
  grep -v 'running with root privileges' "$scratch/lintian" || true
fi

if [ $failed -ne 0 ]; then
  echo "check-deb: the package has faults"
  exit 1
fi
echo "check-deb: $(basename "$deb") OK"
