# cantor-cli answers the two generation commands for the sample request, as the desktop would.
foreach(command plan_generate_full plan_pipeline_full)
  add_test(NAME cantor_cli.${command}
           COMMAND sh -c "\"$<TARGET_FILE:cantor-cli>\" ${command} < \"${CMAKE_SOURCE_DIR}/tools/cantor-cli/samples/plan_pipeline_request.json\"")
  set_tests_properties(cantor_cli.${command} PROPERTIES PASS_REGULAR_EXPRESSION "\"route\":\"hybrid-multi-voice\",\"draws\":[0-9]+\\.0}")
endforeach()
