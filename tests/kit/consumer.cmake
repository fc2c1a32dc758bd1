# A plug-in author's path through the kit, end to end: install this build
# under a prefix, move the prefix elsewhere (the package must not remember
# where it was installed), configure the Layer Swap example as a project of
# its own against it, build it, run its tests (validation and scenarios
# in the installed substitute host) and run it on a score.
#
#   cmake -DBUILD_DIR=<this build> -DSOURCE_DIR=<repository> -DWORK_DIR=<scratch>
#         [-DTOOLCHAIN=ON] [-DBUILD_TYPE=...] [-DCXX_FLAGS=...] [-DOBJDUMP=...]
#         -P consumer.cmake
cmake_minimum_required(VERSION 3.25)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " shown "${ARGN}")
    message(FATAL_ERROR "failed (${status}): ${shown}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/staged)
file(RENAME ${WORK_DIR}/staged ${WORK_DIR}/prefix)
set(prefix ${WORK_DIR}/prefix)

set(configure -S ${SOURCE_DIR}/examples/layerswap -B ${WORK_DIR}/layerswap -G Ninja
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=${BUILD_TYPE} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}")
if(TOOLCHAIN)
  list(APPEND configure -DCMAKE_TOOLCHAIN_FILE=${prefix}/lib/cmake/TessaroPlugin/toolchain-mingw-i686.cmake)
endif()
run(${CMAKE_COMMAND} ${configure})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/layerswap)
if(OBJDUMP)
  run(${CMAKE_COMMAND} -DOBJDUMP=${OBJDUMP} -DMODULE=${WORK_DIR}/layerswap/layerswap.dll
      -P ${SOURCE_DIR}/tests/abi/check_exports.cmake)
endif()
run(${CMAKE_CTEST_COMMAND} --test-dir ${WORK_DIR}/layerswap --output-on-failure)

# On a score (native builds, where the host reads MusicXML): exchanging the
# piano's layers 1 and 2 in two measures gives their notes the second
# voice; exchanging them again gives the score back byte for byte.
if(NOT TOOLCHAIN)
  set(sample ${SOURCE_DIR}/examples/tonecross-sample.musicxml)
  set(swap ${prefix}/bin/tessaro run --plugin ${WORK_DIR}/layerswap/layerswap.so --command 0 --select 2:1-2)
  run(${swap} ${sample} -o ${WORK_DIR}/swapped.musicxml)
  run(${swap} ${WORK_DIR}/swapped.musicxml -o ${WORK_DIR}/back.musicxml)
  file(READ ${WORK_DIR}/swapped.musicxml swapped)
  string(FIND "${swapped}" "<voice>2</voice>" second)
  if(second EQUAL -1)
    message(FATAL_ERROR "Layer Swap on the sample wrote no note of the second voice")
  endif()
  file(READ ${sample} original)
  file(READ ${WORK_DIR}/back.musicxml back)
  if(NOT original STREQUAL back)
    message(FATAL_ERROR "exchanging the layers twice did not give the sample back")
  endif()
endif()
message(STATUS "Layer Swap built from the installed package, validated and run on a score")
