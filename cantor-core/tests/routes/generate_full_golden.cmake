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
