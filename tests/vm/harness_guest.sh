# The harness's own machine: "show ARG..." prints what the machine got and
# ends with status 7; "hang" never ends.
case $1 in
show)
  shift
  echo "harness: arguments $*"
  echo "harness: date $(date -u +%Y-%m-%dT%H:%M)"
  echo "harness: disk $(head -c 11 /dev/vda)"
  echo "harness: modules $(cut -d ' ' -f 1 /proc/modules | grep -c -x -e ext4 -e virtio_blk -e crc32c_generic)"
  exit 7
  ;;
hang)
  echo "harness: hanging"
  while :; do sleep 1; done
  ;;
esac
exit 1
