# The kit for plug-in authors, installed with `cmake --install`:
#
#   include/tessaro-plugin/   platform/, host/ and framework/ headers
#   lib/                      the framework and host binding libraries (and,
#                             natively, the platform stand-in and the
#                             substitute host's library TESSARO.EXE)
#   lib/cmake/TessaroPlugin/  the CMake package: Tessaro::framework,
#                             Tessaro::tessaro, tessaro_add_plugin()
#   bin/                      the substitute host: tessaro (natively) or
#                             TESSARO.EXE (win32), to validate and run plug-ins
#
# Everything is found relative to the package file, so the prefix can move.
include(CMakePackageConfigHelpers)

set(TESSARO_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/TessaroPlugin)

install(TARGETS tc_platform_headers tc_platform tc_host tc_framework
  EXPORT TessaroPluginTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(TARGETS tessaro EXPORT TessaroPluginTargets RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(NOT WIN32)
  # The host's services live in a shared library the plug-in finds in the
  # process by its name; tessaro and that library find theirs beside or below.
  install(TARGETS tessaro_host LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  file(RELATIVE_PATH bin_to_lib /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
  set_target_properties(tessaro PROPERTIES INSTALL_RPATH "$ORIGIN/${bin_to_lib}")
  set_target_properties(tessaro_host PROPERTIES INSTALL_RPATH "$ORIGIN")
endif()

foreach(folder platform host framework)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/${folder}/ DESTINATION ${TESSARO_INSTALL_INCLUDEDIR}/${folder}
    FILES_MATCHING PATTERN "*.h" PATTERN "*.inc" PATTERN "posix" EXCLUDE)
endforeach()

install(EXPORT TessaroPluginTargets NAMESPACE Tessaro:: DESTINATION ${TESSARO_PACKAGE_DIR})

configure_package_config_file(cmake/TessaroPluginConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/TessaroPluginConfig.cmake
  INSTALL_DESTINATION ${TESSARO_PACKAGE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/TessaroPluginConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/TessaroPluginConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/TessaroPluginConfigVersion.cmake
  cmake/TessaroPluginFunctions.cmake
  cmake/tessaro_plugin.def
  DESTINATION ${TESSARO_PACKAGE_DIR})
if(WIN32)
  # For authors who cross-compile: the toolchain this build used.
  install(FILES cmake/toolchain-mingw-i686.cmake DESTINATION ${TESSARO_PACKAGE_DIR})
endif()
