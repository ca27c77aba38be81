#!/usr/bin/env bash
# Checks the release that `cmake --build BUILD_DIR --target release` made:
# the folder's files and their checksums, each package's files and
# metadata (the architecture in the headers of both .debs and of the RPM,
# the RPM installed into a scratch root), the static programs (statically
# linked, for their processor, run), the FreeDOS package's layout (8.3
# capital names, the LSM's fields, DOS texts in code page 437 with CR LF
# and at most 79 columns), one version in every name and text,
# RUNLATCH.EXE the one the DOS tests ran, and the sources the tree's
# tracked files. Then the release is made again from the same commit in
# another folder and must come out byte for byte the same
# (check-reproducible.sh); RUNLATCH_RELEASE_ONCE=1 leaves that out.
# Usage: packaging/check-release.sh [BUILD_DIR [RELEASE_DIR]]
#   (default: build and BUILD_DIR/release)
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(cd "${1:-build}" && pwd)
release=$(cd "${2:-$build_dir/release}" && pwd)

for tool in dpkg rpm file qemu-aarch64 sha256sum iconv cmake git tar cmp; do
  command -v "$tool" >/dev/null || { echo "check-release: $tool is missing"; exit 1; }
done

failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build_dir/CPackConfig.cmake")
[ -n "$version" ] || { echo "check-release: no version in $build_dir/CPackConfig.cmake"; exit 1; }
grep -q "^project(runlatch VERSION ${version//./\\.} " "$source_dir/CMakeLists.txt" \
  || { echo "check-release: the build's version $version is not the source's"; exit 1; }
arch=$(dpkg --print-architecture)
deb=runlatch_${version}_${arch}.deb
arm64_deb=runlatch_${version}_arm64.deb
machine=$(uname -m)
rpm_file=runlatch-$version-1.$machine.rpm
static_native=runlatch-$version-linux-$machine.tar.gz
static_arm64=runlatch-$version-linux-aarch64.tar.gz
windows_zip=runlatch-$version-win64.zip
sources=runlatch-$version.tar.gz
released=("$deb" "$arm64_deb" "$rpm_file" "$static_native" "$static_arm64" "$windows_zip" RUNLATCH.ZIP
  "$sources")

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Lists of names, one a line, compared as sets.
same_list() {
  local what=$1 expected=$2 actual=$3
  if ! diff <(sort <<<"$expected") <(sort <<<"$actual") >"$scratch/diff"; then
    fail "$what (expected <, found >):"
    cat "$scratch/diff"
  fi
}

# Every line ended by CR LF; at most `columns` bytes before it, when given.
dos_text() {
  local what=$1 file=$2 columns=${3:-}
  [ -s "$file" ] || { fail "$what is empty"; return; }
  [ "$(tail -c 2 "$file" | od -An -c | tr -d ' ')" = '\r\n' ] || fail "$what does not end in CR LF"
  LC_ALL=C awk -v what="$what" -v columns="$columns" '
    { line = $0 }
    line !~ /\r$/ { printf "FAIL: %s line %d has no CR LF\n", what, NR; bad = 1; next }
    { sub(/\r$/, "", line) }
    line ~ /\r/ { printf "FAIL: %s line %d holds a lone CR\n", what, NR; bad = 1 }
    line ~ /[\001-\037\177]/ { printf "FAIL: %s line %d holds a control character\n", what, NR; bad = 1 }
    columns != "" && length(line) > columns + 0 {
      printf "FAIL: %s line %d has %d columns\n", what, NR, length(line); bad = 1 }
    END { exit bad }' "$file" || failed=1
}

# ---------------------------------------------------------------- the folder
same_list "the release folder" "$(printf '%s\n' "${released[@]}" SHA256SUMS)" \
  "$(cd "$release" && ls -A)"
if [ -f "$release/SHA256SUMS" ]; then
  same_list "the files in SHA256SUMS" "$(printf '%s\n' "${released[@]}")" \
    "$(awk '{ sub(/^\*/, "", $2); print $2 }' "$release/SHA256SUMS")"
  (cd "$release" && sha256sum --check --strict --quiet SHA256SUMS) || fail "the checksums do not match"
