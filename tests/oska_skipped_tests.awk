# Names every skipped test in GoogleTest output, one a line: "NAME: REASON".
# Reads one test binary's output or ctest's log of a whole run
# (Testing/Temporary/LastTest.log), where a test that is not a GoogleTest
# one says why it skipped in a line "skipped: REASON" and goes by its ctest
# name.
/^[0-9]+\/[0-9]+ Testing: / { ctest = substr($0, index($0, ": ") + 2); next }
/^\[ RUN      \] / { reason = ""; collecting = 0; next }
/^\[  SKIPPED \] [^ ]+ \([0-9]+ ms\)$/ {
  print $4 ": " (reason == "" ? "(no reason given)" : reason)
  reason = ""; collecting = 0; next
}
/: Skipped$/ { collecting = 1; next }
collecting && NF { reason = reason (reason == "" ? "" : " ") $0; next }
/^skipped: / && ctest != "" { print ctest ": " substr($0, 10) }
