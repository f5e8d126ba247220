# VINTREL_STATE_DIR: the folder of vintrel -g's state files, fixed when vintrel is built,
# since a set-user-ID program must never take it from its caller. Installing makes it,
# root's and private to root, where it is missing; vintrel itself never does.
if(CMAKE_SYSTEM_NAME STREQUAL "FreeBSD")
  set(state_dir_default /var/db/vintrel)
else()
  set(state_dir_default /var/lib/vintrel)
endif()
set(VINTREL_STATE_DIR "${state_dir_default}" CACHE PATH "Folder of vintrel's state files")
if(NOT IS_ABSOLUTE "${VINTREL_STATE_DIR}" OR VINTREL_STATE_DIR MATCHES "[\"\\\\\n]")
  message(FATAL_ERROR "VINTREL_STATE_DIR must be an absolute path without quotes or "
                      "backslashes, not '${VINTREL_STATE_DIR}'")
endif()

install(CODE "set(state_dir [==[${VINTREL_STATE_DIR}]==])")
install(CODE [[
  set(state_dir "$ENV{DESTDIR}${state_dir}")
  if(IS_SYMLINK "${state_dir}" OR (EXISTS "${state_dir}" AND NOT IS_DIRECTORY "${state_dir}"))
    message(FATAL_ERROR "${state_dir} is not a folder; vintrel's state folder must be one")
  endif()
  if(NOT EXISTS "${state_dir}")
    message(STATUS "Making vintrel's state folder: ${state_dir}")
    file(MAKE_DIRECTORY "${state_dir}")
  endif()
  execute_process(COMMAND chmod 0700 "${state_dir}" RESULT_VARIABLE failed)
  execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(uid STREQUAL "0" AND NOT failed)
    execute_process(COMMAND chown -h 0:0 "${state_dir}" RESULT_VARIABLE failed)
  endif()
  if(failed)
    message(FATAL_ERROR "${state_dir} could not be made private (mode 0700)")
  endif()
  if(NOT uid STREQUAL "0" OR NOT "$ENV{DESTDIR}" STREQUAL "")
    message(STATUS "${state_dir} must end up owned by root with mode 0700: "
                   "chown root ${state_dir} && chmod 0700 ${state_dir}")
  endif()
]])
