# Strips an ELF file and keeps its debug information apart, as Debian's -dbgsym packages do: the
# debug information goes to DEBUG_DIR/.build-id/XX/YYYY.debug (XX the first two hex digits of the
# file's build ID, YYYY the rest), where gdb and debuginfod look for it, and the stripped file
# names it in a .gnu_debuglink section.
# Run as: cmake -DFILE=<ELF file> -DDEBUG_DIR=<folder> [-DOBJCOPY=objcopy] [-DREADELF=readelf] -P split_debug_info.cmake
if(NOT OBJCOPY)
  set(OBJCOPY objcopy)
endif()
if(NOT READELF)
  set(READELF readelf)
endif()
execute_process(COMMAND ${READELF} -n "${FILE}" OUTPUT_VARIABLE notes RESULT_VARIABLE failed)
string(REGEX MATCH "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)" found "${notes}")
if(failed OR NOT found)
  message(FATAL_ERROR "split_debug_info: ${FILE} has no build ID")
endif()
set(debug_file "${DEBUG_DIR}/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug")
get_filename_component(debug_folder "${debug_file}" DIRECTORY)
file(MAKE_DIRECTORY "${debug_folder}")
foreach(step
    "--only-keep-debug;--compress-debug-sections;${FILE};${debug_file}"
    "--strip-debug;--strip-unneeded;--remove-section=.comment;${FILE}"
    "--add-gnu-debuglink=${debug_file};${FILE}")
  execute_process(COMMAND ${OBJCOPY} ${step} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "split_debug_info: objcopy ${step} failed")
  endif()
endforeach()
