# Installation (cmake --install) and the Debian package (cpack -G DEB).
#
#   bin/58zz-pc, bin/58zz-sim
#   share/man/man1/58zz-pc.1.gz, 58zz-sim.1.gz   (plain .1 where gzip is missing)
#   share/bash-completion/completions/58zz-pc, 58zz-sim
#   share/58zz-pc/58ZZ, COM1DEF, menu.txt         sample menu, its source, demo parameters
#   share/doc/58zz-pc/README.md, copyright, changelog.gz
#
# The version in the package, in the manual pages and in --version is project()'s.

include(GNUInstallDirs)

# The project's own name and address, as the changelog names it (cmake/debian/changelog).
set(ZZ_PROJECT_MAINTAINER "58zz-pc developers <58zz-pc@users.noreply.invalid>")
set(PACKAGE_MAINTAINER "${ZZ_PROJECT_MAINTAINER}"
    CACHE STRING "Maintainer named in the Debian package, as 'Name <address>'")
# A build folder made before the project had an address of its own keeps a placeholder.
if(PACKAGE_MAINTAINER STREQUAL "58zz-pc maintainers <58zz-pc@example.invalid>")
  set_property(CACHE PACKAGE_MAINTAINER PROPERTY VALUE "${ZZ_PROJECT_MAINTAINER}")
endif()

