# quillsong_add_test(<name> COMMAND <cmd> [args...] [ENVIRONMENT VAR=value...] [TIMEOUT seconds]
#                    [LABELS tier...])
#
# Every test runs through tests/run-isolated.sh, which gives it its own HOME, XDG_CONFIG_HOME,
# XDG_RUNTIME_DIR and temporary folder, so no test sees another's settings or "trace.ini".
# QUILLSONG_PROGRAM_DIR points at the built program folder; windows draw offscreen.
# LABELS puts the test into a tier: sound, package, slow or style (CONTRIBUTING.md names them), or fuzz in
# the libFuzzer build. Without it the test is in the everyday tier and carries the label `everyday`,
# which is what `ctest --preset default` selects: a preset that includes a label can still be narrowed or
# replaced by `-L` on the command line, where one that excludes labels would hide every other tier.
set(QUILLSONG_TEST_TIERS everyday sound package slow style fuzz)
function(quillsong_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "COMMAND;ENVIRONMENT;LABELS" ${ARGN})
  add_test(NAME ${name}
           COMMAND ${PROJECT_SOURCE_DIR}/tests/run-isolated.sh ${ARG_COMMAND}
           WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set(env
    QUILLSONG_PROGRAM_DIR=${QUILLSONG_PROGRAM_DIR}
    QUILLSONG_SOURCE_DIR=${PROJECT_SOURCE_DIR}
    QT_QPA_PLATFORM=offscreen
    ${ARG_ENVIRONMENT})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${ARG_TIMEOUT})
  if(NOT ARG_LABELS)
    set(ARG_LABELS everyday)
  endif()
  foreach(label ${ARG_LABELS})
    if(NOT label IN_LIST QUILLSONG_TEST_TIERS)
      message(FATAL_ERROR "${name}: no test tier is called ${label} (tiers: ${QUILLSONG_TEST_TIERS})")
    endif()
  endforeach()
  set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
endfunction()

# quillsong_add_gtest(<name> SOURCES <files...> LIBS <targets...> [ENVIRONMENT ...] [TIMEOUT s] [LABELS tier...]):
# one GoogleTest program, one CTest entry.
function(quillsong_add_gtest name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;ENVIRONMENT;LABELS" ${ARGN})
  find_package(GTest REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests-bin)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main Quillsong::settings)
  set(timeout_arg)
  if(ARG_TIMEOUT)
    set(timeout_arg TIMEOUT ${ARG_TIMEOUT})
  endif()
  quillsong_add_test(${name} COMMAND $<TARGET_FILE:${name}> ENVIRONMENT ${ARG_ENVIRONMENT} ${timeout_arg}
                     LABELS ${ARG_LABELS})
endfunction()
