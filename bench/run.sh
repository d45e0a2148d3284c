#!/usr/bin/env bash
# Measures the program against what a player would otherwise rely on, side by side in one run, and
# prints a table of the ratios:
#   - a switch off that takes the first backup of a 1 GiB league, against the cheapest durable copy
#     of the same file (cp, then sync of the copy alone), in interleaved pairs; plain cp beside it;
#   - peak memory of that switch on a 1 MiB and on a 1 GiB league;
#   - start to window shown, against a minimal Qt window with one label and one button;
#   - the Windows program's start to window shown under Wine, against a bare Win32 window with one
#     label and one button built by the same toolchain, and the program's size;
# then the league layer's Google Benchmark. Usage: bash bench/run.sh [REPETITIONS] [windows|cow]
# ("windows": only the Windows program's figures; "cow": only, as root, a switch off that takes the
# first backup of a 200 MiB league on btrfs against the same on ext4, loop-mounted images side by
# side, in interleaved pairs).
set -euo pipefail
source "$(dirname "$0")/../scripts/common.sh"
REQUIRED_PACKAGES+=(libbenchmark-dev time)
install_missing_packages
BUILD_DIR=$PROJECT_DIR/build-bench
cmake -S "$PROJECT_DIR" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DMMS_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$BUILD_DIR" -j2 >/dev/null

