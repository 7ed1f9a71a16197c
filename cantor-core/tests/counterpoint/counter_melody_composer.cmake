# cantor-cli answers a one-voice counterpoint request below the melody with the counter-melody
# route, byte for byte the same on a second run with the same seed.
add_test(NAME cantor_cli.counter_melody_below_is_deterministic
         COMMAND sh -c "f=\"${CMAKE_SOURCE_DIR}/cantor-core/tests/fixtures/counter_melody_request.json\"; a=$(\"$<TARGET_FILE:cantor-cli>\" plan_generate_full < \"$f\") && b=$(\"$<TARGET_FILE:cantor-cli>\" plan_generate_full < \"$f\") && [ \"$a\" = \"$b\" ] && printf '%s' \"$a\"")
set_tests_properties(cantor_cli.counter_melody_below_is_deterministic PROPERTIES
                     PASS_REGULAR_EXPRESSION "\"voices\":\\[{\"id\":\"[^\"]+\",\"notes\":\\[{\"pitch\".*\"route\":\"counterpoint\",\"draws\":0\\.0}")