# Directories made by the installation are 0755 whatever the umask of the one who builds.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Programs.
if(TARGET 58zz-pc)
  install(TARGETS 58zz-pc RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET 58zz-sim)
  install(TARGETS 58zz-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# Bash completion, where bash-completion loads it by the program's name: its own folder
# (pkg-config's completionsdir), taken relative to its prefix so that the files go under
# this installation's prefix, which bash-completion also searches (XDG_DATA_DIRS).
set(ZZ_COMPLETIONS_DIR ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
find_program(PKG_CONFIG_EXECUTABLE pkg-config)
if(PKG_CONFIG_EXECUTABLE)
  execute_process(COMMAND ${PKG_CONFIG_EXECUTABLE} --variable=completionsdir bash-completion
    OUTPUT_VARIABLE ZZ_COMPLETIONS_FOUND OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  execute_process(COMMAND ${PKG_CONFIG_EXECUTABLE} --variable=prefix bash-completion
    OUTPUT_VARIABLE ZZ_COMPLETIONS_PREFIX OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(ZZ_COMPLETIONS_FOUND AND ZZ_COMPLETIONS_PREFIX
     AND ZZ_COMPLETIONS_FOUND MATCHES "^${ZZ_COMPLETIONS_PREFIX}/(.+)$")
    set(ZZ_COMPLETIONS_DIR ${CMAKE_MATCH_1})
  endif()
endif()
install(FILES ${CMAKE_SOURCE_DIR}/completion/58zz-pc DESTINATION ${ZZ_COMPLETIONS_DIR})
if(TARGET 58zz-sim)
  install(FILES ${CMAKE_SOURCE_DIR}/completion/58zz-sim DESTINATION ${ZZ_COMPLETIONS_DIR})
endif()

# Manual pages: written from their templates at install time, when the prefix they are to
# name is known (cmake/install_man_pages.cmake), with the version put in and compressed.
set(ZZ_MAN_SOURCES ${CMAKE_SOURCE_DIR}/man/58zz-pc.1.in)
if(TARGET 58zz-sim)
  list(APPEND ZZ_MAN_SOURCES ${CMAKE_SOURCE_DIR}/man/58zz-sim.1.in)
endif()
find_program(GZIP_EXECUTABLE gzip)
install(CODE "
  set(ZZ_MAN_SOURCES \"${ZZ_MAN_SOURCES}\")
  set(ZZ_MAN_WORK \"${CMAKE_BINARY_DIR}/man-install\")
  set(ZZ_MANDIR \"${CMAKE_INSTALL_MANDIR}\")
  set(ZZ_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
  set(ZZ_GZIP \"${GZIP_EXECUTABLE}\")
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")
  include(\"${CMAKE_SOURCE_DIR}/cmake/install_man_pages.cmake\")
")

# The sample menu (built from demo/menu.txt), its source and the demo parameter file. The
# program needs a menu file to start, so they go with the program's data, not with its
# documentation (which minimal systems leave out).
install(FILES
    ${CMAKE_BINARY_DIR}/demo/58ZZ
    ${CMAKE_SOURCE_DIR}/demo/COM1DEF
    ${CMAKE_SOURCE_DIR}/demo/menu.txt
  DESTINATION ${CMAKE_INSTALL_DATADIR}/58zz-pc)

# The documentation of the package: the user's part of the README (the developers' parts
# are marked in it), the copyright file with the licence, and the changelog.
file(READ ${CMAKE_SOURCE_DIR}/README.md ZZ_README)
set(ZZ_USER_README "")
while(1)
  string(FIND "${ZZ_README}" "<!-- developers -->" begin)
  if(begin LESS 0)
    string(APPEND ZZ_USER_README "${ZZ_README}")
    break()
  endif()
  string(SUBSTRING "${ZZ_README}" 0 ${begin} part)
  string(APPEND ZZ_USER_README "${part}")
  string(FIND "${ZZ_README}" "<!-- /developers -->" end)
  if(end LESS begin)
    message(FATAL_ERROR "README.md: a <!-- developers --> part without its <!-- /developers -->")
  endif()
  math(EXPR end "${end} + 20")
  string(SUBSTRING "${ZZ_README}" ${end} -1 ZZ_README)
endwhile()
string(REGEX REPLACE "\n\n\n+" "\n\n" ZZ_USER_README "${ZZ_USER_README}")
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/doc/README.md CONTENT "${ZZ_USER_README}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/README.md
  ${CMAKE_SOURCE_DIR}/LICENSE)

# The licence's copyright line and its text, in the layout of a Debian copyright file:
# each line indented by one blank, an empty line as " .".
file(READ ${CMAKE_SOURCE_DIR}/LICENSE ZZ_LICENSE)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" ZZ_COPYRIGHT "${ZZ_LICENSE}")
set(ZZ_COPYRIGHT "${CMAKE_MATCH_1}")
string(FIND "${ZZ_LICENSE}" "Permission is hereby granted" begin)
string(SUBSTRING "${ZZ_LICENSE}" ${begin} -1 ZZ_LICENSE_TEXT)
string(STRIP "${ZZ_LICENSE_TEXT}" ZZ_LICENSE_TEXT)
string(REPLACE "\n\n" "\n.\n" ZZ_LICENSE_TEXT "${ZZ_LICENSE_TEXT}")
string(REPLACE "\n" "\n " ZZ_LICENSE_TEXT " ${ZZ_LICENSE_TEXT}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/debian/copyright.in ${CMAKE_BINARY_DIR}/doc/copyright @ONLY)

set(ZZ_DOC_FILES ${CMAKE_BINARY_DIR}/doc/README.md ${CMAKE_BINARY_DIR}/doc/copyright)
if(GZIP_EXECUTABLE)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/doc/changelog.gz
    COMMAND ${GZIP_EXECUTABLE} -9 -n -c ${CMAKE_SOURCE_DIR}/cmake/debian/changelog
            > ${CMAKE_BINARY_DIR}/doc/changelog.gz
    DEPENDS ${CMAKE_SOURCE_DIR}/cmake/debian/changelog
    COMMENT "Compressing the changelog")
  add_custom_target(changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog.gz)
  list(APPEND ZZ_DOC_FILES ${CMAKE_BINARY_DIR}/doc/changelog.gz)
else()
  list(APPEND ZZ_DOC_FILES ${CMAKE_SOURCE_DIR}/cmake/debian/changelog)
endif()
install(FILES ${ZZ_DOC_FILES} DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_SOURCE_DIR}/examples/program.lua ${CMAKE_SOURCE_DIR}/examples/read.lua
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME 58zz-pc)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "58zz-pc")
set(CPACK_PACKAGE_CONTACT "${PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "terminal front end for 58zz device programmers")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The long description; the synopsis line is CPACK_PACKAGE_DESCRIPTION_SUMMARY.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "58zz-pc is the remote keyboard and display of a 58zz EPROM programmer on a
serial port, in an ncurses terminal of 80 x 25: it shows the device's menu and
messages, sends its commands from function keys (each with an Esc alternative),
uploads text files to the device, downloads its data into files, and keeps the
line settings in a parameter file.
.
58zz-sim is a simulated device on a pty, a model for trying and testing the
program (or any serial program) without the hardware.")

execute_process(COMMAND dpkg --print-architecture
  OUTPUT_VARIABLE ZZ_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE ZZ_DEB_ARCH_STATUS ERROR_QUIET)
if(ZZ_DEB_ARCH_STATUS EQUAL 0 AND ZZ_DEB_ARCH)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${ZZ_DEB_ARCH})
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
else()
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${CMAKE_SYSTEM_PROCESSOR})
endif()

# dpkg-shlibdeps finds the libraries the programs link (libncursesw6, libtinfo6,
# libstdc++6, libc6, ...) with their least versions; without it, the same list unversioned.
find_program(DPKG_SHLIBDEPS_EXECUTABLE dpkg-shlibdeps)
if(DPKG_SHLIBDEPS_EXECUTABLE)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libncursesw6, libstdc++6, libtinfo6")
  if(ZZ_NETWORK_PORTS)
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libgensio4")
  endif()
  if(ZZ_SCRIPTS)
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", liblua5.4-0")
  endif()
endif()

include(CPack)
