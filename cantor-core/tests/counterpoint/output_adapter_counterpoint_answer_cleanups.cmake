# The counterpoint answer clean-ups end to end: cantor-cli answers a "counterpoint" request with two
# voices above and with one voice below, with that many voices, and two runs of the same request give
# the same text.
set(counterpoint_2v_above_answer "\"id\":\"harmony-2\".*\"route\":\"counterpoint\",\"draws\":0\\.0}")
set(counterpoint_1v_below_answer "^{\"output\":{\"voices\":\\[{\"id\":\"harmony-1\",\"notes\":\\[[^]]*\\]}\\],.*\"route\":\"counterpoint\",\"draws\":0\\.0}")
foreach(layout 2v_above 1v_below)
  set(request "${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures/counterpoint_${layout}_request.json")
  add_test(NAME cantor_cli.counterpoint_${layout}_answers
           COMMAND sh -c "a=$(\"$<TARGET_FILE:cantor-cli>\" plan_generate_full < \"${request}\") && b=$(\"$<TARGET_FILE:cantor-cli>\" plan_generate_full < \"${request}\") && [ \"$a\" = \"$b\" ] && printf '%s\\n' \"$a\"")
  set_tests_properties(cantor_cli.counterpoint_${layout}_answers PROPERTIES
                       PASS_REGULAR_EXPRESSION "${counterpoint_${layout}_answer}")
endforeach()
