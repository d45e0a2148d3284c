#!/usr/bin/env bash
# Switches a league off and on, through the program's own switch, on each file system a league may
# lie on: FUSE ones (exFAT, FAT32, NTFS, bindfs, and sshfs to an SSH server this test starts on
# 127.0.0.1 and stops), as root loop-mounted ext4, btrfs and XFS images, and GNOME's network places
# as GVfs hands them to programs (its FUSE paths, over SFTP to that SSH server, over SMB to a Samba
# server and over FTP to an FTP server the test starts on 127.0.0.1, in a D-Bus session of its
# own; over FTP the switch must be refused, saying why). On each: a switch off
# then on, byte for byte (league, side file, backup, no temporaries); the same with the league named
# "league.dat"; on btrfs and XFS, that the backup shares the league's blocks; and the same folder
# mounted read-only, where the switch must be refused with the reason and touch nothing. A file
# system that cannot be mounted here is skipped, and the table says why.
# Usage: file_systems_test.sh SWITCH_DRIVER [TABLE]; the table also goes to the file TABLE.
set -u
# mkfs.*, mkntfs and losetup live in /usr/sbin, which a plain user's PATH may lack.
PATH=$PATH:/usr/sbin:/sbin
driver=$1
table=${2:-/dev/null}
: >"$table"
work=$(mktemp -d)
mounts=() loops=()
sshd_pid=
cleanup() {
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount "${mounts[i]}" 2>/dev/null || fusermount3 -u "${mounts[i]}" 2>/dev/null; done
  for loop in "${loops[@]}"; do losetup -d "$loop" 2>/dev/null; done
  [ -z "$sshd_pid" ] || kill "$sshd_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
root=false
[ "$(id -u)" -eq 0 ] && root=true
failures=0

say() { printf '%-8s %-12s %s\n' "$1" "$2" "$3" | tee -a "$table"; }

# Runs the check "$3" "$4"... as row "$2" of file system "$1": what it prints is the row's result,
# FAILED when it fails.
row() {
  local kind=$1 what=$2 result
  shift 2
  if result=$("$@"); then
    say "$kind" "$what" "$result"
  else
    say "$kind" "$what" "FAILED: $result"
    failures=$((failures + 1))
  fi
}

# Mounts the image or folder $2 of kind $1 at $3, read-only when $4 is "ro".
mount_it() {
  local kind=$1 source=$2 dir=$3 mode=$4 ro_opt=()
  [ "$mode" = ro ] && ro_opt=(-o ro)
  case $kind in
  ext4 | btrfs | xfs) mount -o loop,"$mode" "$source" "$dir" ;;
  exfat)
    # Run by root, exfat-fuse asks FUSE for a block device (a loop device over the image); run by
    # another user, it mounts the image itself.
    local device=$source
    if $root; then
      device=$(losetup -f --show "$source") || return 1
      loops+=("$device")
    fi
    mount.exfat-fuse "${ro_opt[@]}" "$device" "$dir" >/dev/null 2>&1 ;;
  fat32) if [ "$mode" = ro ]; then fusefat -o ro "$source" "$dir"; else fusefat -o rw+ "$source" "$dir"; fi >/dev/null 2>&1 ;;
  ntfs) ntfs-3g "${ro_opt[@]}" "$source" "$dir" ;;
  bindfs)
    # allow_other needs root or user_allow_other; the test's own user is the only one that looks.
    local own=()
    $root || own=(--no-allow-other)
    if [ "$mode" = ro ]; then bindfs "${own[@]}" -r "$source" "$dir"; else bindfs "${own[@]}" "$source" "$dir"; fi ;;
  sshfs)
    sshfs -p "$sshd_port" -o "IdentityFile=$work/sshd/client_key,BatchMode=yes" \
      -o StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,LogLevel=ERROR "${ro_opt[@]}" \
      "$(id -un)@127.0.0.1:$source" "$dir" ;;
  esac && mounts+=("$dir")
}

