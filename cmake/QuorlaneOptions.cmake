# Compiler warnings and sanitizers shared by every target of the project.
add_library(quorlane_options INTERFACE)
target_compile_options(quorlane_options INTERFACE -Wall -Wextra)
target_include_directories(quorlane_options INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)

if(QUORLANE_SANITIZE)
  string(REPLACE "," ";" _sanitizers "${QUORLANE_SANITIZE}")
  foreach(_s IN LISTS _sanitizers)
    add_compile_options(-fsanitize=${_s})
    add_link_options(-fsanitize=${_s})
  endforeach()
  add_compile_options(-fno-omit-frame-pointer -fno-sanitize-recover=all)
endif()

# Fuzz builds: every library instrumented for libFuzzer, with the address and undefined-behaviour
# sanitizers; the fuzz targets themselves link -fsanitize=fuzzer (tests/fuzz). Long runs may
# choose QUORLANE_FUZZ_SANITIZERS=undefined for speed and replay their corpus under the default.
set(QUORLANE_FUZZ_SANITIZERS "address,undefined" CACHE STRING "Sanitizers of a fuzz build")
if(QUORLANE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QUORLANE_FUZZ needs clang: configure with CC=clang CXX=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,${QUORLANE_FUZZ_SANITIZERS} -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${QUORLANE_FUZZ_SANITIZERS})
endif()

# quorlane_install_program_link(NAME): PREFIX/bin/NAME, a link to the program in the installed
# program folder (the program finds its libraries beside its real path).
function(quorlane_install_program_link name)
  install(CODE "
    set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
    file(MAKE_DIRECTORY \"\${bin}\")
    file(CREATE_LINK \"../${QUORLANE_INSTALL_PROGRAM_DIR}/${name}\" \"\${bin}/${name}\" SYMBOLIC)
    message(STATUS \"Linking: \${bin}/${name}\")")
endfunction()

# quorlane_add_test(NAME SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s])
# One GoogleTest executable, registered with CTest test by test.
function(quorlane_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} quorlane_test_support GTest::gtest_main quorlane_options)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    DISCOVERY_TIMEOUT 60
    # One value per property: the discovery script splits list values into separate arguments.
    PROPERTIES ENVIRONMENT "QUORLANE_BIN_DIR=${QUORLANE_BIN_DIR}"
               ENVIRONMENT_MODIFICATION "QUORLANE_SOURCE_DIR=set:${PROJECT_SOURCE_DIR}"
               TIMEOUT ${ARG_TIMEOUT})
  # Labels are set after discovery: its script would split a list of several labels.
  set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
  file(WRITE ${labels_file}
    "if(DEFINED ${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${ARG_LABELS}\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
endfunction()
