#!/usr/bin/env bash
# Prints why each test case that skipped in the last ctest run of build folder DIR did: ctest
# itself says only that a test skipped. Each reason once per test.
# Usage: scripts/skip_reasons.sh DIR
log="$1/Testing/Temporary/LastTest.log"
[ -f "$log" ] || exit 0
awk '
    /^[0-9]+\/[0-9]+ Test: / { test = $3 }
    function say(line) { if (!(line in said)) { said[line] = 1; reasons = reasons line "\n" } }
    /: Skipped$/ { if ((getline reason) > 0) say("  " test ": " reason) }
    /^SKIP   : / { sub(/^SKIP   : /, ""); say("  " test ": " $0) }
    END { if (reasons != "") printf "Skipped, and why:\n%s", reasons }
' "$log"
