# Engine switches are read once per process, so every environment gets a process of its own.
find_package(Threads REQUIRED)
add_executable(engine-switches-env-tests ${CMAKE_CURRENT_LIST_DIR}/engine_switches_env/engine_switches_env_test.cpp)
target_link_libraries(engine-switches-env-tests PRIVATE cantor-core GTest::gtest GTest::gtest_main Threads::Threads)
lumivox_engine_flags(engine-switches-env-tests)
lumivox_warnings(engine-switches-env-tests)

set(lumivox_cw_switches
  CW_NO_ENDING_RESOLVE CW_NO_RESOLUTION CW_RESOLUTION_WEIGHT CW_RESOLUTION_INTERIOR_WEIGHT CW_NO_MIH
  CW_MIH_WEIGHT CW_NO_BVII CW_BVII_MIN_BEAT CW_NO_DORIAN_IV CW_DORIAN_IV_MIN_BEAT CW_DORIAN_IV_MIN_DUR
  CW_NO_MINOR_V CW_MINOR_V_MIN_BEAT CW_NO_METRICAL_ONSET CW_METRICAL_ONSET_WEIGHT CW_PT_HOLD
  CW_PT_HOLD_WEIGHT CW_NO_FINAL_NOTE_CHORD CW_NO_CLOSE_TIER2_THIRD CW_NO_CLOSENESS
  CW_NO_QUARTAL_3V_ABOVE_STACK CW_NO_CLOSE_PARALLEL_BREAK CW_CLOSE_3V_THIRD CW_NO_CLOSE_ADAPTER_REHOLLOW
  CW_NO_THIRDS_2V_BELOW_STRICT CW_SIXTHS_FIFTH_RESCUE CW_NO_MELODY_TRANSPARENCY CW_NO_CONTOUR_REVOICE
  CW_NO_CROWDING CW_NO_CROWDING_LONE_SKIP CW_NO_CHORD_COVERAGE CW_NO_ROOT_BASS CW_PEAK_YIELD
  CW_NO_BASS_GUARD CW_NO_LIL_RESPREAD CW_NO_INTERVAL_ENDING_HOME CW_NO_LEGATO_REPEAT_TRIM CW_NO_GUARD_READS)
set(lumivox_cw_unset_all "")
foreach(name ${lumivox_cw_switches})
  list(APPEND lumivox_cw_unset_all "${name}=unset:")
endforeach()

function(lumivox_switch_process test_name)
  add_test(NAME engine_switches.${test_name}
    COMMAND engine-switches-env-tests --gtest_filter=SwitchProcess.${test_name})
  # Unset every switch first, then set the ones this process tests ("NAME=VALUE" arguments).
  set(modifications ${lumivox_cw_unset_all})
  foreach(assignment ${ARGN})
    string(FIND "${assignment}" "=" eq)
    string(SUBSTRING "${assignment}" 0 ${eq} name)
    math(EXPR value_start "${eq} + 1")
    string(SUBSTRING "${assignment}" ${value_start} -1 value)
    list(APPEND modifications "${name}=set:${value}")
  endforeach()
  set_tests_properties(engine_switches.${test_name} PROPERTIES ENVIRONMENT_MODIFICATION "${modifications}")
endfunction()

lumivox_switch_process(NothingSetGivesDefaults)
lumivox_switch_process(SetValuesFollowTheirRules
  "CW_NO_BASS_GUARD=1" "CW_NO_CROWDING=true" "CW_NO_ROOT_BASS= 1" "CW_PEAK_YIELD=01" "CW_CLOSE_3V_THIRD=0"
  "CW_RESOLUTION_WEIGHT= 2.5 " "CW_MIH_WEIGHT=NaN" "CW_RESOLUTION_INTERIOR_WEIGHT=" "CW_PT_HOLD_WEIGHT=inf"
  "CW_METRICAL_ONSET_WEIGHT=1e2" "CW_DORIAN_IV_MIN_DUR=.5" "CW_DORIAN_IV_MIN_BEAT=0x10" "CW_BVII_MIN_BEAT=-3"
  "CW_MINOR_V_MIN_BEAT=abc" "CW_NO_CHORD_COVERAGE=1\n")
lumivox_switch_process(MoreValues
  "CW_CLOSE_3V_THIRD=false" "CW_RESOLUTION_WEIGHT=inf" "CW_PT_HOLD_WEIGHT=" "CW_DORIAN_IV_MIN_DUR=5."
  "CW_SIXTHS_FIFTH_RESCUE=1")
lumivox_switch_process(NonUnicodeValueGivesTheDefault)
lumivox_switch_process(ReadOnceAndLaterChangesAreIgnored)
lumivox_switch_process(ConcurrentFirstQueriesAgree)
