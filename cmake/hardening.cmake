# The protections Debian gives the programs it builds, for every build of these plugins
# (vintrel runs set-user-ID root): stack protector, stack clash protection, control flow
# protection where the target has it, checked libc calls when optimising, position
# independent executables, and relocations made read-only and bound at start-up.
# Flags the builder already gives (dpkg-buildflags in the Debian package) stay as they are.
include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)
include(CheckLinkerFlag)
include(CheckPIESupported)

set(CMAKE_POSITION_INDEPENDENT_CODE ON)
check_pie_supported(OUTPUT_VARIABLE pie_error LANGUAGES CXX)
if(NOT CMAKE_CXX_LINK_PIE_SUPPORTED)
  message(WARNING "The plugins are not linked as position independent executables: ${pie_error}")
endif()

foreach(flag -fstack-protector-strong -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "HAVE${flag}" have)
  check_cxx_compiler_flag(${flag} ${have})
  if(${have})
    add_compile_options(${flag})
  else()
    message(STATUS "The compiler or target lacks ${flag}")
  endif()
endforeach()

check_linker_flag(CXX "LINKER:-z,relro,-z,now" HAVE_RELRO_NOW)
if(HAVE_RELRO_NOW)
  add_link_options("LINKER:-z,relro,-z,now")
endif()

# _FORTIFY_SOURCE works only when optimising, and the sanitizers find more without it (its
# checked calls bypass their interceptors). A level the builder or the compiler sets is kept.
string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type)
set(build_flags "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${build_type}}")
string(REGEX MATCHALL "(^| )-O[^ ]*" levels "${build_flags}")
list(POP_BACK levels level)
set(CMAKE_REQUIRED_FLAGS -O2)
check_cxx_source_compiles("#ifndef _FORTIFY_SOURCE\n#error\n#endif\nint main() {}"
                          COMPILER_FORTIFIES)
unset(CMAKE_REQUIRED_FLAGS)
if(level AND NOT level MATCHES "-O0$" AND NOT build_flags MATCHES "_FORTIFY_SOURCE"
   AND NOT COMPILER_FORTIFIES AND NOT SANITIZE AND NOT FUZZ)
  add_compile_definitions(_FORTIFY_SOURCE=2)
endif()
