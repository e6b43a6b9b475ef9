# Install rules for the link program as a Linux service, and its Debian
# package through CPack (tools/package.sh). The places follow Debian's
# conventions for a service package, and the unit names the same places:
#   /usr/bin/KorvelVela                          the program
#   /lib/systemd/system/korvelvela.service       the unit
#   /usr/lib/sysusers.d/korvelvela.conf          the user korvel
#   /usr/lib/tmpfiles.d/korvelvela.conf          the program folder /var/lib/korvelvela
#   /usr/share/doc/korvelvela/examples/KorvelVela.xml   a settings file to start from
#   /usr/share/doc/korvelvela/examples/korvelvela.rules.yml   alert rules for Prometheus
# A plain "cmake --install" puts them in the same places unless a prefix is given.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX /usr CACHE PATH "Install prefix; the unit expects /usr" FORCE)
endif()

# Installing (and so packaging) needs only the program, not the tests and
# tools: tools/package.sh builds the program target before CPack runs.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(KORVEL_PACKAGE_CONTACT "KorvelVela developers <korvelvela@rezadovodi.nl>"
    CACHE STRING "Maintainer of the Debian package")
set(KORVEL_DEB_VERSION ${PROJECT_VERSION})
set(korvel_service_dir ${CMAKE_SOURCE_DIR}/tools/service)
set(korvel_package_dir ${CMAKE_SOURCE_DIR}/tools/package)
set(korvel_doc_dir share/doc/korvelvela)

install(TARGETS KorvelVela RUNTIME DESTINATION bin)
install(FILES ${korvel_service_dir}/korvelvela.service DESTINATION /lib/systemd/system)
install(FILES ${korvel_service_dir}/korvelvela.sysusers DESTINATION lib/sysusers.d RENAME korvelvela.conf)
install(FILES ${korvel_service_dir}/korvelvela.tmpfiles DESTINATION lib/tmpfiles.d RENAME korvelvela.conf)
install(FILES ${korvel_package_dir}/KorvelVela.xml.example DESTINATION ${korvel_doc_dir}/examples
        RENAME KorvelVela.xml)
install(FILES ${korvel_service_dir}/korvelvela.rules.yml DESTINATION ${korvel_doc_dir}/examples)
install(FILES ${CMAKE_SOURCE_DIR}/tools/sql/KorvelVelaVerwerkt.sql DESTINATION ${korvel_doc_dir}/examples)
install(FILES ${korvel_package_dir}/copyright DESTINATION ${korvel_doc_dir})

# Debian wants the changelog and the manual page compressed to the most, without
# a time stamp in the gzip header. The changelog's date is the build's, or the
# one SOURCE_DATE_EPOCH names (tools/package.sh sets the last commit's).
find_program(KORVEL_GZIP gzip)
if(KORVEL_GZIP)
  set(korvel_gen ${CMAKE_BINARY_DIR}/package)
  function(korvel_gzip source target)
    execute_process(COMMAND ${KORVEL_GZIP} -9nc INPUT_FILE ${source} OUTPUT_FILE ${target} COMMAND_ERROR_IS_FATAL ANY)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  endfunction()
  string(TIMESTAMP KORVEL_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
  configure_file(${korvel_package_dir}/changelog.in ${korvel_gen}/changelog @ONLY)
  korvel_gzip(${korvel_gen}/changelog ${korvel_gen}/changelog.gz)
  korvel_gzip(${korvel_package_dir}/KorvelVela.1 ${korvel_gen}/KorvelVela.1.gz)
  install(FILES ${korvel_gen}/changelog.gz DESTINATION ${korvel_doc_dir})
  install(FILES ${korvel_gen}/KorvelVela.1.gz DESTINATION share/man/man1)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvelvela)
set(CPACK_PACKAGE_VERSION ${KORVEL_DEB_VERSION})
set(CPACK_PACKAGE_CONTACT ${KORVEL_PACKAGE_CONTACT})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # korvelvela_<version>_amd64.deb
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.rezadovodi.nl/korvelvela")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "link between a taxi dispatch database and the Vela terminal driver")
# The extended description; CPack indents its lines and writes the empty one as " .".
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "KorvelVela runs beside the Vuruv Korvel dispatch system of a taxi company,
unattended, day and night. Events that the Vela in-vehicle terminals report
through their communication driver become updates of the dispatch database;
rides, withdrawals and chat texts that dispatchers leave in the database
become commands for the terminals.

This package runs it as a systemd service under its own user, with its
program folder in /var/lib/korvelvela. The service starts once a settings
file KorvelVela.xml has been put there; an example is in
/usr/share/doc/korvelvela/examples. The link's counters can be written as a
metrics file for the textfile collector of the Prometheus node exporter.")
# The libraries the program links come from dpkg-shlibdeps. Qt loads its SQL
# drivers as plug-ins, which dpkg-shlibdeps does not see: SQLite (embedded
# database) and ODBC (SQL Server). The ODBC driver for SQL Server, FreeTDS,
# is recommended: a site may use another. The window needs a platform plug-in,
# which a server does not.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6sql6-sqlite, libqt6sql6-odbc, systemd | systemd-standalone-sysusers, systemd | systemd-standalone-tmpfiles")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "tdsodbc")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "qt6-qpa-plugins, prometheus-node-exporter")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${korvel_package_dir}/postinst ${korvel_package_dir}/prerm ${korvel_package_dir}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)
include(CPack)
