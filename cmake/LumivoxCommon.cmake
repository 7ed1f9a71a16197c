# Shared compile settings.
#
# The engine's results must be bit-for-bit reproducible: no contraction of a*b+c into a fused
# multiply-add unless the code calls std::fma itself, and never -ffast-math.
function(lumivox_engine_flags target)
  target_compile_options(${target} PRIVATE -ffp-contract=off -fno-fast-math)
endfunction()

function(lumivox_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
endfunction()

# Every file ending in _test.cpp under DIR, in any folder below it, becomes part of one GoogleTest
# executable NAME, except in the folders named after EXCLUDE (tests that build an executable of their
# own). The remaining arguments are the libraries it links. Tests include their support headers
# from DIR ("support/...").
function(lumivox_test_suite name dir)
  cmake_parse_arguments(suite "" "" "EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*_test.cpp ${dir}/support/*.cpp)
  foreach(excluded ${suite_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "/${excluded}/")
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE ${dir})
  target_link_libraries(${name} PRIVATE ${suite_UNPARSED_ARGUMENTS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE LUMIVOX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    LUMIVOX_TEST_FIXTURES="${dir}/fixtures")
  lumivox_engine_flags(${name})
  lumivox_warnings(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
endfunction()
