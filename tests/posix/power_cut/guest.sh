# The machine's part of a power-cut case: the disk is the home folder, and
# the power is cut at once, while the file system is mounted and nothing
# else has flushed it.
#
#   guest.sh launch|synced|unsynced
mkdir -p /mnt/home
mount -t ext4 /dev/vda /mnt/home || exit 10
case $1 in
launch)
  # The command cuts the power as soon as it starts.
  HOME=/mnt/home runlatch 00-00-0000 'echo b > /proc/sysrq-trigger'
  ;;
synced)
  echo kept >/mnt/home/CONTROL.TXT
  sync
  echo b >/proc/sysrq-trigger
  ;;
unsynced)
  echo kept >/mnt/home/CONTROL.TXT
  echo b >/proc/sysrq-trigger
  ;;
esac
echo "power cut: the machine still runs"
exit 11
