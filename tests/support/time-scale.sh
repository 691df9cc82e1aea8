# Sourced by the shell tests and their helpers: how much longer their waits are in this build.
# A sanitizer build runs the program several times slower, so a wait that a regular build
# meets with room to spare does not hold there on a busy machine (as TimeScale.h for the C++
# tests). CTest sets ORVANTIDE_TEST_TIME_SCALE to the build's factor (a whole number); a test
# run by hand waits as in a regular build unless it is set. A span in which nothing may happen
# is not scaled.

# scaled N: N (a whole number: seconds, or a count of polls) times the factor. Exported, so
# that the scripts a test runs in its hosts may use it as well.
scaled() {
    local factor=${ORVANTIDE_TEST_TIME_SCALE:-1}
    [[ "$factor" =~ ^[1-9][0-9]*$ ]] || factor=1
    echo $(($1 * factor))
}
export -f scaled