fi
[ $failed -eq 0 ] || { echo "check-release: the release folder has faults"; exit 1; }

# ------------------------------------------------------------ Debian package
bash "$source_dir/packaging/check-deb.sh" "$build_dir" "$release/$deb" >"$scratch/deb.log" 2>&1 \
  || { cat "$scratch/deb.log"; fail "the Debian package"; }
dpkg-deb --fsys-tarfile "$release/$deb" | tar -xOf - ./usr/share/man/man1/runlatch.1.gz | gzip -dc \
  >"$scratch/runlatch.1"
grep -q "^\.TH RUNLATCH 1 .* \"RUNLATCH ${version//./\\.}\"" "$scratch/runlatch.1" \
  || fail "the packaged manual page does not name version $version"
dpkg-deb --fsys-tarfile "$release/$deb" | tar -xOf - ./usr/bin/runlatch >"$scratch/runlatch"
chmod +x "$scratch/runlatch"
[ "$("$scratch/runlatch" --version </dev/null | od -An -c | tr -s ' ')" = \
  "$(printf 'runlatch %s\n' "$version" | od -An -c | tr -s ' ')" ] \
  || fail "the packaged program's --version is not 'runlatch $version'"

# The program of each package for its processor, as `file` reads it.
machine_of() {
  case $1 in
    amd64 | x86_64) echo 'x86-64' ;;
    arm64 | aarch64) echo 'ARM aarch64' ;;
    *) echo "an unknown architecture $1" ;;
  esac
}
file -b "$scratch/runlatch" | grep -qF "$(machine_of "$arch")" \
  || fail "$deb holds a program for another processor: $(file -b "$scratch/runlatch")"

# ------------------------------------------------------- Debian package, arm64
bash "$source_dir/packaging/check-deb.sh" "$build_dir/arm64" "$release/$arm64_deb" >"$scratch/deb.log" 2>&1 \
  || { cat "$scratch/deb.log"; fail "the arm64 Debian package"; }
[ "$(dpkg-deb -f "$release/$arm64_deb" Architecture)" = arm64 ] || fail "$arm64_deb: Architecture is not arm64"
dpkg-deb --fsys-tarfile "$release/$arm64_deb" | tar -xOf - ./usr/bin/runlatch >"$scratch/runlatch-arm64"
file -b "$scratch/runlatch-arm64" | grep -qF "$(machine_of arm64)" \
  || fail "$arm64_deb holds a program for another processor: $(file -b "$scratch/runlatch-arm64")"
# The same files, the same texts, as the amd64 package.
same_list "the files of $arm64_deb" "$(dpkg-deb -c "$release/$deb" | awk '{print $1, $2, $6}')" \
  "$(dpkg-deb -c "$release/$arm64_deb" | awk '{print $1, $2, $6}')"
for part in changelog.gz copyright; do
  cmp -s <(dpkg-deb --fsys-tarfile "$release/$deb" | tar -xOf - "./usr/share/doc/runlatch/$part") \
    <(dpkg-deb --fsys-tarfile "$release/$arm64_deb" | tar -xOf - "./usr/share/doc/runlatch/$part") \
    || fail "$arm64_deb: $part is not the one of $deb"
done

# ------------------------------------------------------------------ the RPM
rpm_query() { rpm -qp --queryformat "$1" "$release/$rpm_file" 2>/dev/null; }
[ "$(rpm_query '%{NAME} %{VERSION} %{RELEASE} %{ARCH} %{LICENSE}')" = "runlatch $version 1 $machine MIT" ] \
  || fail "$rpm_file: name, version, release, architecture, licence: $(rpm_query '%{NAME} %{VERSION} %{RELEASE} %{ARCH} %{LICENSE}')"
