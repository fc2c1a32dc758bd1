# Third-party libraries, all from Debian packages.
# Native builds use the installed packages; the win32 build compiles GoogleTest
# from the sources Debian ships in /usr/src/googletest.
if(TONECROSS_BUILD_TESTS)
  if(WIN32)
    set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/_googletest EXCLUDE_FROM_ALL SYSTEM)
  else()
    find_package(GTest REQUIRED)
  endif()
endif()
if(TONECROSS_BUILD_BENCH AND NOT WIN32)
  find_package(benchmark REQUIRED)
endif()
