# cantor-cli answers a one-voice-below "counterpoint" request through the counterpoint route, and the
# same seed gives the same bytes on a second run.
set(_counterpoint_request "${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures/counterpoint_generate_request.json")
add_test(NAME cantor_cli.plan_generate_full.counterpoint
         COMMAND sh -c "a=$(\"$<TARGET_FILE:cantor-cli>\" plan_generate_full < \"${_counterpoint_request}\") && b=$(\"$<TARGET_FILE:cantor-cli>\" plan_generate_full < \"${_counterpoint_request}\") && [ \"$a\" = \"$b\" ] && printf '%s\\n' \"$a\"")
set_tests_properties(cantor_cli.plan_generate_full.counterpoint PROPERTIES
                     PASS_REGULAR_EXPRESSION "\"route\":\"counterpoint\",\"draws\":0\\.0}")
