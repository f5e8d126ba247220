# Debian package of the plugins: cpack -G DEB in a build configured for the system
# layout (tools/package.sh does that).

set(CPACK_PACKAGE_NAME "quorlane-vintrel-belrask")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "Plugin maintainers <root@localhost>" CACHE STRING
    "Maintainer named in the Debian package")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "monitoring plugins for free memory, SMART sector counts and TFTP")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Checks for Nagios, Icinga, Naemon and other hosts that speak the classic plugin
convention: quorlane (free memory from BSD sysctl figures), vintrel (reallocated,
pending and offline-uncorrectable sectors, read with smartctl) and belrask (a TFTP
server serves a file). vintrel is installed set-user-ID root, since smartctl needs
root to read SMART data.")
set(CPACK_DEBIAN_PACKAGE_SECTION "net")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")

# dpkg-shlibdeps works out the library versions the programs really need; without it
# (no dpkg-dev), the C and C++ runtimes of Debian 12's compiler are named by hand.
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
if(DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 11)")
endif()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "smartmontools")

# A package for the system must run the system's smartctl as root, nothing else.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr" AND DEFINED SMARTCTL_PATH
   AND NOT SMARTCTL_PATH STREQUAL "/usr/sbin/smartctl")
  message(WARNING "vintrel is built for ${SMARTCTL_PATH}; Debian's smartctl is "
                  "/usr/sbin/smartctl (configure with -DSMARTCTL_PATH=/usr/sbin/smartctl)")
endif()

include(CPack)
