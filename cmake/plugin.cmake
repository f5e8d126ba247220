# add_plugin(NAME SOURCES source... [LIBS library...] [DEFINITIONS definition...]
#            [SETUID_ROOT] [NO_INSTALL])
#
# One plugin program: its sources linked with the given libraries and aux, installed into
# PLUGIN_DIR unless NO_INSTALL says it is a program for the tests only. SETUID_ROOT
# installs it owned by root with the set-user-ID bit (mode 4755).
function(add_plugin name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "NO_INSTALL;SETUID_ROOT" "" "SOURCES;LIBS;DEFINITIONS")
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
  if(arg_NO_INSTALL)
    return()
  endif()
  if(NOT arg_SETUID_ROOT)
    install(TARGETS ${name} DESTINATION ${PLUGIN_DIR})
    return()
  endif()

  # The file's path is worked out when installing, since cmake --install --prefix and
  # DESTDIR change it after configuring; a symbolic link there is refused, as making it
  # root's would make root own and run whatever it points to.
  install(CODE "set(setuid_plugin [==[${PLUGIN_DIR}/${name}]==])")
  install(CODE [[
    if(NOT IS_ABSOLUTE "${setuid_plugin}")
      set(setuid_plugin "${CMAKE_INSTALL_PREFIX}/${setuid_plugin}")
    endif()
    set(setuid_plugin "$ENV{DESTDIR}${setuid_plugin}")
    if(IS_SYMLINK "${setuid_plugin}")
      message(FATAL_ERROR "${setuid_plugin} is a symbolic link; not installing a set-user-ID "
                          "program there (remove the link and install again)")
    endif()
  ]])
  install(TARGETS ${name} DESTINATION ${PLUGIN_DIR}
          PERMISSIONS SETUID OWNER_READ OWNER_WRITE OWNER_EXECUTE
                      GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  install(CODE [[
    execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(uid STREQUAL "0")
      # chown -h changes a link that took the file's place, never what it points to; and
      # chown clears the set-user-ID bit, so the mode is set again afterwards.
      execute_process(COMMAND chown -h 0:0 "${setuid_plugin}" RESULT_VARIABLE failed)
      if(NOT failed AND NOT IS_SYMLINK "${setuid_plugin}")
        execute_process(COMMAND chmod 4755 "${setuid_plugin}" RESULT_VARIABLE failed)
      endif()
      if(failed OR IS_SYMLINK "${setuid_plugin}")
        message(FATAL_ERROR "${setuid_plugin} could not be made root's with mode 4755")
      endif()
    endif()
    if(NOT uid STREQUAL "0" OR NOT "$ENV{DESTDIR}" STREQUAL "")
      message(STATUS "${setuid_plugin} is set-user-ID; it must end up owned by root: "
                     "chown root ${setuid_plugin} && chmod 4755 ${setuid_plugin}")
    endif()
  ]])
endfunction()

# platform_source(VAR STEM)
#
# The source of STEM for the system built for, into VAR: STEM_linux.cpp on Linux,
# STEM_freebsd.cpp on FreeBSD, STEM_posix.cpp elsewhere.
function(platform_source var stem)
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set(${var} ${stem}_linux.cpp PARENT_SCOPE)
  elseif(CMAKE_SYSTEM_NAME STREQUAL "FreeBSD")
    set(${var} ${stem}_freebsd.cpp PARENT_SCOPE)
  else()
    set(${var} ${stem}_posix.cpp PARENT_SCOPE)
  endif()
endfunction()
