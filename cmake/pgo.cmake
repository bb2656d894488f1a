# Profile-guided optimisation of the optimised GCC builds.
#
# A received byte runs through some hundred branches of the machine, the UART, the 8259 and
# the system's receive interrupt; laid out by how they go in a real download, they cost
# about a tenth less. Before its own objects are compiled, the build makes a second,
# instrumented build of the same sources in pgo-training/, runs a download on the virtual
# PC there (the download micro-benchmark: no terminal, no pty, a scratch folder), and then
# compiles with the profile that run wrote. Code the run does not reach is optimised as
# usual (-fprofile-partial-training).
#
# The profile's files are named by the objects' paths relative to each build's folder
# (-fprofile-prefix-path), which are the same in both builds.
#
# include() this file before the targets are defined, and call zz_pgo_targets_wait() after
# the last one.

option(ZZ_PGO "Optimise with the profile of a download on the virtual PC (optimised GCC builds)" ON)
# Set only in the instrumented build: where its run writes the profile.
set(ZZ_PGO_PROFILE_OUT "" CACHE PATH "internal: the instrumented build's profile folder")
mark_as_advanced(ZZ_PGO_PROFILE_OUT)

set(ZZ_PGO_ACTIVE OFF)
if(ZZ_PGO_PROFILE_OUT)
  add_compile_options(-fprofile-generate=${ZZ_PGO_PROFILE_OUT} -fprofile-update=single
                      -fprofile-prefix-path=${CMAKE_BINARY_DIR})
  add_link_options(-fprofile-generate=${ZZ_PGO_PROFILE_OUT})
elseif(ZZ_PGO AND NOT SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU"
       AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo)$")
  set(ZZ_PGO_ACTIVE ON)
  set(ZZ_PGO_PROFILE ${CMAKE_BINARY_DIR}/pgo-profile)
  set(ZZ_PGO_USE -fprofile-use=${ZZ_PGO_PROFILE} -fprofile-prefix-path=${CMAKE_BINARY_DIR}
                 -fprofile-partial-training -Wno-missing-profile)
  add_compile_options(${ZZ_PGO_USE})
  add_link_options(${ZZ_PGO_USE})
endif()

function(zz_pgo_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    zz_pgo_collect_targets(${sub} sub_targets)
    list(APPEND targets ${sub_targets})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(zz_pgo_targets_wait)
  if(ZZ_PGO_PROFILE_OUT)
    # The training program of the instrumented build.
    add_executable(pgo_training ${CMAKE_SOURCE_DIR}/bench/receive_micro.cpp
      ${CMAKE_SOURCE_DIR}/tests/support/scripted_pc.cpp ${CMAKE_SOURCE_DIR}/tests/support/test_file_system.cpp)
    target_include_directories(pgo_training PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(pgo_training PRIVATE system ${ZZ_HOST_LIBRARIES} sim pc)
    return()
  endif()
  if(NOT ZZ_PGO_ACTIVE)
    return()
  endif()
  zz_pgo_collect_targets(${CMAKE_SOURCE_DIR} targets)
  # With make, the instrumented build shares the jobs of the build that started it.
  if(CMAKE_GENERATOR MATCHES "Makefiles")
    set(build_command $(MAKE) pgo_training)
  else()
    cmake_host_system_information(RESULT jobs QUERY NUMBER_OF_LOGICAL_CORES)
    set(build_command ${CMAKE_COMMAND} --build <BINARY_DIR> --target pgo_training --parallel ${jobs})
  endif()
  include(ExternalProject)
  # Rebuilt and run at every build, so that the profile always matches the sources: the
  # instrumented build is incremental, and the run takes a second or two.
  ExternalProject_Add(pgo_profile
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/pgo-training
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE} -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
               -DBUILD_TESTING=OFF -DZZ_PGO=OFF -DZZ_PGO_PROFILE_OUT=${ZZ_PGO_PROFILE}
    BUILD_COMMAND ${build_command}
    INSTALL_COMMAND ${CMAKE_COMMAND} -DPROGRAM=<BINARY_DIR>/pgo_training -DPROFILE=${ZZ_PGO_PROFILE}
                    -P ${CMAKE_SOURCE_DIR}/cmake/pgo_training_run.cmake
    BUILD_ALWAYS ON)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT target STREQUAL "pgo_profile")
      add_dependencies(${target} pgo_profile)
    endif()
  endforeach()
endfunction()
