# Writes a ctest file with one test per GoogleTest suite of a test binary:
# run at build time (cmake -P) with TEST_EXECUTABLE, CTEST_FILE, TEST_PREFIX,
# TEST_LABEL, WORKING_DIR and RUNNER (oska_run_suite.sh, which runs a suite
# and reports skipped tests) set. A binary that cannot list its tests, or
# lists none, gets one failing test that says so, rather than none.
execute_process(
  COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKING_DIR}"
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE result
  TIMEOUT 120)
set(script "")
if(NOT result EQUAL 0)
  string(APPEND script "add_test([=[${TEST_PREFIX}.cannot_list_its_tests]=] \"${CMAKE_COMMAND}\" -E false)\n")
else()
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites 0)
  foreach(line IN LISTS lines)
    # Suite lines start in the first column ("Suite.", perhaps followed by a
    # comment); test lines are indented.
    if(line MATCHES "^([^ #][^ ]*)\\.")
      set(suite "${CMAKE_MATCH_1}")
      set(name "${TEST_PREFIX}.${suite}")
      math(EXPR suites "${suites} + 1")
      # 77: the suite passed with tests skipped (named in its output).
      string(APPEND script
        "add_test([=[${name}]=] \"${RUNNER}\" \"${TEST_EXECUTABLE}\" [=[${suite}]=])\n"
        "set_tests_properties([=[${name}]=] PROPERTIES WORKING_DIRECTORY [=[${WORKING_DIR}]=]"
        " TIMEOUT 900 LABELS ${TEST_LABEL} SKIP_RETURN_CODE 77)\n")
    endif()
  endforeach()
  if(suites EQUAL 0)
    string(APPEND script "add_test([=[${TEST_PREFIX}.lists_no_tests]=] \"${CMAKE_COMMAND}\" -E false)\n")
  endif()
endif()
file(WRITE "${CTEST_FILE}" "${script}")
