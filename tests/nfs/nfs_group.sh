#!/bin/sh
# One group of the NFS cases: what its machine (nfs_machines.sh) printed,
# and whether every check held.
#
#   nfs_group.sh WORK GROUP
set -u
work=$1
group=$2
console=$work/$group.console
if [ ! -e "$console" ]; then
  echo "no console of the $group machine: nfs.machines did not run"
  exit 1
fi
grep '^nfs: ' "$console"
status=$(cat "$work/$group.status")
if [ "$status" != 0 ] || ! grep -q -x 'nfs: failures: 0' "$console"; then
  echo "The $group machine ended with status $status. Its console:"
  cat "$console"
  exit 1
fi
