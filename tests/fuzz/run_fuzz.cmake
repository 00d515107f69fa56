# Builds a fuzz target in its own clang build (kept under the main build folder), writes its seed
# corpus and runs it for a bounded number of inputs. Run by CTest:
#   cmake -DSOURCE_DIR=... -DFUZZ_BUILD_DIR=... -DTARGET=... -DSEED_COMMAND=... -DFFMPEG_SEEDS=...
#         -DWORK_DIR=... -DRUNS=... -P run_fuzz.cmake
# SEED_COMMAND (";"-list) gets the seed folder as its last argument; FFMPEG_SEEDS lists
# "name|ffmpeg arguments" entries written into the seed folder when ffmpeg is present.
foreach(variable SOURCE_DIR FUZZ_BUILD_DIR TARGET WORK_DIR RUNS)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "run_fuzz.cmake needs -D${variable}=...")
  endif()
endforeach()

function(run_step)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed (${result}): ${ARGN}")
  endif()
endfunction()

if(NOT EXISTS ${FUZZ_BUILD_DIR}/build.ninja)
  run_step(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${FUZZ_BUILD_DIR} -G Ninja
           -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
           -DQUORLANE_FUZZ=ON -DQUORLANE_BUILD_GUI=OFF)
endif()
run_step(${CMAKE_COMMAND} --build ${FUZZ_BUILD_DIR} --target ${TARGET} -j 2)

set(seeds ${WORK_DIR}/seeds)
set(found ${WORK_DIR}/found)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${seeds} ${found})
if(SEED_COMMAND)
  run_step(${SEED_COMMAND} ${seeds})
endif()
# Inputs that longer runs found to reach further than the written seeds.
file(GLOB kept ${SOURCE_DIR}/tests/fuzz/corpus/${TARGET}/*)
if(kept)
  file(COPY ${kept} DESTINATION ${seeds})
endif()
find_program(FFMPEG ffmpeg)
if(FFMPEG)
  foreach(entry IN LISTS FFMPEG_SEEDS)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 name)
    list(GET parts 1 arguments)
    separate_arguments(arguments UNIX_COMMAND "${arguments}")
    run_step(${FFMPEG} -hide_banner -loglevel error -y ${arguments} ${seeds}/${name})
  endforeach()
endif()

# New inputs go to the first folder; the seeds stay as written. Fixed seed and run count.
run_step(${FUZZ_BUILD_DIR}/fuzz/${TARGET} -seed=1 -runs=${RUNS} -max_len=65536 -timeout=20
         -rss_limit_mb=2048 -malloc_limit_mb=1024 -print_final_stats=1 -artifact_prefix=${WORK_DIR}/
         ${found} ${seeds})
