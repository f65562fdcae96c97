# What an installation holds beside the programs and the drive Z: folder
# (their rules are in menu/, shell/, tools/ and cmake/ZDrive.cmake):
#   share/man/man1/zelnew.1 zelcmd.1 zelmore.1 zelkeys.1, share/man/man5/zeldos.conf.5
#                                  the manual pages, made from man/*.scd by scdoc
#   share/zeldos/zeldos.conf.example  a configuration for a typical BBS tree
#   share/zelnew/demo/             the demo drive tree of scripts/make-demo-tree,
#                                  with its own zeldos.conf (relative folders, so
#                                  a copy of it works wherever it is put)
# Every path is relative to the prefix, so the installed tree can be moved.

find_program(ZEL_SCDOC scdoc REQUIRED)

# The manual pages: man/<name>.<section>.scd -> <build>/man/<name>.<section>.
set(ZEL_MAN_PAGES zelnew.1 zelcmd.1 zelkeys.1 zeldos.conf.5)
set(ZEL_MAN_OUTPUTS)
foreach(page IN LISTS ZEL_MAN_PAGES)
  set(source ${PROJECT_SOURCE_DIR}/man/${page}.scd)
  set(output ${CMAKE_BINARY_DIR}/man/${page})
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${ZEL_SCDOC} < ${source} > ${output}
    DEPENDS ${source}
    COMMENT "Making the manual page ${page}"
    VERBATIM)
  list(APPEND ZEL_MAN_OUTPUTS ${output})
  string(REGEX REPLACE "^.*\\.([0-9])$" "\\1" section ${page})
  install(FILES ${output} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
# "more" is described in the interpreter's page; man zelmore shows that page.
file(WRITE ${CMAKE_BINARY_DIR}/man/zelmore.1 ".so man1/zelcmd.1\n")
install(FILES ${CMAKE_BINARY_DIR}/man/zelmore.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
add_custom_target(zel_man_pages ALL DEPENDS ${ZEL_MAN_OUTPUTS})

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
