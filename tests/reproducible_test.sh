#!/usr/bin/env bash
# Rebuilds the release artifacts of the last commit as someone else would, and checks that they are
# byte for byte those of scripts/package.sh in the project: in a clone under another folder name,
# later, as another user (a throwaway one, where the test runs as root), with another umask (0002),
# locale and time zone. On a difference, diffoscope shows where.
# Usage: reproducible_test.sh PROJECT_DIR (whose dist/ scripts/package.sh has just made)
set -uo pipefail
project=$(cd "$1" && pwd)
if [ -n "$(git -C "$project" status --porcelain --untracked-files=no)" ]; then
  echo "Skipped: the project has uncommitted changes, so a clone would not be the same source."
  exit 77
fi
[ -s "$project/dist/SHA256SUMS" ] || { echo "no $project/dist/SHA256SUMS: run scripts/package.sh first"; exit 1; }

work=$(mktemp -d)
user=
cleanup() {
  [ -z "$user" ] || userdel "$user" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
rebuilt="$work/another name for the league tool"
git clone -q "$project" "$rebuilt" || exit 1
as_builder=()
debian=$(. /etc/os-release && echo "${VERSION_ID:-}")
if [ "$debian" != 12 ]; then
  # Here package.sh builds inside a fresh Debian 12 root, as root there whoever starts it, and
  # making that root takes root: another user would change nothing the build sees.
  echo "Rebuilding as this same user (on Debian ${debian:-?} the release is built as root in a Debian 12 root), in \"$rebuilt\", with umask 0002, LANG=de_DE.UTF-8, TZ=Pacific/Kiritimati..."
elif [ "$(id -u)" -eq 0 ] && command -v useradd >/dev/null && command -v runuser >/dev/null; then
  user=mms-rebuild-$$
  useradd --no-create-home --home-dir "$work/home" --shell /bin/sh "$user" || exit 1
  mkdir "$work/home"
  chmod 755 "$work"
  chown -R "$user:" "$rebuilt" "$work/home"
  as_builder=(runuser -u "$user" -- env HOME="$work/home")
  echo "Rebuilding as the user $user (uid $(id -u "$user")), in \"$rebuilt\", with umask 0002, LANG=de_DE.UTF-8, TZ=Pacific/Kiritimati..."
else
  echo "Rebuilding as this same user (making another one takes root), in \"$rebuilt\", with umask 0002, LANG=de_DE.UTF-8, TZ=Pacific/Kiritimati..."
fi
if ! (cd "$rebuilt" && umask 0002 && "${as_builder[@]}" env LANG=de_DE.UTF-8 TZ=Pacific/Kiritimati \
  bash scripts/package.sh >"$work/package.log" 2>&1); then
  cat "$work/package.log"
  echo "FAIL: the rebuild failed"
  exit 1
fi

if cmp -s "$project/dist/SHA256SUMS" "$rebuilt/dist/SHA256SUMS"; then
  echo "Byte-identical: every artifact of the rebuild matches (dist/SHA256SUMS):"
  cat "$rebuilt/dist/SHA256SUMS"
  exit 0
fi
echo "FAIL: the artifacts differ:"
diff "$project/dist/SHA256SUMS" "$rebuilt/dist/SHA256SUMS"
while read -r _ artifact; do
  cmp -s "$project/dist/$artifact" "$rebuilt/dist/$artifact" && continue
  if command -v diffoscope >/dev/null; then
    diffoscope --text - "$project/dist/$artifact" "$rebuilt/dist/$artifact" | head -n 80
  else
    echo "(install diffoscope to see where $artifact differs)"
  fi
done <"$project/dist/SHA256SUMS"
exit 1