rpm -qip "$release/$rpm_file" >"$scratch/rpm.info" 2>&1 || fail "rpm -qip $rpm_file: $(cat "$scratch/rpm.info")"
sed 's/^/  /' "$scratch/rpm.info"
deb_description=$(dpkg-deb -f "$release/$deb" Description)
[ "$(rpm_query '%{SUMMARY}')" = "${deb_description%%$'\n'*}" ] \
  || fail "$rpm_file: the summary is not the Debian package's: $(rpm_query '%{SUMMARY}')"
# Debian writes an empty line of the long description as " .".
[ "$(rpm_query '%{DESCRIPTION}')" = "$(sed -n '2,$p' <<<"$deb_description" | sed 's/^ //; s/^\.$//')" ] \
  || fail "$rpm_file: the description is not the Debian package's"
rpm -qlp "$release/$rpm_file" >"$scratch/rpm.list" 2>/dev/null || fail "rpm -qlp $rpm_file"
same_list "the files of $rpm_file" "$(printf '%s\n' /usr/bin/runlatch /usr/share/doc/runlatch \
  /usr/share/doc/runlatch/changelog.gz /usr/share/doc/runlatch/copyright /usr/share/man/man1/runlatch.1.gz)" \
  "$(cat "$scratch/rpm.list")"
same_list "the owners and modes in $rpm_file" "$(printf '%s\n' '-rwxr-xr-x root root /usr/bin/runlatch' \
  'drwxr-xr-x root root /usr/share/doc/runlatch' '-rw-r--r-- root root /usr/share/doc/runlatch/changelog.gz' \
  '-rw-r--r-- root root /usr/share/doc/runlatch/copyright' '-rw-r--r-- root root /usr/share/man/man1/runlatch.1.gz')" \
  "$(rpm_query '[%{FILEMODES:perms} %{FILEUSERNAME} %{FILEGROUPNAME} %{FILENAMES}\n]')"
[[ $(rpm_query '[%{FILEFLAGS:fflags} %{FILENAMES}\n]' | sed -n 's|^\([a-z]*\) /usr/share/doc/runlatch/copyright$|\1|p') == *l* ]] \
  || fail "$rpm_file: the copyright file is not marked as the licence"
# Installed into a scratch root: the files where they belong, the program
# the amd64 package's, runnable.
mkdir "$scratch/rpm-root"
if rpm --root "$scratch/rpm-root" --nodeps -i "$release/$rpm_file" >"$scratch/rpm.log" 2>&1; then
  installed=$scratch/rpm-root
  same_list "the files rpm installed" "$(printf '%s\n' usr/bin/runlatch usr/share/doc/runlatch/changelog.gz \
    usr/share/doc/runlatch/copyright usr/share/man/man1/runlatch.1.gz)" \
    "$(cd "$installed" && find usr -type f | sort)"
  rpm --root "$installed" -q runlatch >/dev/null 2>&1 || fail "rpm does not know runlatch as installed in the scratch root"
  gzip -dc "$installed/usr/share/man/man1/runlatch.1.gz" | cmp -s - "$build_dir/doc/runlatch.1" \
    || fail "the RPM's manual page is not the one made from doc/runlatch.1"
  cmp -s "$installed/usr/share/doc/runlatch/copyright" "$source_dir/packaging/copyright" \
    || fail "the RPM's copyright file is not packaging/copyright"
  [ "$("$installed/usr/bin/runlatch" --version </dev/null)" = "runlatch $version" ] \
    || fail "the RPM's program's --version is not 'runlatch $version'"
  file -b "$installed/usr/bin/runlatch" | grep -qF "$(machine_of "$machine")" || fail "the RPM's program is for another processor"
else
  cat "$scratch/rpm.log"
  fail "$rpm_file does not install with rpm --root DIR --nodeps -i"
fi

