# Runs one fuzzer briefly from its committed seeds. New inputs go to a working
# folder in the build tree, so the source tree stays untouched; a crash
# leaves its input there too, named crash-*.
#   cmake -DFUZZER=binary -DSEEDS=folder -DWORK=folder [-DDICT=file] -P run_fuzzer.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/corpus)
set(dictionary "")
if(DICT)
  set(dictionary -dict=${DICT})
endif()
execute_process(
  COMMAND ${FUZZER} ${WORK}/corpus ${SEEDS} ${dictionary} -max_total_time=20 -max_len=4096
          -rss_limit_mb=1024 -timeout=10 -print_final_stats=1 -artifact_prefix=${WORK}/
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the fuzzer found a failing input (exit ${rc}); see ${WORK}")
endif()
