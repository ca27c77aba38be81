#!/bin/sh
# Unpacks Debian packages into a folder, for the machines the tests boot in
# qemu, without installing them: no maintainer script runs, so no initramfs
# is rebuilt and no service starts on this machine.
#
#   extract-packages.sh ROOT PACKAGE...
#
# A package that only depends on the real one (linux-image-amd64 and the
# like, a package with no files of its own) is followed to the first
# dependency of the same name stem. Each package is unpacked once: ROOT
# keeps a stamp per package and version, and a later call with nothing new
# does nothing. ROOT/boot and ROOT/lib/modules are then where a kernel
# package put them.
set -eu
if [ $# -lt 2 ]; then
  echo "usage: extract-packages.sh ROOT PACKAGE..." >&2
  exit 2
fi
root=$1
shift
mkdir -p "$root/.packages"
work=$(mktemp -d)
# Run by root, apt-get would download as its own user, who cannot write
# to this folder.
sandbox=
[ "$(id -u)" = 0 ] && sandbox="-o APT::Sandbox::User=root"
trap 'rm -rf "$work"' EXIT

candidate() {
  apt-cache policy "$1" 2>/dev/null | sed -n 's/^ *Candidate: *//p'
}

# The package that holds the files: a metapackage's first dependency whose
# name begins as the metapackage's does (linux-image-amd64 ->
# linux-image-6.1.0-NN-amd64).
real_package() {
  stem=$(printf '%s' "$1" | sed 's/-[^-]*$//')
  dependency=$(apt-cache depends "$1" 2>/dev/null |
    sed -n 's/^ *Depends: *//p' | grep "^$stem-" | head -n 1 || true)
  if [ -n "$dependency" ]; then echo "$dependency"; else echo "$1"; fi
}

fetched=false
for package in "$@"; do
  if [ -z "$(candidate "$package")" ] && [ "$fetched" = false ]; then
    # A fresh machine has no package lists yet.
    apt-get update >/dev/null
    fetched=true
  fi
  real=$(real_package "$package")
  version=$(candidate "$real")
  if [ -z "$version" ]; then
    echo "extract-packages.sh: no package $real" >&2
    exit 1
  fi
  stamp="$root/.packages/$real=$(printf '%s' "$version" | tr ':' '_')"
  [ -e "$stamp" ] && continue
  (cd "$work" && apt-get download $sandbox "$real=$version" >/dev/null)
  for deb in "$work"/*.deb; do
    dpkg-deb -x "$deb" "$root"
    rm -f "$deb"
  done
  touch "$stamp"
  echo "extract-packages.sh: $real $version in $root"
done
