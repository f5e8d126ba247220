# What an operator needs beside the plugins, where Debian's engines and tools look for it:
# Nagios 4 reads every file in /etc/nagios-plugins/config, Icinga 2's plugins-contrib
# include every file in its plugins-contrib.d; the man pages, the README and the examples.
# A prefix other than /usr puts them under that prefix, as the plugins.
set(DOC_DIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/quorlane-vintrel-belrask" CACHE STRING
    "Where the README and the examples are installed (relative paths are under the prefix)")

# GNUInstallDirs' rule: the prefixes / and /usr keep their configuration in /etc.
set(nagios_config_dir "${CMAKE_INSTALL_SYSCONFDIR}/nagios-plugins/config")
if(CMAKE_INSTALL_FULL_SYSCONFDIR STREQUAL "/etc")
  set(nagios_config_dir "/etc/nagios-plugins/config")
endif()
install(FILES contrib/nagios/quorlane-vintrel-belrask.cfg DESTINATION ${nagios_config_dir})
install(FILES contrib/icinga2/quorlane-vintrel-belrask.conf
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icinga2/include/plugins-contrib.d)
install(FILES man/quorlane.1 man/belrask.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES man/vintrel.8 DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
install(FILES README.md DESTINATION ${DOC_DIR})
install(FILES contrib/nagios/quorlane-vintrel-belrask-services.cfg.example
              contrib/icinga2/quorlane-vintrel-belrask-services.conf.example
              contrib/icinga2/quorlane-vintrel-belrask-agent.conf.example
        DESTINATION ${DOC_DIR}/examples)
install(FILES contrib/nrpe/quorlane-vintrel-belrask.cfg DESTINATION ${DOC_DIR}/examples
        RENAME quorlane-vintrel-belrask-nrpe.cfg)
