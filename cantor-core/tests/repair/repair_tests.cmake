# The repair and machine-clear tests are long case tables; optimising and tracking variables
# through them costs minutes of compile time and buys nothing, so they build without optimisation.
set_source_files_properties(
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/post_generation_repair_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/voice_leading_machine_clear_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/global_machine_clear_analysis_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/defect_scanner_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/repair_format_bridge_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/apply_chord_bed_spread_cleanup_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/machine_clear_report_test.cpp
  PROPERTIES COMPILE_OPTIONS "-O0")
