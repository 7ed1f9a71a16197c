# The repair and machine-clear tests are long case tables; optimising and tracking variables
# through them costs minutes of compile time and buys nothing, so they build without optimisation.
set_source_files_properties(
  ${CMAKE_CURRENT_LIST_DIR}/post_generation_repair_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voice_leading_machine_clear_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/global_machine_clear_analysis_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/defect_scanner_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/repair_format_bridge_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/apply_chord_bed_spread_cleanup_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/machine_clear_report_test.cpp
  PROPERTIES COMPILE_OPTIONS "-O0")
