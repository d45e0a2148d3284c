#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the native suites (then the tables of the
# fault and power-loss suites), the Windows program with its suites, cross-built for 32-bit Windows
# and run under Wine on a virtual display, and the release packages: made by scripts/package.sh
# (lintian and hardening-check must pass), the .deb installed into clean Debian 12 and 13 roots and
# used there, and every artifact rebuilt in another clone and compared byte for byte.
set -euo pipefail
source "$(dirname "$0")/common.sh"
REQUIRED_PACKAGES+=("${WINDOWS_PACKAGES[@]}" "${TEST_PACKAGES[@]}")
install_missing_packages
build_project
source "$PROJECT_DIR/scripts/xvfb.sh"

skipped=0
# Names each test CTest skipped in the run whose JUnit report is $1, with the reason it printed, and
# each case that skipped inside a GoogleTest program run as one test (its own reports, in $2).
print_skipped() {
  local report
  report=$(/usr/bin/python3 - "$1" "${2:-}" <<'PYTHON'
import glob, os, re, sys
import xml.etree.ElementTree as tree

count = 0
for case in tree.parse(sys.argv[1]).getroot().iter("testcase"):
    if case.get("status") not in ("notrun", "skipped") and case.find("skipped") is None:
        continue
    output = (case.findtext("system-out") or "").splitlines()
    reasons = [line.strip() for i, line in enumerate(output)
               if "kipped" in line or (i > 0 and output[i - 1].rstrip().endswith("Skipped"))]
    reasons = [r for r in reasons if r and not r.startswith("[  SKIPPED ]") and r != "Skipped"]
    print(f"Skipped: {case.get('name')}: {' / '.join(dict.fromkeys(reasons)) or 'no reason printed'}")
    count += 1
for report in sorted(glob.glob(os.path.join(sys.argv[2], "*.xml"))) if sys.argv[2] else []:
    program = os.path.basename(report)[:-4]
    for case in tree.parse(report).getroot().iter("testcase"):
        skip = case.find("skipped")
        if skip is None and case.get("result") != "skipped":
            continue
        reason = (skip.get("message") if skip is not None else "") or "no reason printed"
        reason = " ".join(line.strip() for line in reason.splitlines() if line.strip() and
                          not re.fullmatch(r"\S+:\d+", line.strip()) and line.strip() != "Skipped")
        print(f"Skipped: {program}: {case.get('classname')}.{case.get('name')}: {reason}")
        count += 1
print(f"COUNT {count}")
PYTHON
  )
  printf '%s\n' "$report" | grep -v '^COUNT ' || true
  skipped=$((skipped + $(printf '%s\n' "$report" | sed -n 's/^COUNT //p')))
}

table="$BUILD_DIR/tests/fault_table.txt"
power_table="$BUILD_DIR/tests/power_loss_table.txt"
rm -f "$table" "$power_table" "$BUILD_DIR/tests/file_systems_table.txt"
status=0
ctest --test-dir "$BUILD_DIR" --output-on-failure -j2 --output-junit "$BUILD_DIR/ctest.xml" ||
  status=$?
print_skipped "$BUILD_DIR/ctest.xml"

if [ -f "$table" ]; then
  echo
  echo "Faults injected with strace into every file step of a switch, and kills on entry to each:"
  {
    echo "path | run | calls found | faults injected | kills | invariant violations | false successes | temporaries left behind"
    sort "$table"
  } | awk -F ' [|] ' '{ printf "%-8s %-35s %11s %15s %6s %20s %15s  %s\n", $1, $2, $3, $4, $5, $6, $7, $8 }'
fi

echo
echo "Power cut after every prefix of a switch's system calls (the Windows switch under Wine: of its"
echo "changes to the folder), on a file system that keeps only what was flushed:"
if [ -f "$power_table" ]; then
  {
    echo "run | calls found | power cuts | invariant violations | temporaries left behind"
    sort "$power_table"
  } | awk -F ' [|] ' '{ printf "%-55s %11s %10s %20s  %s\n", $1, $2, $3, $4, $5 }'
