# The sanitizers' settings for a test run (sourced): sanitizer_environment
# REPORTS ROOT exports them so that every finding of every program the run
# starts, test or not, leaves a report in the folder REPORTS; ROOT is the
# source tree.
#
# With gcc, -fsanitize=address,undefined links two runtimes: the address
# checker's and, beside it, the undefined-behaviour checker's. Only the
# address checker's reports can go to a file: the other runtime sets the
# address checker's report path from UBSAN_OPTIONS at start (so both name
# the same folder here) and writes its own reports to the standard error,
# where a program a test started may leave them unseen. So a finding of the
# undefined-behaviour checker aborts the program (abort_on_error), and the
# address checker, which handles that abort (handle_abort), writes the report
# of it to the folder: "ERROR: AddressSanitizer: ABRT", with the stack of the
# __ubsan_handle_... call at the faulty line. The undefined-behaviour
# checker's own words stay on the program's standard error. Options already
# in the environment are kept after these (a later option wins).
#
# intercept_tls_get_addr=0: the leak checker no longer records where a
# thread's block of a loaded library's thread-local storage (Mesa's, LLVM's)
# lies. gcc 12's runtime guesses a block's bounds from a header that C
# libraries before 2.25 put in front of it, and takes any block that starts
# 16 bytes into a page for one that has it. This C library allocates those
# blocks with malloc, so what it reads there is the address sanitizer's own
# chunk header: the "range" it then scans starts at the allocation's thread
# and stack numbers (0x10d0 for the main thread's stack 0x10d0) and the leak
# scan at exit dies on it ("Tracer caught signal 11", "LeakSanitizer has
# encountered a fatal error") after the program passed. What a thread keeps
# in such a block is still found without the record (the probe's kind
# dynamic_tls, see probe.cpp, checks both).
sanitizer_environment() {
  local reports="$1" root="$2"
  export ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1:handle_abort=1:intercept_tls_get_addr=0:log_path=$reports/report${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:abort_on_error=1:log_path=$reports/report${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
  export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
}
