#!/usr/bin/env bash
# Unpacks the .tar.gz the way its README and the project's README say, into a prefix whose folders
# exist already with their own owner and mode (as /usr/local's do), and checks that the folders keep
# both, that nothing lands at the prefix's top, that every entry is owned by 0:0 with no names, and
# that the program and its documents are where they belong.
# Usage: archive_install_test.sh ARCHIVE.tar.gz
set -uo pipefail
archive=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

owners=$(tar --numeric-owner -tvzf "$archive" | awk '{ print $2 }' | sort -u)
[ "$owners" = 0/0 ] || fail "entries owned by $(tr '\n' ' ' <<<"$owners"), not 0/0"
names=$(tar -tvzf "$archive" | awk '{ print $2 }' | sort -u)
[ "$names" = 0/0 ] || fail "entries carry owner names: $(tr '\n' ' ' <<<"$names")"

prefix=$work/prefix
mkdir -p "$prefix/bin" "$prefix/share/man"
chmod 0750 "$prefix" "$prefix/bin" "$prefix/share" "$prefix/share/man"
# Owned by someone else where the test can say so (as root), as /usr/local is not the builder's.
[ "$(id -u)" -eq 0 ] && chown -R 4321:4321 "$prefix"
before=$(cd "$prefix" && stat -c '%n %u:%g %a' . bin share share/man)

tar -xzf "$archive" -C "$prefix" --strip-components=1 --no-same-owner --no-overwrite-dir ||
  fail "tar could not unpack it"

after=$(cd "$prefix" && stat -c '%n %u:%g %a' . bin share share/man)
[ "$after" = "$before" ] || fail "folders that existed changed: $(diff <(echo "$before") <(echo "$after") | tr '\n' ' ')"
top=$(cd "$prefix" && ls -A | sort | tr '\n' ' ')
[ "$top" = "bin share " ] || fail "the prefix's top holds: $top"
[ -x "$prefix/bin/manager-mode-switch" ] || fail "no program in bin/"
for document in LICENSE README; do
  [ -f "$prefix/share/doc/manager-mode-switch/$document" ] || fail "no $document in share/doc/manager-mode-switch/"
done
((failures == 0)) && echo "unpacked as README says: folders that existed keep their owner and mode; entries 0:0; documents in share/doc/manager-mode-switch/"
exit $((failures > 0))
