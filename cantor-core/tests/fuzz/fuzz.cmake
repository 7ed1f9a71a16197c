# The engine entries' fuzz target (generation, pipeline, sonority report, skeleton and chord
# alternatives; a regression's first line names its entry). The corpus runner replays the request
# fixtures and the regressions (inputs that once crashed, hung, answered with impossible notes or
# showed an internal text) in every test run; the libFuzzer run under the sanitizers
# (scripts/fuzz.sh, label "fuzz") is left out of ./test.sh unless LUMIVOX_FUZZ=1.
add_executable(generate-request-corpus ${CMAKE_CURRENT_LIST_DIR}/generate_request_fuzz.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/corpus_main.cpp)
target_link_libraries(generate-request-corpus PRIVATE cantor-core)
target_include_directories(generate-request-corpus PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
lumivox_engine_flags(generate-request-corpus)
lumivox_warnings(generate-request-corpus)

set(fuzz_fixtures ${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures)
file(GLOB fuzz_request_seeds CONFIGURE_DEPENDS ${fuzz_fixtures}/*request*.json
     ${fuzz_fixtures}/generate_full_golden/*.request.json)
add_test(NAME GenerateRequestFuzz.Corpus
         COMMAND generate-request-corpus ${CMAKE_CURRENT_LIST_DIR}/regressions ${fuzz_request_seeds})
set_tests_properties(GenerateRequestFuzz.Corpus PROPERTIES TIMEOUT 300)

add_test(NAME GenerateRequestFuzz.TwoMinutes
         COMMAND ${CMAKE_SOURCE_DIR}/scripts/fuzz.sh 120)
set_tests_properties(GenerateRequestFuzz.TwoMinutes PROPERTIES LABELS fuzz TIMEOUT 1800)

if(LUMIVOX_FUZZ)
  add_executable(generate-request-fuzz ${CMAKE_CURRENT_LIST_DIR}/generate_request_fuzz.cpp)
  target_link_libraries(generate-request-fuzz PRIVATE cantor-core)
  target_link_options(generate-request-fuzz PRIVATE -fsanitize=fuzzer)
  lumivox_engine_flags(generate-request-fuzz)
endif()
