# Run by cmake --install (and by CPack's staging install): writes each manual page with
# the folders of the prefix it is installed under, which is known only now (cmake
# --install --prefix, CPack's /usr), then compresses it with gzip -9n (no name, no time
# stamp, so the same page gives the same bytes) as Debian wants them.
#
# Set by the install code that includes it: ZZ_MAN_SOURCES (the pages' templates, *.1.in),
# ZZ_MAN_WORK (a folder in the build tree), ZZ_MANDIR and ZZ_DATADIR (as
# GNUInstallDirs has them, relative to the prefix or absolute), ZZ_GZIP (empty: pages stay plain) and
# PROJECT_VERSION.

function(zz_full_path out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

# What the pages name: the sample folder of this installation.
zz_full_path(data_full "${ZZ_DATADIR}")
set(ZZ_SAMPLE_DIR "${data_full}/58zz-pc")
# In roff a hyphen that is to be typed as one is written \-.
string(REPLACE "-" "\\-" ZZ_SAMPLE_DIR_ROFF "${ZZ_SAMPLE_DIR}")
zz_full_path(man_full "${ZZ_MANDIR}")

file(MAKE_DIRECTORY "${ZZ_MAN_WORK}")
set(pages)
foreach(source ${ZZ_MAN_SOURCES})
  get_filename_component(page "${source}" NAME_WLE)  # 58zz-pc.1.in: 58zz-pc.1
  configure_file("${source}" "${ZZ_MAN_WORK}/${page}" @ONLY)
  if(ZZ_GZIP)
    execute_process(COMMAND "${ZZ_GZIP}" -9 -n -f "${ZZ_MAN_WORK}/${page}"
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "gzip ${ZZ_MAN_WORK}/${page} failed")
    endif()
    list(APPEND pages "${ZZ_MAN_WORK}/${page}.gz")
  else()
    list(APPEND pages "${ZZ_MAN_WORK}/${page}")
  endif()
endforeach()
file(INSTALL DESTINATION "${man_full}/man1" TYPE FILE
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
     FILES ${pages})
