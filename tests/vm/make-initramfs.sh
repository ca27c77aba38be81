#!/bin/sh
# Builds the initramfs of a test machine: busybox as /bin/sh and all its
# applets, programs with their shared libraries, kernel modules with the
# modules they depend on, extra files, and an /init that loads the modules
# and runs the machine's script (see run-vm.sh for the rest of the contract).
#
#   make-initramfs.sh OUTPUT --busybox PATH --run SCRIPT
#                     [--modules LIB_MODULES_VERSION_DIR --module NAME...]
#                     [--program PATH...] [--file SOURCE DESTINATION...]
#                     [--library-path DIR...]
#
#   --busybox PATH        the busybox binary (busybox-static's; a dynamic one
#                         comes with its libraries)
#   --run SCRIPT          the shell script /init runs, with the arguments
#                         given after "--" on the kernel command line
#   --modules DIR         the kernel's lib/modules/VERSION folder
#   --module NAME         a module loaded at start, after the modules it
#                         depends on; one built into the kernel is skipped
#   --program PATH        copied to /bin/ with the shared libraries ldd names
#   --file SOURCE DEST    copied to DEST, an absolute path in the machine
#   --library-path DIR    where ldd also looks for the programs' libraries
#                         (those of an unpacked package), which then go to
#                         /usr/lib in the machine; a library not found is an
#                         error
#
# OUTPUT is a gzip-compressed cpio archive (newc), written whole or not at
# all.
set -eu
usage() {
  echo "usage: make-initramfs.sh OUTPUT --busybox PATH --run SCRIPT [--modules DIR] [--module NAME]..." \
    "[--program PATH]... [--file SOURCE DESTINATION]..." >&2
  exit 2
}
[ $# -ge 1 ] || usage
output=$1
shift
busybox=
run=
modules_dir=
modules=
programs=
library_path=
staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
root=$staging/root
mkdir -p "$root/bin" "$root/etc" "$root/lib/modules" "$root/proc" "$root/sys" "$root/dev" \
  "$root/tmp" "$root/mnt" "$root/root"
: >"$staging/files"

while [ $# -gt 0 ]; do
  case $1 in
  --busybox) [ $# -ge 2 ] || usage; busybox=$2; shift 2 ;;
  --run) [ $# -ge 2 ] || usage; run=$2; shift 2 ;;
  --modules) [ $# -ge 2 ] || usage; modules_dir=$2; shift 2 ;;
  --module) [ $# -ge 2 ] || usage; modules="$modules $2"; shift 2 ;;
  --program) [ $# -ge 2 ] || usage; programs="$programs $2"; shift 2 ;;
  --file) [ $# -ge 3 ] || usage; printf '%s\n%s\n' "$2" "$3" >>"$staging/files"; shift 3 ;;
  --library-path) [ $# -ge 2 ] || usage; library_path="$library_path $2"; shift 2 ;;
  *) usage ;;
  esac
done
[ -n "$busybox" ] && [ -n "$run" ] || usage
for folder in $library_path; do
  LD_LIBRARY_PATH="$folder${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
done
[ -n "${LD_LIBRARY_PATH:-}" ] && export LD_LIBRARY_PATH
if [ -n "$modules" ] && [ -z "$modules_dir" ]; then
  echo "make-initramfs.sh: --module needs --modules" >&2
  exit 2
fi

# A file and, for a dynamic program, each library ldd resolves, at the same
# path in the machine.
copy_with_libraries() {
  source=$1
  destination=$2
  mkdir -p "$(dirname "$root$destination")"
  cp -L "$source" "$root$destination"
  chmod 755 "$root$destination"
  libraries=$(ldd "$source" 2>/dev/null || true)
  if printf '%s\n' "$libraries" | grep 'not found'; then
    echo "make-initramfs.sh: $source needs libraries that are not found (--library-path)" >&2
    exit 1
  fi
  printf '%s\n' "$libraries" | sed -n 's/.*=> *\(\/[^ ]*\).*/\1/p; s/^[[:space:]]*\(\/[^ ]*\).*/\1/p' |
    while read -r library; do
      target=$library
      for folder in $library_path; do
        case $library in "$folder"/*) target=/usr/lib/$(basename "$library") ;; esac
      done
      [ -e "$root$target" ] && continue
      mkdir -p "$(dirname "$root$target")"
      cp -L "$library" "$root$target"
    done
}

copy_with_libraries "$busybox" /bin/busybox
for applet in $("$busybox" --list); do
  [ "$applet" = busybox ] || [ -e "$root/bin/$applet" ] || ln -s busybox "$root/bin/$applet"
done
for program in $programs; do
  copy_with_libraries "$program" "/bin/$(basename "$program")"
done
while read -r source && read -r destination; do
  case $destination in
  /*) ;;
  *) echo "make-initramfs.sh: $destination: not an absolute path" >&2; exit 2 ;;
  esac
  mkdir -p "$(dirname "$root$destination")"
  cp -L "$source" "$root$destination"
done <"$staging/files"
cp "$run" "$root/etc/vm-run"

# Modules by name: the kernel's list of its modules (modules.order) gives
# each one's file, the module's own "depends=" field (what modules.dep is
# made from, which an unpacked package lacks) the modules to load before it.
: >"$root/etc/vm-modules"
if [ -n "$modules" ]; then
  sed 's|.*/||; s|\.ko.*||; s|-|_|g' "$modules_dir/modules.order" | paste -d ' ' - "$modules_dir/modules.order" \
    >"$staging/module-files"
  builtin=$(sed 's|.*/||; s|\.ko.*||; s|-|_|g' "$modules_dir/modules.builtin" 2>/dev/null || true)

  module_file() {
    awk -v name="$(printf '%s' "$1" | tr - _)" '$1 == name { print $2; exit }' "$staging/module-files"
  }
  # The module's text: compressed ones are unpacked on the way in.
  module_text() {
    case $1 in
    *.ko.xz) xz -dc "$1" ;;
    *.ko.zst) zstd -dc "$1" ;;
    *.ko.gz) gzip -dc "$1" ;;
    *) cat "$1" ;;
    esac
  }
  # Recursive: its variables are local (dash and busybox sh have local).
  add_module() {
    local name file depends dependency
    name=$(printf '%s' "$1" | tr - _)
    grep -qx "$name" "$staging/added" 2>/dev/null && return 0
    if printf '%s\n' "$builtin" | grep -qx "$name"; then
      echo "$name" >>"$staging/added"
      return 0
    fi
    file=$(module_file "$name")
    if [ -z "$file" ]; then
      echo "make-initramfs.sh: no module $name in $modules_dir" >&2
      exit 1
    fi
    module_text "$modules_dir/$file" >"$staging/$name.ko"
    depends=$(tr '\0' '\n' <"$staging/$name.ko" | sed -n 's/^depends=//p' | head -n 1 | tr , ' ')
    echo "$name" >>"$staging/added"
    for dependency in $depends; do
      add_module "$dependency"
    done
    mv "$staging/$name.ko" "$root/lib/modules/$name.ko"
    echo "$name.ko" >>"$root/etc/vm-modules"
  }
  for module in $modules; do
    add_module "$module"
  done
fi

cat >"$root/init" <<'INIT'
#!/bin/sh
# The machine's start: the kernel's file systems, the modules in order, then
# the script; its status is shown and the machine ends (a reset, which qemu
# run with -no-reboot takes for the end).
mount -t devtmpfs dev /dev 2>/dev/null
exec </dev/console >/dev/console 2>&1
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t tmpfs tmp /tmp
export PATH=/bin HOME=/root
while read -r module; do
  insmod "/lib/modules/$module" || echo "vm: cannot load $module"
done </etc/vm-modules
echo "vm: ready"
sh /etc/vm-run "$@"
echo "vm: exit $?"
reboot -f
INIT
chmod 755 "$root/init"

(cd "$root" && find . | LC_ALL=C sort | "$busybox" cpio -o -H newc -R 0:0 2>/dev/null) | gzip -1 >"$staging/initramfs"
mv "$staging/initramfs" "$output"
