# One static library per source folder, one test executable per area. Sources are globbed so that
# adding a file needs no edit here.

set(TONALITH_WARNINGS -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)

# tl_area(<name> DEPS <targets...>) builds src/<name>/*.cpp into the static library tl_<name>.
function(tl_area name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    # A folder whose first file has not landed yet still gives its dependants a target.
    add_library(tl_${name} INTERFACE)
    target_include_directories(tl_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(tl_${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(tl_${name} STATIC ${sources})
  target_include_directories(tl_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(tl_${name} PRIVATE ${TONALITH_WARNINGS})
  target_link_libraries(tl_${name} PUBLIC ${ARG_DEPS})
endfunction()

# tl_tests(<area> DEPS <targets...>) builds tests/<area>/*.cpp with the shared test main.
function(tl_tests area)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${area}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(tl_tests_${area} ${sources})
  target_compile_options(tl_tests_${area} PRIVATE ${TONALITH_WARNINGS})
  target_link_libraries(tl_tests_${area} PRIVATE tl_test_support ${ARG_DEPS} GTest::gtest GTest::gmock)
  # Each test runs in a process of its own, so values the program computes once per process
  # (the documents base, the switches) start fresh in every test.
  gtest_discover_tests(tl_tests_${area} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 120)
endfunction()
