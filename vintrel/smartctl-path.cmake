# SMARTCTL_PATH: the smartctl that vintrel runs as root, fixed when it is built. Only the
# system directories are searched (SMARTCTL_SEARCH_DIRS, which the configure tests
# replace): a smartctl on the builder's PATH must never become the program a set-user-ID
# plugin starts. When none is there, the fallback is remembered as such and looked up
# again by every later configure, so installing smartmontools afterwards is enough; a
# value the user gives is kept.
if(NOT DEFINED SMARTCTL_SEARCH_DIRS)
  set(SMARTCTL_SEARCH_DIRS /usr/sbin /usr/local/sbin)
endif()
set(smartctl_fallback /usr/local/sbin/smartctl)

function(check_smartctl_path value)
  if(NOT IS_ABSOLUTE "${value}" OR value MATCHES "[\"\\\\\n]")
    message(FATAL_ERROR "SMARTCTL_PATH must be an absolute path without quotes or backslashes, "
                        "not '${value}'")
  endif()
endfunction()

if(DEFINED CACHE{SMARTCTL_PATH})
  # The value as given: set(CACHE) would make an untyped relative one absolute against the
  # current directory.
  set(given "$CACHE{SMARTCTL_PATH}")
  check_smartctl_path("${given}")
  # -D, typed or not, gives the entry this help text.
  get_property(help CACHE SMARTCTL_PATH PROPERTY HELPSTRING)
  if(given STREQUAL "$CACHE{SMARTCTL_FALLBACK}" AND NOT help MATCHES "on the command line")
    unset(SMARTCTL_PATH CACHE)
  endif()
endif()

find_program(SMARTCTL_SYSTEM_PATH smartctl PATHS ${SMARTCTL_SEARCH_DIRS} NO_DEFAULT_PATH)
if(DEFINED CACHE{SMARTCTL_PATH})
  unset(SMARTCTL_FALLBACK CACHE)
elseif(SMARTCTL_SYSTEM_PATH)
  set(SMARTCTL_PATH "${SMARTCTL_SYSTEM_PATH}" CACHE FILEPATH "")
  unset(SMARTCTL_FALLBACK CACHE)
else()
  set(SMARTCTL_PATH "${smartctl_fallback}" CACHE FILEPATH "")
  set(SMARTCTL_FALLBACK "${smartctl_fallback}" CACHE INTERNAL
      "SMARTCTL_PATH is the fallback and is looked up again")
endif()
set_property(CACHE SMARTCTL_PATH PROPERTY TYPE FILEPATH)
set_property(CACHE SMARTCTL_PATH PROPERTY HELPSTRING "Full path of smartctl, run by vintrel")
check_smartctl_path("${SMARTCTL_PATH}")

if(EXISTS "${SMARTCTL_PATH}")
  message(STATUS "vintrel runs ${SMARTCTL_PATH}")
elseif(DEFINED CACHE{SMARTCTL_FALLBACK})
  message(WARNING "vintrel runs ${SMARTCTL_PATH}, which is not there: no smartctl in "
                  "${SMARTCTL_SEARCH_DIRS}. Install smartmontools and configure again, or set "
                  "SMARTCTL_PATH.")
else()
  message(WARNING "vintrel runs ${SMARTCTL_PATH}, which is not there")
endif()
