# generate_full's late-pass gates and the skeleton's ending switch, one process per engine switch
# (switches are read once per process). The baseline entry, with no switch set, writes the answers
# the others compare with.
add_executable(generate-full-gate-tests
  ${CMAKE_CURRENT_LIST_DIR}/generate_full_gates/generate_full_gates_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/support/generation_requests.cpp)
target_include_directories(generate-full-gate-tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
target_link_libraries(generate-full-gate-tests PRIVATE cantor-core GTest::gtest GTest::gtest_main)
target_compile_definitions(generate-full-gate-tests PRIVATE LUMIVOX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  LUMIVOX_GATE_ANSWERS="${CMAKE_CURRENT_BINARY_DIR}/generate_full_gate_answers")
lumivox_engine_flags(generate-full-gate-tests)
lumivox_warnings(generate-full-gate-tests)

# Every engine switch is unset first, so a developer's environment cannot leak into the answers.
set(lumivox_gate_every_switch
  CW_NO_ENDING_RESOLVE CW_NO_RESOLUTION CW_RESOLUTION_WEIGHT CW_RESOLUTION_INTERIOR_WEIGHT CW_NO_MIH
  CW_MIH_WEIGHT CW_NO_BVII CW_BVII_MIN_BEAT CW_NO_DORIAN_IV CW_DORIAN_IV_MIN_BEAT CW_DORIAN_IV_MIN_DUR
  CW_NO_MINOR_V CW_MINOR_V_MIN_BEAT CW_NO_METRICAL_ONSET CW_METRICAL_ONSET_WEIGHT CW_PT_HOLD
  CW_PT_HOLD_WEIGHT CW_NO_FINAL_NOTE_CHORD CW_NO_CLOSE_TIER2_THIRD CW_NO_CLOSENESS
  CW_NO_QUARTAL_3V_ABOVE_STACK CW_NO_CLOSE_PARALLEL_BREAK CW_CLOSE_3V_THIRD CW_NO_CLOSE_ADAPTER_REHOLLOW
  CW_NO_THIRDS_2V_BELOW_STRICT CW_SIXTHS_FIFTH_RESCUE CW_NO_MELODY_TRANSPARENCY CW_NO_CONTOUR_REVOICE
  CW_NO_CROWDING CW_NO_CROWDING_LONE_SKIP CW_NO_CHORD_COVERAGE CW_NO_ROOT_BASS CW_PEAK_YIELD
  CW_NO_BASS_GUARD CW_NO_LIL_RESPREAD CW_NO_INTERVAL_ENDING_HOME CW_NO_LEGATO_REPEAT_TRIM CW_NO_GUARD_READS)
set(lumivox_gate_unset "")
foreach(name ${lumivox_gate_every_switch})
  list(APPEND lumivox_gate_unset "${name}=unset:")
endforeach()

add_test(NAME generate_full_gates.baseline
  COMMAND generate-full-gate-tests --gtest_filter=GateBaseline.*)
set_tests_properties(generate_full_gates.baseline PROPERTIES
  FIXTURES_SETUP generate_full_gate_answers ENVIRONMENT_MODIFICATION "${lumivox_gate_unset}" TIMEOUT 600)

# lumivox_gate_process(NAME "SWITCH=VALUE" ...): one process with those switches set.
function(lumivox_gate_process test_name)
  set(modifications ${lumivox_gate_unset})
  foreach(assignment ${ARGN})
    string(FIND "${assignment}" "=" eq)
    string(SUBSTRING "${assignment}" 0 ${eq} name)
    math(EXPR value_start "${eq} + 1")
    string(SUBSTRING "${assignment}" ${value_start} -1 value)
    list(APPEND modifications "${name}=set:${value}")
  endforeach()
  add_test(NAME generate_full_gates.${test_name}
    COMMAND generate-full-gate-tests --gtest_filter=GateSwitch.*)
  set_tests_properties(generate_full_gates.${test_name} PROPERTIES
    FIXTURES_REQUIRED generate_full_gate_answers ENVIRONMENT_MODIFICATION "${modifications}" TIMEOUT 600)
endfunction()

foreach(switch CW_NO_MELODY_TRANSPARENCY CW_NO_CONTOUR_REVOICE CW_NO_CROWDING CW_NO_CROWDING_LONE_SKIP
               CW_NO_CHORD_COVERAGE CW_NO_ROOT_BASS CW_PEAK_YIELD CW_NO_BASS_GUARD CW_NO_LIL_RESPREAD
               CW_NO_INTERVAL_ENDING_HOME CW_NO_FINAL_NOTE_CHORD CW_NO_LEGATO_REPEAT_TRIM CW_NO_ENDING_RESOLVE
               CW_NO_GUARD_READS)
  lumivox_gate_process(${switch} "${switch}=1")
endforeach()
# Only exactly "1" sets a switch: with near misses nothing may change anywhere.
lumivox_gate_process(near_miss_values
  "CW_NO_MELODY_TRANSPARENCY=true" "CW_NO_CONTOUR_REVOICE= 1" "CW_NO_CROWDING=01" "CW_NO_CROWDING_LONE_SKIP=yes"
  "CW_NO_CHORD_COVERAGE=1.0" "CW_NO_ROOT_BASS=on" "CW_PEAK_YIELD=true" "CW_NO_BASS_GUARD=1 "
  "CW_NO_LIL_RESPREAD=TRUE" "CW_NO_INTERVAL_ENDING_HOME=2" "CW_NO_FINAL_NOTE_CHORD=" "CW_NO_LEGATO_REPEAT_TRIM=-1"
  "CW_NO_ENDING_RESOLVE=yes")
