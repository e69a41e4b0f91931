# Runs the frame-reader fuzzer for $TOLVANE_FUZZ_SECONDS seconds (default 60)
# from the seed corpus; any crash, leak or sanitizer report fails the run.
set(seconds 60)
if(DEFINED ENV{TOLVANE_FUZZ_SECONDS} AND NOT "$ENV{TOLVANE_FUZZ_SECONDS}" STREQUAL "")
  set(seconds "$ENV{TOLVANE_FUZZ_SECONDS}")
endif()

file(MAKE_DIRECTORY ${CORPUS} ${ARTIFACTS})
set(ENV{ASAN_OPTIONS} "detect_leaks=1:abort_on_error=1")
set(ENV{UBSAN_OPTIONS} "print_stacktrace=1:halt_on_error=1")

message(STATUS "fuzzing the frame reader for ${seconds} s")
execute_process(
  COMMAND ${FUZZER} -max_total_time=${seconds} -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -dict=${DICT}
          -artifact_prefix=${ARTIFACTS}/ ${CORPUS} ${SEEDS}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the fuzzer found a problem (exit ${rc}); the input is kept in ${ARTIFACTS}")
endif()
