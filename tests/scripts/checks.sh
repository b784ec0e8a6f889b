# Sourced by the scripts' tests: check NAME COMMAND... runs COMMAND and counts it as passed or
# failed, saying which; checks_done says the count ("N passed, N failed") and fails on any
# failure.
passed=0 failed=0
check() { # check NAME CONDITION...
    local name="$1"
    shift
    if "$@"; then
        echo "PASS: $name"
        passed=$((passed + 1))
    else
        echo "FAIL: $name"
        failed=$((failed + 1))
    fi
}
checks_done() {
    echo "$passed passed, $failed failed"
    ((failed == 0))
}
