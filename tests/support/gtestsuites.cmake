# Read by ctest (through the include file qv_test writes): registers one CTest test per GoogleTest suite of a
# test program, named "<Suite>.*" and running the program with --gtest_filter=<Suite>.*, so that a program
# starts once per suite rather than once per case. The list is read from the program itself and kept until
# the program is rebuilt.
#
# Set by the including file: QV_SUITES_EXE, QV_SUITES_TARGET, QV_SUITES_FILE (the generated list),
# QV_SUITES_DIR (working directory), QV_SUITES_TIMEOUT (seconds per case), QV_SUITES_LABELS,
# QV_SUITES_ENV, QV_SUITES_INCLUDE (the including file).

if(NOT EXISTS "${QV_SUITES_EXE}")
  add_test(${QV_SUITES_TARGET}_NOT_BUILT ${QV_SUITES_TARGET}_NOT_BUILT)
else()
  if(NOT EXISTS "${QV_SUITES_FILE}" OR NOT "${QV_SUITES_FILE}" IS_NEWER_THAN "${QV_SUITES_EXE}"
      OR NOT "${QV_SUITES_FILE}" IS_NEWER_THAN "${QV_SUITES_INCLUDE}"
      OR NOT "${QV_SUITES_FILE}" IS_NEWER_THAN "${CMAKE_CURRENT_LIST_FILE}")
    # Listing takes well under a second, but on a loaded machine an ASan program can take longer than a few
    # seconds just to start.
    execute_process(COMMAND "${QV_SUITES_EXE}" --gtest_list_tests WORKING_DIRECTORY "${QV_SUITES_DIR}"
      TIMEOUT 60 OUTPUT_VARIABLE qv_out RESULT_VARIABLE qv_rc)
    if(NOT qv_rc EQUAL 0)
      message(FATAL_ERROR "Listing the tests of ${QV_SUITES_EXE} failed (${qv_rc}):\n${qv_out}")
    endif()
    # Only suite names and case counts are needed: drop what could upset list splitting in parameter texts.
    string(REGEX REPLACE "[][;\\\\]" "" qv_out "${qv_out}")
    string(REPLACE "\n" ";" qv_lines "${qv_out}")
    set(qv_suites "")
    set(qv_suite "")
    foreach(qv_line IN LISTS qv_lines)
      if(qv_line MATCHES "^  [^ ]")
        if(qv_suite)
          math(EXPR qv_n_${qv_suite_id} "${qv_n_${qv_suite_id}} + 1")
        endif()
      elseif(qv_line MATCHES "^([^ #]+)\\.( +#.*)?$")
        set(qv_suite "${CMAKE_MATCH_1}")
        string(MAKE_C_IDENTIFIER "${qv_suite}" qv_suite_id)
        list(APPEND qv_suites "${qv_suite}")
        set(qv_n_${qv_suite_id} 0)
      endif()
    endforeach()

    # A suite whose cases all skip is reported as skipped; one that also has a failing or passing case is not.
    set(qv_skip_re "\\[  PASSED  \\] 0 tests\\.\n\\[  SKIPPED \\] [0-9]+ tests?, listed below:\n(\\[  SKIPPED \\] [^\n]*\n)*[\n ]*$")
    set(qv_script "")
    foreach(qv_suite IN LISTS qv_suites)
      string(MAKE_C_IDENTIFIER "${qv_suite}" qv_suite_id)
      set(qv_n ${qv_n_${qv_suite_id}})
      if(qv_n EQUAL 0)
        continue()
      endif()
      # Each case keeps the time it had as a test of its own, up to 20 minutes for the suite: a suite that
      # hangs must still end well inside the run's own limit.
      math(EXPR qv_timeout "${QV_SUITES_TIMEOUT} * ${qv_n}")
      if(qv_timeout GREATER 1200)
        set(qv_timeout 1200)
      endif()
      if(qv_timeout LESS ${QV_SUITES_TIMEOUT})
        set(qv_timeout ${QV_SUITES_TIMEOUT})
      endif()
      set(qv_name "${qv_suite}.*")
      string(APPEND qv_script
        "add_test([==[${qv_name}]==] [==[${QV_SUITES_EXE}]==] [==[--gtest_filter=${qv_suite}.*]==])\n"
        "set_tests_properties([==[${qv_name}]==] PROPERTIES WORKING_DIRECTORY [==[${QV_SUITES_DIR}]==]"
        " TIMEOUT ${qv_timeout} SKIP_REGULAR_EXPRESSION [==[${qv_skip_re}]==]"
        " LABELS [==[${QV_SUITES_LABELS}]==] ENVIRONMENT [==[${QV_SUITES_ENV}]==])\n")
      if(qv_suite MATCHES "^DISABLED_")
        string(APPEND qv_script "set_tests_properties([==[${qv_name}]==] PROPERTIES DISABLED TRUE)\n")
      endif()
    endforeach()
    file(WRITE "${QV_SUITES_FILE}" "${qv_script}")
  endif()
  include("${QV_SUITES_FILE}")
endif()
