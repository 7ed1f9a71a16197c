# The melody corpus in every configuration the generation panel offers. The requests come from the UI's
# own code (tools/corpus/build_requests.ts under the UI's Node packages), built afresh into the build
# folder by a fixture test before the corpus tests, one a configuration, replay them.
find_program(NPX_EXECUTABLE npx REQUIRED)
# A fixture test that builds the corpus's requests into DIR (further builder options in ARGN).
function(add_melody_corpus_requests name dir)
  add_test(NAME ${name}
    COMMAND sh -c "rm -rf \"$0\" && \"$1\" vite-node \"$2\" -- \"$3\" \"$0\" $4 >/dev/null"
            ${dir} ${NPX_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/corpus/build_requests.ts
            ${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures/melody_corpus "${ARGN}"
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/ui)
  set_tests_properties(${name} PROPERTIES FIXTURES_SETUP melody_corpus_requests TIMEOUT 300)
endfunction()
set(melody_corpus_requests ${CMAKE_CURRENT_BINARY_DIR}/melody_corpus_requests)
add_melody_corpus_requests(melody_corpus.requests ${melody_corpus_requests})
# The same tunes moved down by octaves to a bass line.
set(melody_corpus_bass_requests ${CMAKE_CURRENT_BINARY_DIR}/melody_corpus_bass_line_requests)
add_melody_corpus_requests(melody_corpus.bass_line_requests ${melody_corpus_bass_requests} --bass-line)
# And further down, to a five-string bass's low strings.
set(melody_corpus_five_string_requests ${CMAKE_CURRENT_BINARY_DIR}/melody_corpus_five_string_requests)
add_melody_corpus_requests(melody_corpus.five_string_requests ${melody_corpus_five_string_requests} --five-string)
# And moved by semitones, the key with it, so that the lowest note is A2, and C1.
set(melody_corpus_lowest_a2_requests ${CMAKE_CURRENT_BINARY_DIR}/melody_corpus_lowest_a2_requests)
add_melody_corpus_requests(melody_corpus.lowest_a2_requests ${melody_corpus_lowest_a2_requests} --lowest=A2)
set(melody_corpus_lowest_c1_requests ${CMAKE_CURRENT_BINARY_DIR}/melody_corpus_lowest_c1_requests)
add_melody_corpus_requests(melody_corpus.lowest_c1_requests ${melody_corpus_lowest_c1_requests} --lowest=C1)
# The tunes whose melody sounds two notes at once, reduced to their line, the same lines with a drone held
# under them (struck with the line, and entering half-way through a held note), and the tunes with double
# stops, each double stop's lower note a few ticks late.
set(melody_corpus_line_requests ${CMAKE_CURRENT_BINARY_DIR}/melody_corpus_line_requests)
add_melody_corpus_requests(melody_corpus.line_requests ${melody_corpus_line_requests} --line)
set(melody_corpus_drone_requests ${CMAKE_CURRENT_BINARY_DIR}/melody_corpus_drone_requests)
add_melody_corpus_requests(melody_corpus.drone_requests ${melody_corpus_drone_requests} --drone)
set(melody_corpus_entering_drone_requests ${CMAKE_CURRENT_BINARY_DIR}/melody_corpus_entering_drone_requests)
add_melody_corpus_requests(melody_corpus.entering_drone_requests ${melody_corpus_entering_drone_requests} --entering-drone)
set(melody_corpus_rolled_requests ${CMAKE_CURRENT_BINARY_DIR}/melody_corpus_rolled_requests)
add_melody_corpus_requests(melody_corpus.rolled_requests ${melody_corpus_rolled_requests} --rolled)
# And moved up by semitones so that the highest note is B5, and C6.
set(melody_corpus_highest_b5_requests ${CMAKE_CURRENT_BINARY_DIR}/melody_corpus_highest_b5_requests)
add_melody_corpus_requests(melody_corpus.highest_b5_requests ${melody_corpus_highest_b5_requests} --highest=B5)
set(melody_corpus_highest_c6_requests ${CMAKE_CURRENT_BINARY_DIR}/melody_corpus_highest_c6_requests)
add_melody_corpus_requests(melody_corpus.highest_c6_requests ${melody_corpus_highest_c6_requests} --highest=C6)

add_executable(melody-corpus-tests ${CMAKE_CURRENT_LIST_DIR}/style_rules_corpus/style_rules_corpus_test.cpp)
target_link_libraries(melody-corpus-tests PRIVATE cantor-core GTest::gtest GTest::gtest_main)
target_compile_definitions(melody-corpus-tests PRIVATE LUMIVOX_CORPUS_REQUESTS_DIR="${melody_corpus_requests}"
                                                      LUMIVOX_CORPUS_BASS_REQUESTS_DIR="${melody_corpus_bass_requests}"
                                                      LUMIVOX_CORPUS_FIVE_STRING_REQUESTS_DIR="${melody_corpus_five_string_requests}"
                                                      LUMIVOX_CORPUS_LOWEST_A2_REQUESTS_DIR="${melody_corpus_lowest_a2_requests}"
                                                      LUMIVOX_CORPUS_LOWEST_C1_REQUESTS_DIR="${melody_corpus_lowest_c1_requests}"
                                                      LUMIVOX_CORPUS_LINE_REQUESTS_DIR="${melody_corpus_line_requests}"
                                                      LUMIVOX_CORPUS_DRONE_REQUESTS_DIR="${melody_corpus_drone_requests}"
                                                      LUMIVOX_CORPUS_ENTERING_DRONE_REQUESTS_DIR="${melody_corpus_entering_drone_requests}"
                                                      LUMIVOX_CORPUS_ROLLED_REQUESTS_DIR="${melody_corpus_rolled_requests}"
                                                      LUMIVOX_CORPUS_HIGHEST_B5_REQUESTS_DIR="${melody_corpus_highest_b5_requests}"
                                                      LUMIVOX_CORPUS_HIGHEST_C6_REQUESTS_DIR="${melody_corpus_highest_c6_requests}"
                                                      LUMIVOX_CORPUS_REFERENCE_ANSWERS="${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures/melody_corpus_reference_answers.txt")
lumivox_engine_flags(melody-corpus-tests)
lumivox_warnings(melody-corpus-tests)
# CTest replays the requests it built, whatever folders a developer's LUMIVOX_CORPUS_REQUESTS,
# LUMIVOX_CORPUS_BASS_REQUESTS, LUMIVOX_CORPUS_FIVE_STRING_REQUESTS, the LUMIVOX_CORPUS_LOWEST_*_REQUESTS,
# LUMIVOX_CORPUS_LINE_REQUESTS, LUMIVOX_CORPUS_DRONE_REQUESTS, LUMIVOX_CORPUS_ENTERING_DRONE_REQUESTS,
# LUMIVOX_CORPUS_ROLLED_REQUESTS and the LUMIVOX_CORPUS_HIGHEST_*_REQUESTS name.
gtest_discover_tests(melody-corpus-tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600
  FIXTURES_REQUIRED melody_corpus_requests
  ENVIRONMENT_MODIFICATION
    "LUMIVOX_CORPUS_REQUESTS=unset:;LUMIVOX_CORPUS_BASS_REQUESTS=unset:;LUMIVOX_CORPUS_FIVE_STRING_REQUESTS=unset:;LUMIVOX_CORPUS_LOWEST_A2_REQUESTS=unset:;LUMIVOX_CORPUS_LOWEST_C1_REQUESTS=unset:;LUMIVOX_CORPUS_LINE_REQUESTS=unset:;LUMIVOX_CORPUS_DRONE_REQUESTS=unset:;LUMIVOX_CORPUS_ENTERING_DRONE_REQUESTS=unset:;LUMIVOX_CORPUS_ROLLED_REQUESTS=unset:;LUMIVOX_CORPUS_HIGHEST_B5_REQUESTS=unset:;LUMIVOX_CORPUS_HIGHEST_C6_REQUESTS=unset:")
