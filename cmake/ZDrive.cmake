# The drive Z: folder beside the programs: share/zeldos/z, holding
#   COMMAND.COM -> the command interpreter (bin/zelcmd)
#   ZELNEW.EXE  -> the menu program       (bin/zelnew)
#   MORE.COM    -> the "more" filter      (bin/zelmore)
# as relative symbolic links, so the build tree or an installation can be
# moved as a whole. The DOS layer finds the folder from the running program
# as <its bin folder>/../share/zeldos/z.
#
# The links are made when the build is configured and do not depend on the
# program targets: they dangle until the programs are built.

set(ZEL_ZDRIVE_LINKS
  "COMMAND.COM=zelcmd"
  "ZELNEW.EXE=zelnew"
  "MORE.COM=zelmore"
)

# The build tree: ${CMAKE_BINARY_DIR}/share/zeldos/z -> ../../../bin/<program>.
set(ZEL_ZDRIVE_BUILD_DIR ${CMAKE_BINARY_DIR}/share/zeldos/z)
file(MAKE_DIRECTORY ${ZEL_ZDRIVE_BUILD_DIR})
foreach(link IN LISTS ZEL_ZDRIVE_LINKS)
  string(REPLACE "=" ";" pair "${link}")
  list(GET pair 0 dos_name)
  list(GET pair 1 program)
  file(CREATE_LINK ../../../bin/${program} ${ZEL_ZDRIVE_BUILD_DIR}/${dos_name} SYMBOLIC)
endforeach()

# The layer looks for the folder at <bin>/../share/zeldos/z: the install
# folders may be changed (GNUInstallDirs' CMAKE_INSTALL_BINDIR and
# CMAKE_INSTALL_DATADIR) only as long as the data folder stays "share"
# beside the programs' folder, or the installed programs would not find
# drive Z:.
cmake_path(GET CMAKE_INSTALL_FULL_BINDIR PARENT_PATH ZEL_BIN_PARENT)
cmake_path(APPEND ZEL_BIN_PARENT share OUTPUT_VARIABLE ZEL_DATADIR_EXPECTED)
cmake_path(NORMAL_PATH ZEL_DATADIR_EXPECTED)
cmake_path(SET ZEL_DATADIR_GIVEN NORMALIZE "${CMAKE_INSTALL_FULL_DATADIR}")
if(NOT ZEL_DATADIR_GIVEN STREQUAL ZEL_DATADIR_EXPECTED)
  message(FATAL_ERROR "The programs find drive Z: as <their bin folder>/../share/zeldos/z: "
                      "CMAKE_INSTALL_DATADIR (${CMAKE_INSTALL_FULL_DATADIR}) must be "
                      "${ZEL_DATADIR_EXPECTED}, beside CMAKE_INSTALL_BINDIR (${CMAKE_INSTALL_FULL_BINDIR})")
endif()

# The installation: ${CMAKE_INSTALL_DATADIR}/zeldos/z with links to the
# programs in ${CMAKE_INSTALL_BINDIR}, made at install time under the prefix
# and DESTDIR in force then.
install(CODE "
  set(zdir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/zeldos/z\")
  file(RELATIVE_PATH to_bin \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/zeldos/z\"
       \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(MAKE_DIRECTORY \"\${zdir}\")
  foreach(link ${ZEL_ZDRIVE_LINKS})
    string(REPLACE \"=\" \";\" pair \"\${link}\")
    list(GET pair 0 dos_name)
    list(GET pair 1 program)
    message(STATUS \"Installing: \${zdir}/\${dos_name} -> \${to_bin}/\${program}\")
    file(CREATE_LINK \"\${to_bin}/\${program}\" \"\${zdir}/\${dos_name}\" SYMBOLIC)
  endforeach()
")