repetitions=${1:-7}
only=${2:-}
driver=$BUILD_DIR/tests/switch_driver
work=$(mktemp -d "$BUILD_DIR/bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

now() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ms() { awk -v ns="$1" 'BEGIN { printf "%.0f", ns / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# A league of `size` random bytes in folder `$1`.
make_league() {
  mkdir -p "$1"
  head -c "$2" /dev/urandom >"$1/League.dat"
}
# Puts a league back the way it was before a switch off: mode bytes non-zero, no side file or backup.
reset_league() {
  rm -f "$1/MM_Temp.dat" "$1/backup of League.dat"
  printf '\x4d\x4d\x01\x02\x03' | dd of="$1/League.dat" bs=1 seek=1060 conv=notrunc status=none
}

# The Windows program: start to window shown under Wine, in interleaved runs against two bare
# windows (one plain, one with the program's manifest), and its size.
windows_figures() {
  local build=$PROJECT_DIR/build-bench-windows
  build_windows_program "$build" Release >/dev/null
  cmake -S "$PROJECT_DIR" -B "$build" -DMMS_BUILD_BENCHMARKS=ON >/dev/null
  cmake --build "$build" -j2 >/dev/null
  bash "$PROJECT_DIR/tests/make_wine_prefix.sh" "$build/wine-96" 96
  local runs=$((repetitions * 3))
  export WINEPREFIX=$build/wine-96 WINEDEBUG=-all
  # A display of its own (the one the Qt figures use, if any, is given back after).
  local outer_xvfb=${xvfb:-} outer_display=${DISPLAY:-}
  source "$PROJECT_DIR/scripts/xvfb.sh"
  start_xvfb 1024x768x24
  bash -c '
    wineserver --persistent=60 # one server for every run, as on a desktop where Wine is running
    for exe in "$0" "$1" "$2"; do wine "$exe" >/dev/null 2>&1; done # warm-up
    for _ in $(seq "$3"); do
      start=$(date +%s%N); (cd "$4" && wine "$0"); echo "ours $(($(date +%s%N) - start))"
      start=$(date +%s%N); wine "$1"; echo "bare $(($(date +%s%N) - start))"
      start=$(date +%s%N); wine "$2"; echo "styled $(($(date +%s%N) - start))"
    done
    wineserver -k' "$build/bench/window_start_win.exe" "$build/bench/minimal_window_win.exe" \
    "$build/bench/minimal_window_styled_win.exe" "$runs" "$work/small" >"$work/windows-times"
  kill "$xvfb"
  xvfb=$outer_xvfb DISPLAY=$outer_display
  echo
  echo "Windows program under Wine ($(wine --version)), $runs interleaved runs, $(date -u +%Y-%m-%d):"
  local yardstick label
  for yardstick in bare styled; do
    label="start to window shown, vs bare Win32 window"
    [ "$yardstick" = styled ] && label="$label with the same manifest"
    awk -v y="$yardstick" -v label="$label" '
      $1 == "ours" { ours[++n] = $2 } $1 == y { them[++m] = $2 }
      function median(v, k,   i, j, t) {
        for (i = 2; i <= k; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
        return (k % 2) ? v[(k + 1) / 2] : (v[k / 2] + v[k / 2 + 1]) / 2
      }
      END {
        for (i = 1; i <= n; i++) r[i] = ours[i] / them[i]
        lo = hi = r[1]; for (i = 1; i <= n; i++) { if (r[i] < lo) lo = r[i]; if (r[i] > hi) hi = r[i] }
        printf "%-62s %6.0f ms %6.0f ms %6.2f  1.10\n", label " (median)", median(ours, n) / 1e6, median(them, m) / 1e6, median(r, n)
        printf "  ratio of each pair: min %.2f, max %.2f\n", lo, hi
      }' "$work/windows-times"
  done
  local stripped
  stripped=$(mktemp)
  i686-w64-mingw32-strip -o "$stripped" "$build/app/manager-mode-switch.exe"
  echo "  manager-mode-switch.exe: $(stat -c %s "$build/app/manager-mode-switch.exe") bytes," \
    "$(stat -c %s "$stripped") stripped (bar: 1,048,576)"
  rm -f "$stripped"
}

# A switch off with the first backup of a 200 MiB league on btrfs, whose copy shares the league's
# blocks, against the same on ext4, which writes them again.
cow_figures() {
  [ "$(id -u)" -eq 0 ] || { echo "cow: loop mounts take root" >&2; exit 77; }
  local kind
  for kind in ext4 btrfs; do
    truncate -s 1G "$work/$kind.img"
    "mkfs.$kind" -q "$work/$kind.img" >/dev/null
    mkdir "$work/$kind"
    mount -o loop "$work/$kind.img" "$work/$kind"
    make_league "$work/$kind/league" $((200 << 20))
  done
  trap 'umount "$work/ext4" "$work/btrfs"; rm -rf "$work"' EXIT
  : >"$work/cow-times"
  for round in $(seq "$repetitions"); do
    local order="ext4 btrfs" ext4_ns btrfs_ns
    ((round % 2)) || order="btrfs ext4"
    for kind in $order; do
      reset_league "$work/$kind/league"
      sync
      start=$(now)
      (cd "$work/$kind/league" && "$driver" >/dev/null)
      printf -v "${kind}_ns" %s $(($(now) - start))
    done
    echo "$ext4_ns $btrfs_ns" >>"$work/cow-times"
  done
  echo "First backup of a 200 MiB league (switch off), $repetitions interleaved pairs, $(date -u +%Y-%m-%d):"
  awk '{ e[NR] = $1; b[NR] = $2; r[NR] = $2 / $1 }
    function median(v, k,   i, j, t) {
      for (i = 2; i <= k; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
      return (k % 2) ? v[(k + 1) / 2] : (v[k / 2] + v[k / 2 + 1]) / 2
    }
    END {
      printf "  ext4 %.0f ms, btrfs %.0f ms (medians); btrfs/ext4 of each pair: median %.3f", median(e, NR) / 1e6, median(b, NR) / 1e6, median(r, NR)
      printf ", min %.3f, max %.3f\n", r[1], r[NR]
    }' "$work/cow-times"
}

if [ "$only" = cow ]; then
  cow_figures
  exit 0
fi

if [ "$only" = windows ]; then
  REQUIRED_PACKAGES+=("${WINDOWS_PACKAGES[@]}")
  install_missing_packages
  make_league "$work/small" $((1 << 20))
  windows_figures
  exit 0
fi

echo "Making a 1 GiB league..." >&2
make_league "$work/big" $((1 << 30))
reset_league "$work/big"

# In interleaved pairs, the order swapped every other pair so that neither side always follows the
# other's writes: the program's switch against the cheapest durable copy, cp and then a flush of the
# copy alone (sync FILE: fsync of that file). Plain cp, which leaves the data in the page cache, is
# timed in each round for reference.
timed() {
  sync
  local start
  start=$(now)
  "$@"
  echo $(($(now) - start))
}
switch_off() { (cd "$work/big" && "$driver" >/dev/null); }
durable_copy() { cp "$work/big/League.dat" "$work/big/copy.dat" && sync "$work/big/copy.dat"; }
plain_copy() { cp "$work/big/League.dat" "$work/big/copy.dat"; }
: >"$work/backup-times"
for round in $(seq "$repetitions"); do
  reset_league "$work/big"
  if ((round % 2)); then
    ours=$(timed switch_off)
    durable=$(timed durable_copy)
  else
    durable=$(timed durable_copy)
    ours=$(timed switch_off)
  fi
  rm "$work/big/copy.dat"
  plain=$(timed plain_copy)
  rm "$work/big/copy.dat"
  echo "$ours $durable $plain" >>"$work/backup-times"
done
switch_ns=$(cut -d' ' -f1 "$work/backup-times" | median)
cp_sync_ns=$(cut -d' ' -f2 "$work/backup-times" | median)
cp_ns=$(cut -d' ' -f3 "$work/backup-times" | median)
read -r pair_median pair_min pair_max < <(awk '{ print $1 / $2 }' "$work/backup-times" | sort -n |
  awk '{ v[NR] = $1 } END { printf "%.2f %.2f %.2f\n", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2, v[1], v[NR] }')

# Peak resident memory of the whole switch, the first backup included.
peak_kib() {
  reset_league "$1"
  (cd "$1" && /usr/bin/time -f %M "$driver" 2>&1 >/dev/null | tail -n 1)
}
make_league "$work/small" $((1 << 20))
small_kib=$(peak_kib "$work/small")
big_kib=$(peak_kib "$work/big")

# Start to window shown, on a virtual X display.
source "$PROJECT_DIR/scripts/xvfb.sh"
start_xvfb 1024x768x24
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work
program_starts=() minimal_starts=()
for _ in $(seq $((repetitions * 3))); do
  start=$(now)
  (cd "$work/small" && "$BUILD_DIR/bench/window_start" 2>/dev/null)
  program_starts+=($(($(now) - start)))
  start=$(now)
  "$BUILD_DIR/bench/minimal_window" 2>/dev/null
  minimal_starts+=($(($(now) - start)))
done
program_ns=$(printf '%s\n' "${program_starts[@]}" | median)
minimal_ns=$(printf '%s\n' "${minimal_starts[@]}" | median)

echo
echo "Medians of $repetitions runs ($((repetitions * 3)) for the window), $(date -u +%Y-%m-%d), $(nproc) cores:"
printf '%-58s %12s %12s %8s %7s\n' "measure" "program" "yardstick" "ratio" "bar"
printf '%-58s %9s ms %9s ms %8s %7s\n' "switch off with first backup, 1 GiB, vs cp + sync FILE" \
  "$(ms "$switch_ns")" "$(ms "$cp_sync_ns")" "$pair_median" "1.10"
echo "  ratio of each of the $repetitions interleaved pairs: median $pair_median, min $pair_min, max $pair_max"
printf '%-58s %9s ms %9s ms %8s %7s\n' "  the same, vs plain cp (not durable; for reference)" \
  "$(ms "$switch_ns")" "$(ms "$cp_ns")" "$(ratio "$switch_ns" "$cp_ns")" "-"
printf '%-58s %8s KiB %8s KiB %+8d %7s\n' "peak memory, 1 GiB league vs 1 MiB league (KiB apart)" \
  "$big_kib" "$small_kib" "$((big_kib - small_kib))" "1024"
printf '%-58s %9s ms %9s ms %8s %7s\n' "start to window shown, vs minimal Qt window (Xvfb)" \
  "$(ms "$program_ns")" "$(ms "$minimal_ns")" "$(ratio "$program_ns" "$minimal_ns")" "1.20"
echo
(cd "$work" && "$BUILD_DIR/bench/switch_benchmark" --benchmark_min_time=0.2 2>/dev/null)
REQUIRED_PACKAGES+=("${WINDOWS_PACKAGES[@]}")
install_missing_packages
windows_figures