# An SSH server for this user alone, on a free port of 127.0.0.1, with keys made here.
start_sshd() {
  local d=$work/sshd
  command -v sshfs >/dev/null && [ -x /usr/sbin/sshd ] || return 1
  mkdir -m 700 "$d" && ssh-keygen -q -t ed25519 -N '' -f "$d/host_key" &&
    ssh-keygen -q -t ed25519 -N '' -f "$d/client_key" && cp "$d/client_key.pub" "$d/authorized_keys" ||
    return 1
  sshd_port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  cat >"$d/sshd_config" <<CONFIG
Port $sshd_port
ListenAddress 127.0.0.1
HostKey $d/host_key
AuthorizedKeysFile $d/authorized_keys
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
PidFile none
Subsystem sftp internal-sftp
CONFIG
  # Root's sshd wants its privilege-separation folder.
  if $root; then mkdir -p /run/sshd; fi
  # Its sessions outlive it until their clients go; none may hold the test's output open.
  /usr/sbin/sshd -D -f "$d/sshd_config" -E "$d/log" </dev/null >/dev/null 2>&1 &
  sshd_pid=$!
  for _ in $(seq 50); do
    ssh -p "$sshd_port" -i "$d/client_key" -o BatchMode=yes -o StrictHostKeyChecking=no \
      -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR "$(id -un)@127.0.0.1" true 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

make_source() {
  local kind=$1 source=$2
  case $kind in
  bindfs | sshfs) mkdir "$source" ;;
  *) truncate -s 300M "$source" || return 1
    case $kind in
    ext4) mkfs.ext4 -q "$source" ;;
    btrfs) mkfs.btrfs -q "$source" ;;
    xfs) mkfs.xfs -q "$source" ;;
    exfat) mkfs.exfat "$source" ;;
    fat32) mkfs.vfat -F 32 "$source" ;;
    ntfs) mkntfs -F -Q "$source" ;;
    esac >/dev/null 2>&1 ;;
  esac
}

unmount_last() {
  local dir=${mounts[-1]}
  umount "$dir" 2>/dev/null || fusermount3 -u "$dir"
  unset 'mounts[-1]'
}

# What must hold after a switch off then on in $1: the league as it was, the backup a copy of it.
check_round_trip() {
  local dir=$1 original=$2 out
  out=$(cd "$dir" && "$driver" 2>&1) || { echo "switch off: $out"; return 1; }
  [ "$out" = TurnedOff ] || { echo "switch off said: $out"; return 1; }
  cmp -s <(head -c 1060 "$original") <(head -c 1060 "$dir/League.dat") &&
    cmp -s <(tail -c +1066 "$original") <(tail -c +1066 "$dir/League.dat") &&
    [ "$(od -An -tx1 -j1060 -N5 "$dir/League.dat" | tr -d ' ')" = 0000000000 ] ||
    { echo "the league is not cleared as it should be"; return 1; }
  cmp -s <(tail -c +1061 "$original" | head -c 5) "$dir/MM_Temp.dat" ||
    { echo "MM_Temp.dat does not hold the five bytes"; return 1; }
  out=$(cd "$dir" && "$driver" 2>&1) || { echo "switch on: $out"; return 1; }
  [ "$out" = TurnedOn ] || { echo "switch on said: $out"; return 1; }
  cmp -s "$original" "$dir/League.dat" || { echo "the league is not as it was"; return 1; }
  cmp -s "$original" "$dir/backup of League.dat" || { echo "the backup is not a whole copy"; return 1; }
  [ "$(ls "$dir" | sort | tr '\n' '|')" = "League.dat|backup of League.dat|" ] ||
    { echo "left in the folder: $(ls "$dir" | tr '\n' ' ')"; return 1; }
  echo "byte for byte"
}