else
  echo "not run: league_power_loss_tests was skipped (its reason is listed above) or not built"
fi

echo
echo "A switch off and on, and a read-only mount, on each file system a league may lie on:"
if [ -s "$BUILD_DIR/tests/file_systems_table.txt" ]; then
  cat "$BUILD_DIR/tests/file_systems_table.txt"
  rows=$(grep -c ' skipped' "$BUILD_DIR/tests/file_systems_table.txt" || true)
  skipped=$((skipped + rows))
  ((rows == 0)) || echo "Skipped: $rows row(s) of this table, each with its reason above"
else
  echo "not run: the file_systems test was not built or made no table (see its output above)"
fi

echo
echo "The Windows program and the league layer, cross-built for 32-bit Windows and run under Wine:"
windows_build=$BUILD_DIR-windows
build_windows_program "$windows_build" RelWithDebInfo
rm -rf "$windows_build/gtest-results"
(
  start_xvfb 1024x768x24 || exit 1
  trap 'kill $xvfb' EXIT
  WINEDEBUG=-all ctest --test-dir "$windows_build" --output-on-failure -j2 \
    --output-junit "$windows_build/ctest.xml"
) || status=$?
print_skipped "$windows_build/ctest.xml" "$windows_build/gtest-results"
# A GoogleTest program under Wine that ended before writing its report ended before its last case,
# whatever its status: CTest's "Passed" would not be true.
while read -r program; do
  [ -z "$program" ] || [ -s "$windows_build/gtest-results/$program.xml" ] || {
    echo "FAILED: $program ended before its last case (it wrote no report)"
    status=1
  }
done <"$windows_build/gtest-results-expected"

echo
echo "The release packages, made as scripts/package.sh makes them, and the .deb installed into clean"
echo "Debian 12 and 13 roots and used there:"
if bash "$PROJECT_DIR/scripts/package.sh" >"$BUILD_DIR/package.log" 2>&1; then
  (cd "$PROJECT_DIR/dist" && cat SHA256SUMS)
  installed=0
  bash "$PROJECT_DIR/tests/install_test.sh" "$PROJECT_DIR"/dist/*.deb || installed=$?
  ((installed != 77)) || skipped=$((skipped + 1))
  ((installed == 0 || installed == 77)) || status=1
  bash "$PROJECT_DIR/tests/archive_install_test.sh" "$PROJECT_DIR"/dist/*.tar.gz || status=1
  bash "$PROJECT_DIR/tests/deb_systems_test.sh" "$PROJECT_DIR"/dist/*.deb "$PROJECT_DIR/README.md" ||
    status=1
  echo
  echo "The same release rebuilt elsewhere, later, by another umask, locale and time zone:"
  reproducible=0
  bash "$PROJECT_DIR/tests/reproducible_test.sh" "$PROJECT_DIR" || reproducible=$?
  ((reproducible != 77)) || skipped=$((skipped + 1))
  ((reproducible == 0 || reproducible == 77)) || status=1
else
  status=1
  cat "$BUILD_DIR/package.log"
  # What package.sh would have made is what these test: none of them ran.
  echo "FAILED: scripts/package.sh (its output above), so the tests of what it makes did not run"
  for test in "install (the .deb in clean Debian 12 and 13 roots)" "archive install (the .tar.gz)" \
    "deb systems (the .deb's dependencies and README's systems)" "reproducibility"; do
    echo "Skipped: $test: scripts/package.sh failed (see above)"
    skipped=$((skipped + 1))
  done
fi
echo
if ((status == 0)); then
  echo "Every test that ran passed; $skipped skipped (each listed above on a line starting \"Skipped\")."
else
  echo "FAILED: some tests failed (see above); $skipped skipped."
fi
exit "$status"
