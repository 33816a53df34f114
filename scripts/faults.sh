#!/usr/bin/env bash
# Fault injection: runs every list in tests/faults/ (or the lists given as
# arguments) through scripts/mutate.py, one plausible one-line fault at a time, against
# the unit suite without the tests that run the real program for minutes, and
# prints what each list caught and every fault that went unnoticed.
#
# Usage: scripts/faults.sh [tests/faults/LIST.txt ...]
# A list names the test suites that cover its code in a line
#   # tests: SuiteA.*:SuiteB.*
# and only those run for its faults (the first failure ends the run); a list
# without one runs the whole unit suite. A list of Python faults names its
# pytest files in a line
#   # pytest: python/tests/test_client.py
# and runs only them (with a "# tests:" line as well, both).
# Environment: FAULTS_BUILD  build folder (default build-faults; configured when missing)
#              FAULTS_FILTER gtest filter for every list, in place of the lists' own
# Exit code 1 when a fault was missed, 2 when the suite fails without any fault.
set -uo pipefail
cd "$(dirname "$0")/.."

build=${FAULTS_BUILD:-build-faults}
default_filter='-DemoProgram.*:QuorvalctlTest.*:*EndToEnd*:*Soak*'
mutate=scripts/mutate.py

if [ "$#" -gt 0 ]; then lists=("$@"); else lists=(tests/faults/*.txt); fi
[ -e "${lists[0]}" ] || { echo "faults.sh: no fault lists" >&2; exit 2; }

if [ ! -f "$build/CMakeCache.txt" ]; then
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVAL_TESTS=ON -DQUORVAL_CHECKED=ON -DQUORVAL_BENCH=OFF \
    "${launcher[@]}" >/dev/null || exit 2
fi
jobs=${FAULTS_JOBS:-2}
cmake --build "$build" --target quorval_tests quorval quorvalctl -j"$jobs" >/dev/null || exit 2

# The GL tests need a display: an Xvfb of our own when there is none.
source scripts/own-display.sh

summary=""
missed_lines=""
total=0
caught=0
status=0
for list in "${lists[@]}"; do
  echo "== $list"
  filter=${FAULTS_FILTER:-$(sed -n 's/^# tests: *//p' "$list" | head -1)}
  pytests=$(sed -n 's/^# pytest: *//p' "$list" | head -1)
  test_command="cmake --build '$build' --target quorval_tests quorval quorvalctl -j$jobs >/dev/null 2>&1"
  # A list of faults in Python code names its pytest files instead; one
  # with both runs both.
  if [ -n "$filter" ] || [ -z "$pytests" ]; then
    test_command+=" && '$build/bin/quorval_tests' --gtest_fail_fast --gtest_filter='${filter:-$default_filter}' >/dev/null 2>&1"
  fi
  if [ -n "$pytests" ]; then
    pytest=$(command -v pytest-3 || command -v pytest) || { echo "faults.sh: $list needs pytest" >&2; exit 2; }
    case $build in /*) bin=$build/bin ;; *) bin=$PWD/$build/bin ;; esac
    test_command+=" && QUORVAL_BIN='$bin' PYTHONDONTWRITEBYTECODE=1 '$pytest' -x -q -p no:cacheprovider $pytests >/dev/null 2>&1"
  fi
  output=$(python3 "$mutate" "$list" -- sh -c "$test_command" 2>&1 | tee -a /dev/stderr)  # -a: a log file given as stderr is not emptied per list
  result=$?
  [ "$result" -eq 2 ] && status=2
  line=$(printf '%s\n' "$output" | grep -E '^[0-9]+ of [0-9]+ faults caught' | tail -1)
  if [ -z "$line" ]; then
    summary+="$(printf '%-40s %s' "$list" "did not run: $(printf '%s\n' "$output" | tail -1)")"$'\n'
    [ "$status" -eq 0 ] && status=2
    continue
  fi
  # A fault whose line is gone (skipped) counts as not caught.
  read -r got _ all _ <<<"$line"
  missed=$(printf '%s\n' "$output" | grep -E ': (MISSED|skipped)' || true)
  total=$((total + all))
  caught=$((caught + got))
  summary+="$(printf '%-40s %3d of %3d caught' "$list" "$got" "$all")"$'\n'
  [ -n "$missed" ] && missed_lines+="$list"$'\n'"$missed"$'\n'
  [ "$got" -ne "$all" ] && [ "$status" -eq 0 ] && status=1
done

echo
echo "== summary"
printf '%s' "$summary"
echo "all lists: $caught of $total faults caught"
if [ -n "$missed_lines" ]; then
  echo
  echo "== not caught"
  printf '%s' "$missed_lines"
fi
exit "$status"
