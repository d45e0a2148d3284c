#!/usr/bin/env bash
# Opens a League.dat from a file manager's side: with the package's MIME type and desktop entry
# registered, `gio open` on the league (what a file manager does on a double-click) must start the
# program in the league's folder, whose name has spaces, quotes and non-ASCII letters, and show the
# window of that folder's state. Also validates the desktop entry.
# Usage: desktop_entry_test.sh PROGRAM_DIR PACKAGING_DIR
set -euo pipefail
program_dir=$(cd "$1" && pwd) packaging=$(cd "$2" && pwd)
for tool in Xvfb xdotool gio desktop-file-validate update-mime-database update-desktop-database; do
  if ! command -v "$tool" >/dev/null; then
    echo "Skipped: $tool is missing (scripts/test.sh installs it)."
    exit 77
  fi
done

desktop-file-validate "$packaging/manager-mode-switch.desktop"

work=$(mktemp -d)
xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The MIME type and the entry registered as a package registers them, in a data folder of the test's.
data=$work/share
export XDG_DATA_HOME=$data XDG_DATA_DIRS=/usr/share XDG_CONFIG_HOME=$work/config
export XDG_RUNTIME_DIR=$work PATH="$program_dir:$PATH"
mkdir -p "$data/mime/packages" "$data/applications"
cp "$packaging/manager-mode-switch.xml" "$data/mime/packages/"
update-mime-database "$data/mime"
cp "$packaging/manager-mode-switch.desktop" "$data/applications/"
update-desktop-database "$data/applications"

source "$(dirname "$0")/../scripts/xvfb.sh"
start_xvfb 800x600x24 || exit 1
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# state: on (a league) or off (a league and its side file); the window's title for it.
for state in on off; do
  folder="$work/Ligue d'été \"$state\" – Saison 3"
  mkdir -p "$folder"
  head -c 2000 /dev/zero >"$folder/League.dat"
  [ "$state" = off ] && printf '\001\002\003\004\005' >"$folder/MM_Temp.dat"
  title="Turn Off Manager Mode?"
  [ "$state" = off ] && title="Turn On Manager Mode?"

  type=$(gio info -a standard::content-type "$folder/League.dat" | awk '/content-type:/ { print $2 }')
  [ "$type" = application/x-manager-mode-league ] || fail "League.dat has the type '$type'"

  gio open "$folder/League.dat"
  if ! window=$(timeout 20 xdotool search --sync --name "^${title//\?/\\?}\$" | head -n 1); then
    fail "no window titled '$title' for the league in $folder"
    continue
  fi
  pid=$(xdotool getwindowpid "$window")
  [ "$(readlink "/proc/$pid/cwd")" = "$folder" ] ||
    fail "the program runs in '$(readlink "/proc/$pid/cwd")', not in the league's folder"
  kill "$pid"
  echo "state $state: '$title' shown, started in the league's folder"
done
# Folder names that a shell, a split or a strip would get wrong, each beside the sibling folder that
# a mangled name would reach instead; and the league's name in other cases. The program must run in
# the very folder of the league that was opened (the same directory: test -ef).
names=("quote \" and 'apostrophe'" 'dollar $(touch pwned) and `touch pwned`' "-leading dash"
  $'tab\there' $'new\nline' $'trailing newline\n' $'two trailing newlines\n\n')
siblings=("quote " "dollar " "leading dash" "tab" "new" "trailing newline" "two trailing newlines")
for i in "${!names[@]}"; do
  for folder in "$work/names/${names[i]}" "$work/names/${siblings[i]}"; do
    mkdir -p "$folder"
    head -c 2000 /dev/zero >"$folder/League.dat"
  done
done
cases=("${names[@]}" "upper" "lower")
mkdir -p "$work/names/upper" "$work/names/lower"
head -c 2000 /dev/zero >"$work/names/upper/LEAGUE.DAT"
head -c 2000 /dev/zero >"$work/names/lower/league.dat"
cd "$work/names" # where a name run as a command would leave its mark
for name in "${cases[@]}"; do
  folder="$work/names/$name"
  league=$(cd "$folder" && ls)
  gio open "$folder/$league"
  if ! window=$(timeout 20 xdotool search --sync --name '^Turn Off Manager Mode\?$' | head -n 1); then
    fail "no window for the league in $(printf %q "$folder/$league")"
    continue
  fi
  pid=$(xdotool getwindowpid "$window")
  [ "/proc/$pid/cwd" -ef "$folder" ] ||
    fail "opened $(printf %q "$folder/$league"), the program runs in $(printf %q "$(readlink "/proc/$pid/cwd")")"
  kill "$pid"
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
done
[ -e "$work/names/pwned" ] && fail "a folder name was run as a command"
echo "folder names with quotes, \$( ), backticks, a leading dash, a tab and newlines, and LEAGUE.DAT and league.dat: each opened in its own folder"
exit $((failures > 0))
