# End-to-end answers of the skeleton commands through cantor-cli, compared with golden texts.
set(skeleton_cli_dir ${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures/skeleton_cli)
function(skeleton_cli_case name command input expected)
  add_test(NAME SkeletonCli.${name}
           COMMAND ${CMAKE_COMMAND} -DCLI=$<TARGET_FILE:cantor-cli> -DCOMMAND=${command}
                   -DINPUT=${skeleton_cli_dir}/${input} -DEXPECTED=${skeleton_cli_dir}/${expected} ${ARGN}
                   -P ${skeleton_cli_dir}/run_golden.cmake)
endfunction()
foreach(case phrase_greedy phrase_search aligned_busy aligned_moderate aligned_held aligned_path)
  skeleton_cli_case(${case} plan_skeleton ${case}.request.json ${case}.answer.json)
endforeach()
skeleton_cli_case(aligned_without_config plan_skeleton aligned_without_config.request.json
                  aligned_without_config.error.txt -DEXPECT_FAILURE=1)
skeleton_cli_case(alternatives_quartal suggest_chord_alternatives alternatives_quartal.input.json
                  alternatives_quartal.answer.json)
skeleton_cli_case(alternatives_pedal suggest_chord_alternatives alternatives_pedal.input.json
                  alternatives_pedal.answer.json)
# Both commands run the request check on what they read.
skeleton_cli_case(refused_fractional_scale plan_skeleton refused_fractional_scale.request.json
                  refused_fractional_scale.error.txt -DEXPECT_FAILURE=1)
skeleton_cli_case(refused_tonic suggest_chord_alternatives refused_tonic.input.json refused_tonic.error.txt
                  -DEXPECT_FAILURE=1)