# ------------------------------------------------------ the static programs
static_tarball() {
  local tarball=$1 architecture=$2 folder top run=()
  folder=runlatch-$version-linux-$architecture
  top=$scratch/static-$architecture
  mkdir "$top"
  tar -xzf "$release/$tarball" -C "$top"
  same_list "the files of $tarball" "$(printf '%s\n' "$folder/INSTALL" "$folder/runlatch" "$folder/runlatch.1")" \
    "$(cd "$top" && find . -type f | sed 's|^\./||')"
  tar -tvzf "$release/$tarball" | awk '$2 != "0/0" && $2 != "root/root" {print}' >"$scratch/owners"
  [ ! -s "$scratch/owners" ] || { fail "$tarball: entries not owned by root:"; cat "$scratch/owners"; }
  [ -f "$top/$folder/runlatch" ] || return 0
  local kind
  kind=$(file -b "$top/$folder/runlatch")
  [[ $kind == *"statically linked"* ]] || fail "$tarball: the program is not statically linked: $kind"
  [[ $kind == *"$(machine_of "$architecture")"* ]] || fail "$tarball: the program is not for $architecture: $kind"
  [[ $kind == *", stripped"* ]] || fail "$tarball: the program is not stripped: $kind"
  [ "$(stat -c %a "$top/$folder/runlatch")" = 755 ] || fail "$tarball: the program's mode is not 755"
  # Under the emulator within a wall-clock limit, as every emulated run.
  [ "$architecture" = "$machine" ] || run=(sh "$source_dir/cmake/emulated.sh" 60 qemu-aarch64)
  [ "$("${run[@]}" "$top/$folder/runlatch" --version </dev/null)" = "runlatch $version" ] \
    || fail "$tarball: the program's --version is not 'runlatch $version'"
  cmp -s "$top/$folder/runlatch.1" "$build_dir/doc/runlatch.1" || fail "$tarball: runlatch.1 is not the build's manual page"
  head -n 1 "$top/$folder/INSTALL" | grep -qxF "RUNLATCH $version for Linux on $architecture, linked statically" \
    || fail "$tarball: INSTALL does not name version $version and $architecture"
  grep -q '/etc/passwd' "$top/$folder/INSTALL" || fail "$tarball: INSTALL does not tell where the home folder comes from"
  ! grep -q '@[A-Z_]*@' "$top/$folder/INSTALL" || fail "$tarball: INSTALL holds a placeholder"
}
static_tarball "$static_native" "$machine"
static_tarball "$static_arm64" aarch64

# --------------------------------------------------------------- Windows ZIP
mkdir "$scratch/windows"
(cd "$scratch/windows" && cmake -E tar xf "$release/$windows_zip")
same_list "the Windows ZIP" "$(printf '%s\n' LICENSE.TXT RUNLATCH.TXT runlatch.exe)" \
  "$(cd "$scratch/windows" && find . -type f | sed 's|^\./||')"
if [ -f "$scratch/windows/RUNLATCH.TXT" ]; then
  dos_text "the Windows RUNLATCH.TXT" "$scratch/windows/RUNLATCH.TXT"
  dos_text "the Windows LICENSE.TXT" "$scratch/windows/LICENSE.TXT"
  grep -qx "Version ${version//./\\.}"$'\r' "$scratch/windows/RUNLATCH.TXT" \
    || fail "the Windows RUNLATCH.TXT does not name version $version"
  ! grep -q '@[A-Z_]*@' "$scratch/windows/RUNLATCH.TXT" || fail "the Windows RUNLATCH.TXT holds a placeholder"
fi

# --------------------------------------------------------------- the sources
git -C "$source_dir" ls-files | LC_ALL=C sort >"$scratch/tracked"
mkdir "$scratch/tarball"
tar -xzf "$release/$sources" -C "$scratch/tarball"
same_list "the top of $sources" "runlatch-$version" "$(ls -A "$scratch/tarball")"
tree=$scratch/tarball/runlatch-$version
if [ -d "$tree" ]; then
  same_list "the files of $sources" "$(cat "$scratch/tracked")" \
    "$(cd "$tree" && find . -type f | sed 's|^\./||')"
  grep -q "^project(runlatch VERSION ${version//./\\.} " "$tree/CMakeLists.txt" \
    || fail "$sources is not the sources of version $version"
fi

