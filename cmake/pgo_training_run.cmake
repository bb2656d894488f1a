# Runs the instrumented build's training program (cmake/pgo.cmake), its old profile removed
# first. A run that fails leaves the build without a profile, optimised as usual, and says so.
#   cmake -DPROGRAM=... -DPROFILE=... -P pgo_training_run.cmake
file(REMOVE_RECURSE ${PROFILE})
execute_process(COMMAND ${PROGRAM} --bytes 2000000 --repeat 1
                RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  file(REMOVE_RECURSE ${PROFILE})
  message(WARNING "The profile run failed (${result}: ${errors}); the build goes on without a profile.")
endif()
