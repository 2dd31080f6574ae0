#!/usr/bin/env bash
# Prints why each test case that skipped in the last ctest run of build folder DIR did: ctest
# itself says only that a test skipped.
# Usage: scripts/skip_reasons.sh DIR
log="$1/Testing/Temporary/LastTest.log"
[ -f "$log" ] || exit 0
awk '
    /^[0-9]+\/[0-9]+ Test: / { test = $3 }
    /: Skipped$/ { if ((getline reason) > 0) reasons = reasons "  " test ": " reason "\n" }
    /^SKIP   : / { sub(/^SKIP   : /, ""); reasons = reasons "  " test ": " $0 "\n" }
    END { if (reasons != "") printf "Skipped, and why:\n%s", reasons }
' "$log"
