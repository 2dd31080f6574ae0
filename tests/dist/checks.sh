# Sourced by the shell tests here: check NAME EXPECTED ACTUAL counts a comparison and names
# a failed one; checks_done reports the counts and fails when any check failed.
passed=0
failed=0

check() {
    if [ "$2" = "$3" ]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAILED $1: expected [$2], got [$3]"
    fi
}

checks_done() {
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ]
}
