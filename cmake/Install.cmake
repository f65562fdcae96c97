# What an installation holds beside the programs and the drive Z: folder
# (their rules are in menu/, shell/, tools/ and cmake/ZDrive.cmake):
#   share/man/man1/zelnew.1.gz zelcmd.1.gz zelmore.1.gz zelkeys.1.gz,
#   share/man/man5/zeldos.conf.5.gz
#                                  the manual pages, made from man/*.scd by scdoc
#                                  and compressed as Debian asks (gzip -9n)
#   share/doc/zelnew/copyright     the license (packaging/copyright)
#   share/doc/zelnew/changelog.gz  the release history (packaging/changelog.in)
#   share/zeldos/zeldos.conf.example  a configuration for a typical BBS tree
#   share/zelnew/demo/             the demo drive tree of scripts/make-demo-tree,
#                                  with its own zeldos.conf (relative folders, so
#                                  a copy of it works wherever it is put)
# Every path is relative to the prefix, so the installed tree can be moved.

find_program(ZEL_SCDOC scdoc REQUIRED)
find_program(ZEL_GZIP gzip REQUIRED)

# The manual pages: man/<name>.<section>.scd -> <build>/man/<name>.<section>,
# installed as <name>.<section>.gz. -n leaves the name and time out of the
# compressed file, so the same page always gives the same bytes.
set(ZEL_MAN_PAGES zelnew.1 zelcmd.1 zelkeys.1 zeldos.conf.5)
set(ZEL_MAN_OUTPUTS)
foreach(page IN LISTS ZEL_MAN_PAGES)
  set(source ${PROJECT_SOURCE_DIR}/man/${page}.scd)
  set(output ${CMAKE_BINARY_DIR}/man/${page})
  add_custom_command(
    OUTPUT ${output} ${output}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${ZEL_SCDOC} < ${source} > ${output}
    COMMAND ${ZEL_GZIP} -9n -c ${output} > ${output}.gz
    DEPENDS ${source}
    COMMENT "Making the manual page ${page}"
    VERBATIM)
  list(APPEND ZEL_MAN_OUTPUTS ${output} ${output}.gz)
  string(REGEX REPLACE "^.*\\.([0-9])$" "\\1" section ${page})
  install(FILES ${output}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
# "more" is described in the interpreter's page; man zelmore shows that page
# through a link, as Debian installs a page's other names.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/man)
file(CREATE_LINK zelcmd.1.gz ${CMAKE_BINARY_DIR}/man/zelmore.1.gz SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/man/zelmore.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
add_custom_target(zel_man_pages ALL DEPENDS ${ZEL_MAN_OUTPUTS})

# The license and the release history, where Debian keeps a package's own:
# the copyright file in its machine-readable form, the changelog in Debian's
# format (a native package: changelog.gz, its top entry the project's
# version), signed by the package's maintainer (cmake/Packaging.cmake).
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog.in ZEL_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT ZEL_CHANGELOG_TOP MATCHES "^zelnew \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog.in starts with \"${ZEL_CHANGELOG_TOP}\": "
                      "its top entry must be version ${PROJECT_VERSION}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/doc/changelog @ONLY)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/doc/changelog.gz
  COMMAND ${ZEL_GZIP} -9n -c ${CMAKE_BINARY_DIR}/doc/changelog > ${CMAKE_BINARY_DIR}/doc/changelog.gz
  DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog
  COMMENT "Compressing the changelog"
  VERBATIM)
add_custom_target(zel_package_docs ALL DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/doc/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The example configuration.
install(FILES ${PROJECT_SOURCE_DIR}/share/zeldos.conf.example DESTINATION ${CMAKE_INSTALL_DATADIR}/zeldos)

# The demo tree, made afresh by scripts/make-demo-tree whenever the script changes.
set(ZEL_DEMO_DIR ${CMAKE_BINARY_DIR}/share/zelnew/demo)
set(ZEL_DEMO_STAMP ${CMAKE_BINARY_DIR}/share/zelnew/demo.stamp)
add_custom_command(
  OUTPUT ${ZEL_DEMO_STAMP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${ZEL_DEMO_DIR}
  COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/make-demo-tree ${ZEL_DEMO_DIR}
  COMMAND ${CMAKE_COMMAND} -E touch ${ZEL_DEMO_STAMP}
  DEPENDS ${PROJECT_SOURCE_DIR}/scripts/make-demo-tree
  COMMENT "Making the demo drive tree"
  VERBATIM)
add_custom_target(zel_demo_tree ALL DEPENDS ${ZEL_DEMO_STAMP})
install(DIRECTORY ${ZEL_DEMO_DIR} DESTINATION ${CMAKE_INSTALL_DATADIR}/zelnew USE_SOURCE_PERMISSIONS)
