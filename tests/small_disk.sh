#!/usr/bin/env bash
# Mounts (mount DIR) or unmounts (unmount DIR) a 1 MiB tmpfs at DIR, for the tests of a full disk.
# Mounting takes root; without it, DIR stays an ordinary folder and those tests skip, saying why.
set -u
action=$1 dir=$2
case $action in
mount)
  mkdir -p "$dir"
  mountpoint -q "$dir" && exit 0
  if [ "$(id -u)" -ne 0 ] || ! mount -t tmpfs -o size=1m,mode=0777 mms-small-disk "$dir"; then
    echo "no small disk: mounting a tmpfs takes root; the full-disk tests will skip"
  fi
  ;;
unmount)
  ! mountpoint -q "$dir" || umount "$dir"
  ;;
esac
exit 0
