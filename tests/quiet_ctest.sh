# Sourced by the test scripts: quiet_ctest runs ctest with its arguments.
# ctest's own lines are wider than a terminal: only failures (with their
# output), skipped tests and the summary are shown; the whole log stays in
# DIR/Testing/Temporary/LastTest.log.
#
#   quiet_ctest [STAGE] CTEST-ARGUMENTS...
#
# With a STAGE name, the run ends with the stage's closing line in place of
# ctest's percentage, "STAGE: N passed, N failed", whatever the outcome; the
# exit status is ctest's own.
quiet_ctest() {
  local stage=""
  if [ $# -gt 0 ] && [[ $1 != -* ]]; then
    stage=$1
    shift
  fi
  ctest "$@" | awk -v stage="$stage" '
    /^ *Start +[0-9]+: / { next }
    /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / {
      if ($0 ~ / Passed +[0-9.]+ sec$/) { passed++; next }
      line = $0
      sub(/^ *[0-9]+\/[0-9]+ Test +/, "", line)
      gsub(/ \.\.+ */, "  ", line)
      if ($0 ~ /\*\*\*Skipped /) { print "SKIPPED " line; next }
      failed++
      print "FAILED " line
      next
    }
    stage != "" && /^[0-9]+% tests passed, / { next }
    { print }
    END { if (stage != "") printf "%s: %d passed, %d failed\n", stage, passed, failed }'
}

# How many tests passed and failed in the last ctest run of BUILD_DIR, as
# its log tells: "N M". A log older than the file SINCE, if given, counts
# as no run.
logged_ctest_counts() {
  local log=$1/Testing/Temporary/LastTest.log since=${2:-}
  if [ ! -f "$log" ] || { [ -n "$since" ] && [ ! "$log" -nt "$since" ]; }; then
    echo "0 0"
    return
  fi
  awk '/^[0-9]+\/[0-9]+ Testing: / { tests++ } /^Test Passed\.$/ { passed++ }
       END { printf "%d %d\n", passed, tests - passed }' "$log"
}

# Of the failed tests in the last ctest run of BUILD_DIR, how many ended
# without a line of output (the process never ran: an emulator that did
# not start it) and how many failed otherwise: "SILENT OTHER".
silent_ctest_failures() {
  awk '/^Output:$/ { getline; getline; silent = ($0 == "<end of output>"); next }
       /^Test Failed\.$/ { if (silent) s++; else o++ }
       END { printf "%d %d\n", s, o }' "$1/Testing/Temporary/LastTest.log"
}
