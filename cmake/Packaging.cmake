# The installation's extra parts (cmake/Install.cmake) and the Debian package.
#
# The package is what `cmake --install` lays out, under /usr:
#   cpack -G DEB --config <build>/CPackConfig.cmake -B <out>
# gives <out>/zelnew_<version>_<arch>.deb, installable with
#   apt install ./zelnew_<version>_<arch>.deb
# Its dependencies are read off the programs by dpkg-shlibdeps (dpkg-dev).
# It is a native package (its version has no Debian revision) and is meant
# to pass lintian without an error or a warning (tests/install checks it).

# Who answers for the package: the Maintainer field and the changelog's
# signature. The default is a placeholder address that lintian accepts; a
# packager sets their own: -DZEL_PACKAGE_MAINTAINER="Name <address>".
set(ZEL_PACKAGE_MAINTAINER "The ZelNEW developers <zelnew@example.org>"
    CACHE STRING "The package's maintainer, \"Name <address>\"")

include(${CMAKE_CURRENT_LIST_DIR}/Install.cmake)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zelnew)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${ZEL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "sysop's text menu for a ZelBBS board, with its DOS layer and interpreter")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "The ZelBBS sysop's everyday menu, native on Linux terminals.\n"
  "ZelNEW paints a coloured title and a boxed menu and, on a choice, shows\n"
  "the callers log page by page, starts the board through its batch file, or\n"
  "backs up and resets the log. A layer of its own stands in for the PC and\n"
  "DOS: drive letters over host folders (zeldos.conf), DOS file names, a\n"
  "command interpreter (zelcmd, drive Z:'s COMMAND.COM) and the more filter\n"
  "(zelmore, MORE.COM).\n"
  "zelkeys shows what a terminal sends for each key and how it shows the\n"
  "code page 437 glyphs.")
string(REPLACE ";" "" CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
# A BBS's tool, with the modem-era communication programs; optional, as
# every package that nothing else needs.
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The PC emulator that runs other people's 16-bit DOS programs from the
# interpreter; everything else works without it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS dosbox)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The programs go in without their debugging symbols.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

include(CPack)
