# One static library per subsystem folder. Sources are picked up by glob, so adding a
# file to a folder never changes the build's shape; re-run happens automatically.
#
#   orvantide_module(NAME <target> DIRS <folders under src/> [RECURSE] DEPS <libs>)
#
# Modules use each other in one direction only: each lists in DEPS the modules of lower
# layers that it needs (platform, ORNXCommon, ORNXModel, then capture and the server, device
# control, the facade, the application). A lower layer reaches a higher one only through an
# interface that it declares itself and that the higher layer installs at start-up, so no
# module links one above it and the libraries form no cycle. scripts/check-layers checks
# the sources' includes against the same order.
function(orvantide_module)
  cmake_parse_arguments(M "RECURSE" "NAME" "DIRS;DEPS" ${ARGN})
  set(sources "")
  foreach(dir IN LISTS M_DIRS)
    if(M_RECURSE)
      file(GLOB_RECURSE found CONFIGURE_DEPENDS
           "${PROJECT_SOURCE_DIR}/src/${dir}/*.cpp" "${PROJECT_SOURCE_DIR}/src/${dir}/*.h"
           "${PROJECT_SOURCE_DIR}/src/${dir}/*.proto" "${PROJECT_SOURCE_DIR}/src/${dir}/*.qrc")
    else()
      file(GLOB found CONFIGURE_DEPENDS
           "${PROJECT_SOURCE_DIR}/src/${dir}/*.cpp" "${PROJECT_SOURCE_DIR}/src/${dir}/*.h"
           "${PROJECT_SOURCE_DIR}/src/${dir}/*.proto" "${PROJECT_SOURCE_DIR}/src/${dir}/*.qrc")
    endif()
    list(APPEND sources ${found})
  endforeach()
  set(protos ${sources})
  list(FILTER protos INCLUDE REGEX "\\.proto$")
  list(FILTER sources EXCLUDE REGEX "\\.proto$")
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  # A folder that holds only headers (or nothing yet) still forms a library.
  list(APPEND sources "${PROJECT_SOURCE_DIR}/cmake/empty.cpp")
  add_library(${M_NAME} STATIC ${sources})
  if(protos)
    protobuf_generate(TARGET ${M_NAME} PROTOS ${protos}
                      IMPORT_DIRS "${PROJECT_SOURCE_DIR}/src"
                      PROTOC_OUT_DIR "${CMAKE_CURRENT_BINARY_DIR}/proto")
    target_include_directories(${M_NAME} PUBLIC "${CMAKE_CURRENT_BINARY_DIR}/proto")
    target_link_libraries(${M_NAME} PUBLIC protobuf::libprotobuf-lite)
  endif()
  target_include_directories(${M_NAME} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${M_NAME} PUBLIC ${M_DEPS})
endfunction()

# A sanitizer build runs every test through tests/support/sanitizer-check, which fails the test
# on a report of any process it started, wherever that process's output went (see there). In
# other builds tests run as they are. Script tests are prefixed with ORVANTIDE_TEST_LAUNCHER;
# a test executable's discovered tests are prefixed by orvantide_test_launcher(<target>),
# called before gtest_discover_tests.
if(ORVANTIDE_SANITIZE)
  set(ORVANTIDE_TEST_LAUNCHER "${PROJECT_SOURCE_DIR}/tests/support/sanitizer-check"
                              "${PROJECT_BINARY_DIR}/sanitizer-reports")
else()
  set(ORVANTIDE_TEST_LAUNCHER "")
endif()

# How many times longer the tests' own waits are, and CTest's time limits of each test: a
# sanitizer build runs the program several times slower, and a wait that a regular build meets
# with room to spare does not hold there on a busy machine. A whole number; reaches the C++
# tests as a compile definition of the test support library (tests/support/TimeScale.h) and
# the shell tests as ORVANTIDE_TEST_TIME_SCALE in their environment (time-scale.sh).
# -DORVANTIDE_TEST_TIME_SCALE=<n> sets it.
if(NOT DEFINED ORVANTIDE_TEST_TIME_SCALE)
  if(ORVANTIDE_SANITIZE)
    set(ORVANTIDE_TEST_TIME_SCALE 5)
  else()
    set(ORVANTIDE_TEST_TIME_SCALE 1)
  endif()
endif()
if(NOT ORVANTIDE_TEST_TIME_SCALE MATCHES "^[1-9][0-9]*$")
  message(FATAL_ERROR "ORVANTIDE_TEST_TIME_SCALE must be a whole number of at least 1")
endif()
math(EXPR ORVANTIDE_TEST_TIMEOUT "300 * ${ORVANTIDE_TEST_TIME_SCALE}")
# The tests of an executable are listed by running it when CTest starts; a sanitizer build's
# listing (its leak check at exit included) takes seconds on a busy machine, past CTest's
# default of 5.
math(EXPR ORVANTIDE_TEST_DISCOVERY_TIMEOUT "60 * ${ORVANTIDE_TEST_TIME_SCALE}")

function(orvantide_test_launcher target)
  if(ORVANTIDE_TEST_LAUNCHER)
    set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR ${ORVANTIDE_TEST_LAUNCHER})
  endif()
endfunction()

# One test executable per subsystem folder of tests/, every *.cpp in it (recursively),
# linked with the shared test main and fakes. Each test case becomes its own CTest entry.
function(orvantide_test_suite)
  cmake_parse_arguments(T "" "NAME;DIR" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/${T_DIR}/*.cpp"
       "${PROJECT_SOURCE_DIR}/tests/${T_DIR}/*.h")
  if(sources STREQUAL "")
    return()
  endif()
  add_executable(${T_NAME} ${sources})
  target_link_libraries(${T_NAME} PRIVATE orvantide_testsupport ${T_DEPS})
  target_compile_definitions(${T_NAME} PRIVATE
    ORVANTIDE_SOURCE_DIR="${PROJECT_SOURCE_DIR}" ORVANTIDE_BINARY_DIR="${PROJECT_BINARY_DIR}")
  orvantide_test_launcher(${T_NAME})
  # Table rows are named by the table (a name generator) and CTest takes that name as it is,
  # without gtest's print of the row's value, which is a byte dump for a struct without PrintTo.
  # The discovered tests' properties are passed on word by word (CMake 3.25): a value that is
  # a list would be taken apart into names and values of properties of its own, so the
  # environment holds one variable (the C++ tests take the folders from compile definitions).
  gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES
    DISCOVERY_TIMEOUT ${ORVANTIDE_TEST_DISCOVERY_TIMEOUT}
    PROPERTIES ENVIRONMENT "ORVANTIDE_SOURCE_DIR=${PROJECT_SOURCE_DIR}" TIMEOUT ${ORVANTIDE_TEST_TIMEOUT})
endfunction()