# check_round_trip through a network place's path $1, then the files as the server holds them, in $3.
check_round_trip_on_server() {
  local result
  result=$(check_round_trip "$1" "$2") || { echo "$result"; return 1; }
  cmp -s "$2" "$3/League.dat" && cmp -s "$2" "$3/backup of League.dat" ||
    { echo "$result through the mount, but not on the server's side"; return 1; }
  echo "$result, on the server's side too"
}

# The same with the league named "league.dat": found, switched and left under its own name, or,
# with $3 "either", under whichever of its own name and the program's the file system leaves it.
check_other_case() {
  local dir=$1 original=$2 name=league.dat out expected
  for expected in TurnedOff TurnedOn; do
    out=$(cd "$dir" && "$driver" 2>&1) || { echo "$expected: $out"; return 1; }
    [ "$out" = "$expected" ] || { echo "said $out instead of $expected"; return 1; }
  done
  # As the folder lists it: a lookup would find either spelling where case is ignored.
  [ "${3:-}" = either ] && [ "$(ls "$dir" | grep -x League.dat)" = League.dat ] && name=League.dat
  cmp -s "$original" "$dir/$name" || { echo "$name is not as it was"; return 1; }
  cmp -s "$original" "$dir/backup of League.dat" || { echo "the backup is not a whole copy"; return 1; }
  [ "$(ls "$dir" | sort | tr '\n' '|')" = "$(printf '%s\n' "backup of League.dat" "$name" | sort | tr '\n' '|')" ] ||
    { echo "left in the folder: $(ls "$dir" | tr '\n' ' ')"; return 1; }
  if [ "$name" = league.dat ]; then
    echo "found and switched under its own name"
  else
    echo "switched byte for byte; the file system ignores case, and the league moved into place is now $name"
  fi
}

# On a copy-on-write file system, the backup's blocks are the league's, shared, not written again.
check_shared_blocks() {
  local extents
  extents=$(filefrag -v "$1/backup of League.dat" 2>&1) || { echo "filefrag: $extents"; return 1; }
  grep -q shared <<<"$extents" || { echo "no shared extent: $(tr '\n' ' ' <<<"$extents")"; return 1; }
  echo "the backup shares the league's blocks (filefrag -v: $(grep -c shared <<<"$extents") shared extent(s))"
}

# What must hold where the switch cannot work on the league in $1, on a network place whose server
# keeps it in $3: refused before its first step with the program's reason (error 20012), the league
# as it was on the server's side, and nothing beside it.
check_refused_on_server() {
  local dir=$1 original=$2 source=$3 out status
  out=$(cd "$dir" && "$driver" 2>&1)
  status=$?
  [ $status -eq 1 ] || { echo "status $status: $out"; return 1; }
  case $out in
  '20012: "League.dat" cannot be switched in this folder'*) ;;
  *) echo "not refused as a folder it cannot switch: $out"; return 1 ;;
  esac
  cmp -s "$original" "$source/League.dat" || { echo "the league changed on the server"; return 1; }
  [ "$(ls -A "$source")" = League.dat ] ||
    { echo "left on the server: $(ls -A "$source" | tr '\n' ' ')"; return 1; }
  local reason=${out#*(}
  echo "refused before its first step (${reason%%)*}), nothing changed on the server"
}

# What must hold on a read-only mount of $1: refused with the reason, nothing changed.
check_read_only() {
  local dir=$1 out status before
  before=$(cd "$dir" && ls -l --time-style=+%s && md5sum League.dat)
  out=$(cd "$dir" && "$driver" 2>&1)
  status=$?
  [ $status -eq 1 ] || { echo "read-only: status $status: $out"; return 1; }
  case $out in
  *leftover*) echo "read-only: blamed a file that does not exist: $out"; return 1 ;;
  *"Read-only file system"* | *"Permission denied"*) ;;
  *) echo "read-only: no reason given: $out"; return 1 ;;
  esac
  [ "$(cd "$dir" && ls -l --time-style=+%s && md5sum League.dat)" = "$before" ] ||
    { echo "read-only: the folder changed"; return 1; }
  echo "refused: ${out#*: }"
}

