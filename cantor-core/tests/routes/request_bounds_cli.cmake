# cantor-cli reads a generation request the way the plug-in and `read PlanPipelineRequest` do: a
# repeated key is refused on every path, with the same text.
set(duplicate_request ${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures/duplicate_voice_count_request.json)
foreach(command plan_generate_full plan_pipeline_full "read PlanPipelineRequest")
  string(REPLACE " " "_" name "${command}")
  add_test(NAME cantor_cli.duplicate_key.${name}
           COMMAND sh -c "\"$<TARGET_FILE:cantor-cli>\" ${command} < \"${duplicate_request}\"; test $? -eq 1")
  set_tests_properties(cantor_cli.duplicate_key.${name} PROPERTIES
    PASS_REGULAR_EXPRESSION "^duplicate field `voiceCount` at line 1 column 978\n$")
endforeach()
