# add_plugin(NAME SOURCES source... [LIBS library...] [DEFINITIONS definition...]
#            [PERMISSIONS permission...] [NO_INSTALL])
#
# One plugin program: its sources linked with the given libraries and aux, installed into
# PLUGIN_DIR (with the given install permissions, if any) unless NO_INSTALL says it is a
# program for the tests only.
function(add_plugin name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "NO_INSTALL" "" "SOURCES;LIBS;DEFINITIONS;PERMISSIONS")
  if(arg_UNPARSED_ARGUMENTS OR NOT arg_SOURCES)
    message(FATAL_ERROR "add_plugin(${name}): SOURCES missing or unknown arguments "
                        "'${arg_UNPARSED_ARGUMENTS}'")
  endif()
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBS} aux)
  target_compile_definitions(${name} PRIVATE ${arg_DEFINITIONS})
  # A plugin runs once per check, thousands of times a minute: loading and relocating
  # the shared C++ runtime costs more than most checks themselves.
  if(STATIC_RUNTIME AND NOT SANITIZE)
    target_link_options(${name} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
  if(NOT arg_NO_INSTALL)
    if(arg_PERMISSIONS)
      install(TARGETS ${name} DESTINATION ${PLUGIN_DIR} PERMISSIONS ${arg_PERMISSIONS})
    else()
      install(TARGETS ${name} DESTINATION ${PLUGIN_DIR})
    endif()
  endif()
endfunction()