for kind in exfat fat32 ntfs bindfs sshfs ext4 btrfs xfs; do
  case $kind in
  ext4 | btrfs | xfs) $root || { say "$kind" skipped "loop devices take root"; continue; } ;;
  exfat)
    $root || grep -q '^user_allow_other' /etc/fuse.conf 2>/dev/null || {
      say "$kind" skipped "exfat-fuse mounts with allow_other, which a user other than root may ask for only with user_allow_other in /etc/fuse.conf"
      continue
    } ;;
  sshfs)
    start_sshd ||
      { say "$kind" skipped "no SSH server or sshfs here $(tail -n 1 "$work/sshd/log" 2>/dev/null)"; continue; } ;;
  esac
  source=$work/$kind.img dir=$work/$kind
  [ "$kind" = bindfs ] && source=$work/bindfs-source
  mkdir "$dir"
  if ! make_source "$kind" "$source"; then say "$kind" skipped "cannot make one here"; continue; fi
  if ! mount_it "$kind" "$source" "$dir" rw 2>/dev/null; then
    say "$kind" skipped "cannot mount here (FUSE or loop devices unavailable)"
    continue
  fi
  original=$work/$kind.original
  head -c 20000 /dev/urandom >"$original"
  printf '\x4d\x01\x00\xff\x7e' | dd of="$original" bs=1 seek=1060 conv=notrunc status=none
  # A folder of its own: a file system may keep its own entries at its root (lost+found).
  mkdir "$dir/league" && cp "$original" "$dir/league/League.dat"
  row "$kind" "off and on" check_round_trip "$dir/league" "$original"
  case $kind in
  btrfs | xfs) row "$kind" "copy" check_shared_blocks "$dir/league" ;;
  esac
  rm -f "$dir/league/backup of League.dat"
  mkdir "$dir/case" && cp "$original" "$dir/case/league.dat"
  row "$kind" "league.dat" check_other_case "$dir/case" "$original"
  unmount_last
  if mount_it "$kind" "$source" "$dir" ro 2>/dev/null; then
    row "$kind" "read-only" check_read_only "$dir/league"
    unmount_last
  else
    say "$kind" "read-only" "skipped: cannot mount read-only here"
  fi
done

