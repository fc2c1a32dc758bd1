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

# CLI11 (header-only) for the substitute host's command line. The win32 build
# sees only CLI11's headers, through a symlinked include directory, never the
# rest of the build machine's /usr/include.
if(WIN32)
  set(TONECROSS_CLI11_INCLUDE ${CMAKE_BINARY_DIR}/_cli11/include)
  if(NOT EXISTS ${TONECROSS_CLI11_INCLUDE}/CLI/CLI.hpp)
    if(NOT EXISTS /usr/include/CLI/CLI.hpp)
      message(FATAL_ERROR "CLI11 headers not found in /usr/include/CLI (Debian package libcli11-dev)")
    endif()
    file(MAKE_DIRECTORY ${TONECROSS_CLI11_INCLUDE})
    file(CREATE_LINK /usr/include/CLI ${TONECROSS_CLI11_INCLUDE}/CLI SYMBOLIC)
  endif()
  add_library(CLI11::CLI11 INTERFACE IMPORTED)
  target_include_directories(CLI11::CLI11 SYSTEM INTERFACE ${TONECROSS_CLI11_INCLUDE})
else()
  find_package(CLI11 CONFIG REQUIRED)
endif()
