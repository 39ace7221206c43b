# Every test executable is made with skv_test(), so that what all tests need
# is said once: the helpers of tests/support, GoogleTest, line tables only
# and no optimising of the test code itself (-g1 -Og), the paths of the
# source and build trees, no session bus, the test back ends, a label and a
# cost.
#
#   skv_test(<target> SOURCES <cpp>... LINK <lib>...
#            [LABEL <label>] [COST <seconds>] [DEPENDS <target>...]
#            [DEFINES <definition>...] [XVFB <width>x<height>x<depth>]
#            [WHOLE <test name>])
#
# LINK names what the tests use, lowest folder first; a test with label
# "sanitize" must link only the libraries of its own subsystem (and what
# they link), so that the sanitizer build compiles no more than it runs.
# Each GoogleTest case becomes one CTest case. XVFB runs every case on the
# GL back end under an X server of its own (tests/support/xvfb.sh), so the
# cases of one executable run side by side. COST (about the seconds of one
# case) makes the long cases start first.
set(SKV_TEST_COMPILE_OPTIONS -g1 -Og)
# The standard library, GoogleTest and the smart pointers are most of what a
# test object parses: they are parsed once, into a precompiled header that
# every test object takes. A header is taken only where the definitions
# match, so the tests that draw through SDL (which defines _REENTRANT) have
# one of their own.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/skv_test_pch.cpp CONTENT "")
foreach(_pch skv_test_pch skv_test_pch_sdl)
  add_library(${_pch} OBJECT ${CMAKE_BINARY_DIR}/skv_test_pch.cpp)
  target_link_libraries(${_pch} PRIVATE Boost::boost GTest::gtest GTest::gmock)
  target_compile_options(${_pch} PRIVATE ${SKV_TEST_COMPILE_OPTIONS})
  target_precompile_headers(${_pch} PRIVATE <algorithm> <atomic> <chrono> <deque> <functional> <list> <map>
                            <memory> <mutex> <optional> <set> <sstream> <string> <thread> <tuple> <unordered_map>
                            <variant> <vector> <boost/shared_ptr.hpp> <boost/weak_ptr.hpp> <gtest/gtest.h>
                            <gmock/gmock.h>)
endforeach()
target_link_libraries(skv_test_pch_sdl PRIVATE PkgConfig::SDL2)
set(SKV_XVFB ${CMAKE_SOURCE_DIR}/tests/support/xvfb.sh)
set(SKV_NO_SESSION_BUS "DBUS_SESSION_BUS_ADDRESS=set:unix:path=/nonexistent/skv-no-bus")
find_program(SKV_XVFB_PROGRAM Xvfb)

function(skv_test name)
  cmake_parse_arguments(A "" "LABEL;COST;XVFB;WHOLE" "SOURCES;LINK;DEPENDS;DEFINES" ${ARGN})
  if(NOT A_LABEL)
    set(A_LABEL unit)
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LINK} skv_test_support Boost::boost GTest::gtest GTest::gmock
                        GTest::gtest_main)
  # A folder's own fixtures by plain name, the shared ones as "support/...".
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  # Line tables are enough to read a failing test's stack, and the test
  # code itself needs no optimising (what it tests is built at the build
  # type's level): full debug information and -O2 on every test object cost
  # most of the tests' build time.
  target_compile_options(${name} PRIVATE ${SKV_TEST_COMPILE_OPTIONS})
  if(A_XVFB OR "PkgConfig::SDL2" IN_LIST A_LINK)
    target_precompile_headers(${name} REUSE_FROM skv_test_pch_sdl)
  else()
    target_precompile_headers(${name} REUSE_FROM skv_test_pch)
  endif()
  # Tests of shipped sources read them where they are, the built pack and
  # fonts in the build tree; what a test saves for people to look at stays
  # in its folder of the build tree.
  target_compile_definitions(${name} PRIVATE SKV_SOURCE_DIR="${CMAKE_SOURCE_DIR}" SKV_BINARY_DIR="${CMAKE_BINARY_DIR}"
                             SKV_TEST_ARTEFACTS="${CMAKE_CURRENT_BINARY_DIR}" ${A_DEFINES})
  # Text tests read the fonts the build converts.
  add_dependencies(${name} skv_fonts ${A_DEPENDS})
  set(_host sim)
  if(A_XVFB)
    if(NOT SKV_XVFB_PROGRAM)
      return()
    endif()
    set(_host gl)
    # The GL tests drive the window through SDL.
    target_link_libraries(${name} PRIVATE PkgConfig::SDL2)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${SKV_XVFB};${A_XVFB}")
    # One label: discovered tests take no list of labels.
    set(A_LABEL xvfb)
  endif()
  if(A_LABEL STREQUAL "sanitize")
    set_property(GLOBAL APPEND PROPERTY SKV_SANITIZE_TARGETS ${name})
  endif()
  set(_extra "")
  if(A_COST)
    set(_extra COST ${A_COST})
  endif()
  if(A_XVFB)
    # A GL case that hangs waits for no frame for long.
    list(APPEND _extra TIMEOUT 300)
  endif()
  if(A_WHOLE)
    # One CTest case, A_WHOLE, runs all the executable's cases in one
    # process: for cases that still lean on what an earlier case left.
    add_test(NAME ${A_WHOLE} COMMAND ${name})
    set_tests_properties(${A_WHOLE} PROPERTIES ENVIRONMENT "SKYVOLT_HOST=${_host}"
                         ENVIRONMENT_MODIFICATION "${SKV_NO_SESSION_BUS}" LABELS "${A_LABEL}" ${_extra})
    return()
  endif()
  # No session bus: no test reaches the desktop's secret store of whoever
  # runs it (the password tests start a store of their own).
  # (One value per property: a list would be split into property names.)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "SKYVOLT_HOST=${_host}"
    ENVIRONMENT_MODIFICATION "${SKV_NO_SESSION_BUS}"
    LABELS "${A_LABEL}" ${_extra})
endfunction()

# The same isolation from the session bus for the tests a folder makes with
# add_test() (scripts, the real program, the tools): called at the end of
# each such folder's CMakeLists.txt.
function(skv_isolate_tests)
  get_property(_tests DIRECTORY PROPERTY TESTS)
  if(_tests)
    set_tests_properties(${_tests} PROPERTIES ENVIRONMENT_MODIFICATION "${SKV_NO_SESSION_BUS}")
  endif()
endfunction()