# GNOME's GVfs: a network place mounted with gio, which programs get as a FUSE path under
# $XDG_RUNTIME_DIR/gvfs. Its paths open no existing file for writing, so the switch writes the
# league anew beside itself and moves it into place. In a D-Bus session of this test's own, with
# gvfsd reaching the SSH server above through an ssh that uses this test's key.
# Sets gvfs_reason and fails when it cannot.
start_gvfs() {
  [ -x /usr/libexec/gvfsd ] && [ -x /usr/libexec/gvfsd-fuse ] && command -v gio dbus-daemon >/dev/null ||
    { gvfs_reason="no GVfs here (gvfs-fuse, gvfs-backends)"; return 1; }
  [ -n "$sshd_pid" ] || { gvfs_reason="no SSH server to mount"; return 1; }
  mkdir -m 700 "$work/runtime" "$work/bin"
  cat >"$work/bin/ssh" <<WRAPPER
#!/bin/sh
exec /usr/bin/ssh -i "$work/sshd/client_key" -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR "\$@"
WRAPPER
  chmod +x "$work/bin/ssh"
  export XDG_RUNTIME_DIR=$work/runtime PATH=$work/bin:$PATH
  local started
  started=$(dbus-daemon --session --fork --print-address=1 --print-pid=1 </dev/null 2>/dev/null) ||
    { gvfs_reason="no D-Bus session daemon"; return 1; }
  export DBUS_SESSION_BUS_ADDRESS=${started%%$'\n'*}
  dbus_pid=${started##*$'\n'}
  /usr/libexec/gvfsd --replace </dev/null >"$work/gvfsd.log" 2>&1 &
  gvfsd_pid=$!
  return 0
}
dbus_pid= gvfsd_pid= ftpd_pid= ftpd_port=
gvfs_cleanup() {
  local uri
  for uri in "${gvfs_mounts[@]}"; do gio mount -u "$uri" >/dev/null 2>&1; done
  [ -n "$gvfsd_pid" ] && kill "$gvfsd_pid" 2>/dev/null
  fusermount3 -u "$work/runtime/gvfs" 2>/dev/null
  [ -n "$dbus_pid" ] && kill "$dbus_pid" 2>/dev/null
  [ -n "$smbd_pid" ] && kill "$smbd_pid" 2>/dev/null
  [ -n "$ftpd_pid" ] && kill "$ftpd_pid" 2>/dev/null
  cleanup
}
trap gvfs_cleanup EXIT
# A Samba server for guests on a free port of 127.0.0.1, sharing the folder $1 (root only: guests
# are served as nobody). Sets smbd_reason and fails when it cannot.
smbd_pid= smbd_port=
start_smbd() {
  local d=$work/smbd
  $root || { smbd_reason="Samba serves guests only when started as root"; return 1; }
  command -v smbd >/dev/null || { smbd_reason="no Samba here (samba)"; return 1; }
  # Guests are served as nobody, who must reach the shared folder through this test's own.
  mkdir -p "$d"/{private,lock,state,cache,pid,ncalrpc} "$1" && chmod 711 "$work" && chmod 777 "$1"
  smbd_port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  cat >"$d/smb.conf" <<CONFIG
[global]
  smb ports = $smbd_port
  interfaces = 127.0.0.1
  bind interfaces only = yes
  private dir = $d/private
  lock directory = $d/lock
  state directory = $d/state
  cache directory = $d/cache
  pid directory = $d/pid
  ncalrpc dir = $d/ncalrpc
  log file = $d/log
  server role = standalone server
  map to guest = Bad User
  guest account = nobody
  load printers = no
  disable spoolss = yes
  disable netbios = yes
[league]
  path = $1
  read only = no
  guest ok = yes
CONFIG
  # In a process group of its own: smbd ending signals its whole group.
  smbd --foreground --configfile="$d/smb.conf" </dev/null >/dev/null 2>&1 &
  smbd_pid=$!
  for _ in $(seq 50); do
    /usr/bin/python3 -c "import socket; socket.create_connection(('127.0.0.1', $smbd_port), 1)" 2>/dev/null && return 0
    sleep 0.1
  done
  smbd_reason="smbd did not start: $(tail -n 1 "$d/log" 2>/dev/null)"
  return 1
}

# Mounts the network place $2 with gio ($4: its options) and switches a league there off and on,
# and one named league.dat, as row $1; the server keeps the files in $3 and the mount shows them
# under GVfs's path $5.
gvfs_rows() {
  local kind=$1 uri=$2 source=$3 options=$4 dir=$5 mounted original
  # gvfsd takes a moment to come up on the bus.
  for _ in $(seq 40); do
    mounted=$(timeout 60 gio mount $options "$uri" 2>&1) && break
    sleep 0.25
  done
  if ! [ -d "$dir" ]; then
    say "$kind" skipped "gio could not mount it here: $(tr '\n' ' ' <<<"$mounted")"
    return
  fi
  gvfs_mounts+=("$uri")
  original=$work/$kind.original
  head -c 20000 /dev/urandom >"$original"
  printf '\x4d\x01\x00\xff\x7e' | dd of="$original" bs=1 seek=1060 conv=notrunc status=none
  mkdir "$source/league" "$source/case" && chmod 777 "$source/league" "$source/case"
  cp "$original" "$source/league/League.dat" && cp "$original" "$source/case/league.dat"
  chmod 666 "$source/league/League.dat" "$source/case/league.dat"
  row "$kind" "off and on" check_round_trip_on_server "$dir/league" "$original" "$source/league"
  # A Samba share ignores case: "League.dat" is "league.dat" there, and the league written anew,
  # moved into place under the program's name, takes that spelling (Samba 4.17) or keeps its own
  # (Samba 4.22), as the server decides.
  if [ "$kind" = gvfs-smb ]; then
    row "$kind" "league.dat" check_other_case "$dir/case" "$original" either
  else
    row "$kind" "league.dat" check_other_case "$dir/case" "$original"
  fi
}

# An FTP server for anyone, writable, on a free port of 127.0.0.1, serving the folder $1
# (python3-pyftpdlib). Sets ftpd_reason and fails when it cannot.
start_ftpd() {
  /usr/bin/python3 -c 'import pyftpdlib' 2>/dev/null ||
    { ftpd_reason="no FTP server here (python3-pyftpdlib)"; return 1; }
  ftpd_port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  /usr/bin/python3 -m pyftpdlib -i 127.0.0.1 -p "$ftpd_port" -w -d "$1" </dev/null >"$work/ftpd.log" 2>&1 &
  ftpd_pid=$!
  for _ in $(seq 50); do
    /usr/bin/python3 -c "import socket; socket.create_connection(('127.0.0.1', $ftpd_port), 1)" 2>/dev/null && return 0
    sleep 0.1
  done
  ftpd_reason="the FTP server did not start: $(tail -n 1 "$work/ftpd.log")"
  return 1
}

# Over FTP GVfs reads files only as streams, so no copy of the league can be made there: the
# switch must refuse before its first step, saying so.
gvfs_ftp_row() {
  local uri=$1 source=$2 dir=$3 mounted original
  for _ in $(seq 40); do
    mounted=$(timeout 60 gio mount -a "$uri" 2>&1) && break
    sleep 0.25
  done
  if ! [ -d "$dir" ]; then
    say gvfs-ftp skipped "gio could not mount it here: $(tr '\n' ' ' <<<"$mounted")"
    return
  fi
  gvfs_mounts+=("$uri")
  original=$work/gvfs-ftp.original
  head -c 20000 /dev/urandom >"$original"
  mkdir "$source/league" && cp "$original" "$source/league/League.dat"
  row gvfs-ftp "switch off" check_refused_on_server "$dir/league" "$original" "$source/league"
}

gvfs_mounts=() gvfs_reason= smbd_reason= ftpd_reason=
if start_gvfs; then
  source=$work/gvfs-sftp
  mkdir -p "$source"
  gvfs_rows gvfs-sftp "sftp://$(id -un)@127.0.0.1:$sshd_port$source" "$source" "" \
    "$work/runtime/gvfs/sftp:host=127.0.0.1,port=$sshd_port,user=$(id -un)$source"
  source=$work/gvfs-smb
  if start_smbd "$source"; then
    gvfs_rows gvfs-smb "smb://127.0.0.1:$smbd_port/league" "$source" -a \
      "$work/runtime/gvfs/smb-share:port=$smbd_port,server=127.0.0.1,share=league"
  else
    say gvfs-smb skipped "$smbd_reason"
  fi
  source=$work/gvfs-ftp
  mkdir -p "$source"
  if start_ftpd "$source"; then
    gvfs_ftp_row "ftp://127.0.0.1:$ftpd_port/" "$source" \
      "$work/runtime/gvfs/ftp:host=127.0.0.1,port=$ftpd_port"
  else
    say gvfs-ftp skipped "$ftpd_reason"
  fi
else
  say gvfs-sftp skipped "$gvfs_reason"
  say gvfs-smb skipped "$gvfs_reason"
  say gvfs-ftp skipped "$gvfs_reason"
fi
exit $((failures > 0))