# --------------------------------------------------------- FreeDOS package
mkdir "$scratch/freedos"
(cd "$scratch/freedos" && cmake -E tar xf "$release/RUNLATCH.ZIP")
cmake -E tar tf "$release/RUNLATCH.ZIP" | sed 's|/$||' >"$scratch/freedos.names"
same_list "the files of RUNLATCH.ZIP" "$(printf '%s\n' APPINFO/RUNLATCH.LSM BIN/RUNLATCH.EXE \
  DOC/RUNLATCH/RUNLATCH.TXT DOC/RUNLATCH/LICENSE.TXT SOURCE/RUNLATCH/SOURCES.ZIP)" \
  "$(cd "$scratch/freedos" && find . -type f | sed 's|^\./||')"
# Every part of every name as DOS writes it: 1-8 capitals, digits or
# DOS's other name characters, then at most a dot and 1-3 more.
tr '/' '\n' <"$scratch/freedos.names" | sort -u | while IFS= read -r part; do
  [[ $part =~ ^[A-Z0-9_\$~!#%\&\'(){}^@-]{1,8}(\.[A-Z0-9_\$~!#%\&\'(){}^@-]{1,3})?$ ]] \
    || echo "FAIL: RUNLATCH.ZIP: '$part' is not an 8.3 name in capitals"
done | tee "$scratch/names.log"
[ ! -s "$scratch/names.log" ] || failed=1

lsm=$scratch/freedos/APPINFO/RUNLATCH.LSM
if [ -f "$lsm" ]; then
  dos_text "RUNLATCH.LSM" "$lsm"
  tr -d '\r' <"$lsm" >"$scratch/lsm"
  [ "$(head -n 1 "$scratch/lsm")" = Begin3 ] || fail "RUNLATCH.LSM does not begin with Begin3"
  [ "$(tail -n 1 "$scratch/lsm")" = End ] || fail "RUNLATCH.LSM does not end with End"
  for field in Title Version Entered-date Description Keywords Author Maintained-by Platforms \
      Copying-policy; do
    count=$(grep -c "^$field:" "$scratch/lsm" || true)
    value=$(sed -n "s/^$field: *//p" "$scratch/lsm" | head -n 1)
    [ "$count" = 1 ] && [ -n "$value" ] || fail "RUNLATCH.LSM: $field appears $count times, '$value'"
  done
  grep -vqE '^(Begin3|End|[A-Z][a-z-]*: .*)$' "$scratch/lsm" && fail "RUNLATCH.LSM has a line that is no field"
  [ "$(sed -n 's/^Version: *//p' "$scratch/lsm")" = "$version" ] \
    || fail "RUNLATCH.LSM: Version is not $version"
  entered=$(sed -n 's/^Entered-date: *//p' "$scratch/lsm")
  date -d "$entered" +%F 2>/dev/null | grep -qx "$entered" \
    || fail "RUNLATCH.LSM: Entered-date '$entered' is not a date YYYY-MM-DD"
  grep -q "^Copying-policy: *MIT$" "$scratch/lsm" || fail "RUNLATCH.LSM: Copying-policy is not MIT"
  grep -qF "$(sed -n 's/^Maintained-by: *//p' "$scratch/lsm")" "$source_dir/packaging/changelog" \
    || fail "RUNLATCH.LSM: Maintained-by is not the changelog's maintainer"
fi

cmp -s "$scratch/freedos/BIN/RUNLATCH.EXE" "$build_dir/dos-programs/RUNLATCH.EXE" \
  || fail "BIN/RUNLATCH.EXE is not the one the DOS tests ran ($build_dir/dos-programs/RUNLATCH.EXE)"

manual=$scratch/freedos/DOC/RUNLATCH/RUNLATCH.TXT
if [ -f "$manual" ]; then
  dos_text "DOC/RUNLATCH/RUNLATCH.TXT" "$manual" 79
  # Code page 437: read back, it is the manual as written, with the version.
  iconv -f CP437 -t UTF-8 "$manual" | tr -d '\r' >"$scratch/manual"
  sed "s/@PROJECT_VERSION@/$version/g" "$source_dir/doc/runlatch-dos.txt" \
    | cmp -s - "$scratch/manual" || fail "DOC/RUNLATCH/RUNLATCH.TXT is not doc/runlatch-dos.txt in code page 437"
  head -n 1 "$scratch/manual" | grep -qF "RUNLATCH $version " || fail "the DOS manual does not name version $version"
  for text in AUTOEXEC.BAT 'C:\RUNLATCH.LOG' '386 or later'; do
    grep -qF "$text" "$scratch/manual" || fail "the DOS manual does not tell of $text"
  done
  # Every run-time error of the program's table, with its message, and
  # every message it ends with otherwise, as the program writes them.
  sed -n 's/^ *\([a-z_]*\) = \([0-9][0-9]*\),$/\1 \2/p' "$source_dir/runtime/messages.h" \
    | sort >"$scratch/numbers"
  sed -n 's/^ *{RunTimeError::\([a-z_]*\), "\(.*\)"},$/\1 \2/p' "$source_dir/runtime/messages.cpp" \
    | sort >"$scratch/texts"
  join "$scratch/numbers" "$scratch/texts" | cut -d' ' -f2- | sort -n >"$scratch/program"
  sed -n 's/^    \([1-9][0-9]*\)  *\([^ ].*[^ ]\)   .*/\1 \2/p; s/^    \([1-9][0-9]*\)  *\([^ ].*[^ ]\)$/\1 \2/p' \
    "$scratch/manual" | sed 's/   .*//' | sort -n >"$scratch/listed"
  [ -s "$scratch/program" ] || fail "no run-time errors found in runtime/messages.cpp"
  diff "$scratch/program" "$scratch/listed" >"$scratch/diff" \
    || { fail "run-time errors: program (<) and DOS manual (>) differ:"; cat "$scratch/diff"; }
  for text in "Unprintable error" "Hit any key to return to system" "Requires DOS 2.10 or later" \
      "DOS memory-arena error" "Far heap corrupt" "RUNLATCH needs a 386 or later"; do
    grep -rqF "$text" "$source_dir/runtime" "$source_dir/platform/dos" \
      || fail "the program no longer writes \"$text\""
    grep -qF "$text" "$scratch/manual" || fail "the DOS manual does not show \"$text\""
  done
fi

licence=$scratch/freedos/DOC/RUNLATCH/LICENSE.TXT
if [ -f "$licence" ]; then
  dos_text "DOC/RUNLATCH/LICENSE.TXT" "$licence" 79
  tr -d '\r' <"$licence" | cmp -s - "$source_dir/LICENSE" || fail "DOC/RUNLATCH/LICENSE.TXT is not LICENSE"
fi

inner=$scratch/freedos/SOURCE/RUNLATCH/SOURCES.ZIP
if [ -f "$inner" ] && [ -d "$tree" ]; then
  mkdir "$scratch/inner"
  (cd "$scratch/inner" && cmake -E tar xf "$inner")
  diff -r "$tree" "$scratch/inner" >"$scratch/diff" \
    || { fail "SOURCES.ZIP and $sources differ:"; head -n 20 "$scratch/diff"; }
fi

# ------------------------------------------------------------- one version
# RUNLATCH.ZIP has FreeDOS's name; its LSM carries the version.
for name in "${released[@]}"; do
  [ "$name" = RUNLATCH.ZIP ] || [[ $name == *"$version"* ]] || fail "$name does not carry version $version"
done
[ "$(dpkg-deb -f "$release/$arm64_deb" Version)" = "$version" ] || fail "$arm64_deb is not version $version"

if [ $failed -ne 0 ]; then
  echo "check-release: the release has faults"
  exit 1
fi
echo "check-release: $version OK: $(cd "$release" && ls | tr '\n' ' ')"

# ------------------------------------------------------------ the same bytes
if [ "${RUNLATCH_RELEASE_ONCE:-}" != 1 ]; then
  bash "$source_dir/packaging/check-reproducible.sh" "$build_dir" "$release"
fi
