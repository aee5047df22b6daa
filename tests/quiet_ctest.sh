# Sourced by the test scripts: quiet_ctest runs ctest with its arguments.
# ctest's own lines are wider than a terminal: only failures (with their
# output) and the summary are shown; the whole log stays in
# DIR/Testing/Temporary/LastTest.log.
quiet_ctest() {
  ctest "$@" | awk '
    /^ *Start +[0-9]+: / { next }
    /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / {
      if ($0 ~ / Passed +[0-9.]+ sec$/) { passed++; next }
      line = $0
      sub(/^ *[0-9]+\/[0-9]+ Test +/, "", line)
      gsub(/ \.\.+ */, "  ", line)
      print "FAILED " line
      next
    }
    { print }
    END { if (passed) printf "(%d passed)\n", passed }'
}
