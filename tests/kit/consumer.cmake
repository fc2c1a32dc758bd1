# A plug-in author's path through the kit, end to end: install this build
# under a prefix, move the prefix elsewhere (the package must not remember
# where it was installed), configure the Layer Swap example as a project of
# its own against it, build it, and run its tests (validation and scenarios
# in the installed substitute host).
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
message(STATUS "Layer Swap built from the installed package and validated")
