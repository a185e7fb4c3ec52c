/* A module for the loader's tests: one entry to find. */
int AuTestAnswer(void) {
    return 42;
}
