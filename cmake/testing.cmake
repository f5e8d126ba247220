# How every test is registered: GoogleTest programs and Python test scripts.

# add_unit_test(NAME SOURCES source... LIBS library... [PREFIX prefix])
# A GoogleTest program; each of its tests becomes a CTest test of its own, labelled unit,
# its name after prefix (where two programs run the same tests).
function(add_unit_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PREFIX" "SOURCES;LIBS")
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBS} GTest::gtest_main)
  gtest_discover_tests(${name} TEST_PREFIX "${arg_PREFIX}" PROPERTIES LABELS unit TIMEOUT 60
                       ENVIRONMENT "${TEST_ENVIRONMENT}")
endfunction()

# add_python_test(NAME name SCRIPT script.py [CASES class...] PROGRAMS program...
#                 LABELS label... TIMEOUT seconds [ENVIRONMENT VAR=value...])
# Runs a test script of the calling folder, which ends with plugintest.main(), with the
# unittest names CASES as its arguments (none: all its tests). Each program is a target,
# or NAME=target; the script finds its file in the variable NAME in capitals, "-" as "_"
# (plugintest.program("NAME")). A run where every test skipped itself counts as skipped.
# The script stops itself, and every process it started, 10 s before CTest would kill it.
function(add_python_test)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME;SCRIPT;TIMEOUT"
                        "CASES;PROGRAMS;LABELS;ENVIRONMENT")
  if(NOT arg_TIMEOUT GREATER_EQUAL 20)
    message(FATAL_ERROR "add_python_test(${arg_NAME}): TIMEOUT of 20 s or more required")
  endif()
  math(EXPR limit "${arg_TIMEOUT} - 10")
  set(environment ${TEST_ENVIRONMENT} "PYTHONPATH=${PROJECT_SOURCE_DIR}/tests/support"
                  "SANITIZED=$<BOOL:${SANITIZE}>" "TEST_TIME_LIMIT=${limit}")
  foreach(program ${arg_PROGRAMS})
    if(program MATCHES "^(.+)=(.+)$")
      set(name ${CMAKE_MATCH_1})
      set(target ${CMAKE_MATCH_2})
    else()
      set(name ${program})
      set(target ${program})
    endif()
    string(TOUPPER "${name}" variable)
    string(REPLACE "-" "_" variable "${variable}")
    list(APPEND environment "${variable}=$<TARGET_FILE:${target}>")
  endforeach()
  list(APPEND environment ${arg_ENVIRONMENT})
  add_test(NAME ${arg_NAME}
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/${arg_SCRIPT} ${arg_CASES})
  # CTest 3.27 and later send TIMEOUT_SIGNAL_NAME first; earlier ones kill at once.
  set_tests_properties(${arg_NAME} PROPERTIES LABELS "${arg_LABELS}" TIMEOUT ${arg_TIMEOUT}
                       TIMEOUT_SIGNAL_NAME SIGTERM TIMEOUT_SIGNAL_GRACE_PERIOD 5
                       SKIP_RETURN_CODE 77 ENVIRONMENT "${environment}")
endfunction()
