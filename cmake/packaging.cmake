# Installation (cmake --install) and the Debian package (cpack -G DEB).
#
#   bin/58zz-pc, bin/58zz-sim
#   share/man/man1/58zz-pc.1.gz, 58zz-sim.1.gz   (plain .1 where gzip is missing)
#   share/58zz-pc/58ZZ, COM1DEF, menu.txt         sample menu, its source, demo parameters
#   share/doc/58zz-pc/README.md
#
# The version in the package, in the manual pages and in --version is project()'s.

include(GNUInstallDirs)

set(PACKAGE_MAINTAINER "58zz-pc maintainers <58zz-pc@example.invalid>"
    CACHE STRING "Maintainer named in the Debian package, as 'Name <address>'")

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

# Manual pages: the version goes in at configure time, then each page is compressed with
# gzip -9n (no name, no time stamp, so the same page gives the same bytes) as Debian
# wants them.
set(ZZ_MAN_PAGES 58zz-pc.1)
if(TARGET 58zz-sim)
  list(APPEND ZZ_MAN_PAGES 58zz-sim.1)
endif()
find_program(GZIP_EXECUTABLE gzip)
set(ZZ_MAN_OUTPUTS)
foreach(page ${ZZ_MAN_PAGES})
  set(source ${CMAKE_SOURCE_DIR}/man/${page})
  set(page_out ${CMAKE_BINARY_DIR}/man/${page})
  configure_file(${source} ${page_out} @ONLY)
  if(GZIP_EXECUTABLE)
    add_custom_command(OUTPUT ${page_out}.gz
      COMMAND ${GZIP_EXECUTABLE} -9 -n -k -f ${page_out}
      DEPENDS ${page_out}
      COMMENT "Compressing manual page ${page}")
    list(APPEND ZZ_MAN_OUTPUTS ${page_out}.gz)
  else()
    list(APPEND ZZ_MAN_OUTPUTS ${page_out})
  endif()
endforeach()
add_custom_target(man_pages ALL DEPENDS ${ZZ_MAN_OUTPUTS})
install(FILES ${ZZ_MAN_OUTPUTS} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The sample menu (built from demo/menu.txt), its source and the demo parameter file. The
# program needs a menu file to start, so they go with the program's data, not with its
# documentation (which minimal systems leave out).
install(FILES
    ${CMAKE_BINARY_DIR}/demo/58ZZ
    ${CMAKE_SOURCE_DIR}/demo/COM1DEF
    ${CMAKE_SOURCE_DIR}/demo/menu.txt
  DESTINATION ${CMAKE_INSTALL_DATADIR}/58zz-pc)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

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
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libgensio4, libncursesw6, libstdc++6, libtinfo6")
endif()

include(CPack)
