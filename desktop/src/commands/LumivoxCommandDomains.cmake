# Command domains: each library that adds commands (with a static DomainRegistrar) appends itself:
#     set_property(GLOBAL APPEND PROPERTY LUMIVOX_COMMAND_DOMAINS my-target)
# A program that serves the command table calls lumivox_link_command_domains(program); the link
# happens once every folder has been read, whole-archive so that the registrars are kept.

function(lumivox_link_command_domains_now target)
  get_property(domains GLOBAL PROPERTY LUMIVOX_COMMAND_DOMAINS)
  list(REMOVE_DUPLICATES domains)
  foreach(d ${domains})
    if(TARGET ${d})
      target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${d}>")
    endif()
  endforeach()
endfunction()

function(lumivox_link_command_domains target)
  # Deferred arguments are read when the call runs, so the target name is put in now.
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY \"${CMAKE_SOURCE_DIR}\" CALL lumivox_link_command_domains_now \"${target}\")")
endfunction()
