# cantor-cli plan_generate_full answers every shipped style (one voice above, two below, three on
# both sides; a major and a minor melody) byte for byte as recorded. A change that is meant to change
# answers rewrites them with tests/fixtures/generate_full_golden/regenerate.sh and shows the diff.
set(generate_full_golden_dir ${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures/generate_full_golden)
file(GLOB generate_full_golden_requests CONFIGURE_DEPENDS ${generate_full_golden_dir}/*.request.json)
foreach(request ${generate_full_golden_requests})
  get_filename_component(case ${request} NAME)
  string(REPLACE ".request.json" "" case ${case})
  add_test(NAME GenerateFullGolden.${case}
           COMMAND ${CMAKE_COMMAND} -DCLI=$<TARGET_FILE:cantor-cli> -DCOMMAND=plan_generate_full
                   -DINPUT=${request} -DEXPECTED=${generate_full_golden_dir}/${case}.answer.json
                   -P ${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures/skeleton_cli/run_golden.cmake)
endforeach()

# Long answers: every style at every voice count on walking melodies of 16, 64 and 256 notes. The
# requests are built by golden-requests at test time; tests/fixtures/generate_full_golden/long holds
# one file per style with one answer a line. regenerate.sh rewrites them too.
add_executable(golden-requests ${CMAKE_CURRENT_SOURCE_DIR}/tests/routes/generate_full_golden/golden_requests.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/support/generation_requests.cpp)
target_include_directories(golden-requests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
target_link_libraries(golden-requests PRIVATE cantor-core)
target_compile_definitions(golden-requests PRIVATE LUMIVOX_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
lumivox_engine_flags(golden-requests)
lumivox_warnings(golden-requests)
file(GLOB generate_full_golden_long CONFIGURE_DEPENDS ${generate_full_golden_dir}/long/*.answers)
foreach(answers ${generate_full_golden_long})
  get_filename_component(style ${answers} NAME_WE)
  add_test(NAME GenerateFullGolden.long.${style}
           COMMAND ${CMAKE_COMMAND} -DCLI=$<TARGET_FILE:cantor-cli> -DREQUESTS=$<TARGET_FILE:golden-requests>
                   -DSTYLE=${style} -DEXPECTED=${answers} -DWORK=${CMAKE_CURRENT_BINARY_DIR}/generate_full_golden_long/${style}
                   -P ${generate_full_golden_dir}/run_long_golden.cmake)
endforeach()
