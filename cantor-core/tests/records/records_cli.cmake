# cantor-cli record round trips, run as their own process.
add_test(NAME records_cli_round_trip
  COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/records_cli_test.sh $<TARGET_FILE:cantor-cli>
          ${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures ${CMAKE_SOURCE_DIR}/tools/cantor-cli/samples/plan_pipeline_request.json)
