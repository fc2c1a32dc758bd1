# tessaro_add_plugin(NAME SOURCES file... [OUTPUT_NAME name] [LIBRARIES target...])
#
# Builds a Tessaro plug-in module from SOURCES, linked with Tessaro::framework
# (and LIBRARIES). The module exports the six entry points of host/extension.h
# and nothing else: on 32-bit Windows a DLL whose stdcall entry points are
# exported under their plain names, with the C++ runtime linked in; elsewhere
# a shared object "NAME.so" for the substitute host.
function(tessaro_add_plugin name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "OUTPUT_NAME" "SOURCES;LIBRARIES")
  if(NOT arg_SOURCES)
    message(FATAL_ERROR "tessaro_add_plugin(${name}): no SOURCES")
  endif()
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tessaro_add_plugin(${name}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  add_library(${name} MODULE ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE Tessaro::framework ${arg_LIBRARIES})
  target_compile_features(${name} PRIVATE cxx_std_20)
  # Only the entry points, marked in host/extension.h, leave the module.
  set_target_properties(${name} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  if(arg_OUTPUT_NAME)
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${arg_OUTPUT_NAME})
  endif()
  if(WIN32)
    # The definition file maps each decorated stdcall name to its plain name;
    # --kill-at keeps the decorated ones out of the export table.
    target_sources(${name} PRIVATE "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/tessaro_plugin.def")
    target_link_options(${name} PRIVATE -Wl,--kill-at -static -static-libgcc -static-libstdc++)
    set_target_properties(${name} PROPERTIES SUFFIX ".dll")
  else()
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
    set_target_properties(${name} PROPERTIES SUFFIX ".so")
  endif()
endfunction()

# tessaro_add_plugin_tests(NAME [SCENARIOS file...] [PROFILE name])
#
# CTest tests that load the plug-in target NAME into the substitute host
# Tessaro::tessaro: NAME.validate runs `tessaro validate` (with the named
# profile's checks too, when given), NAME.scenarios runs the scenario files.
# On 32-bit Windows the host runs under Wine with a virtual display
# (xvfb-run), as alerts need one; WINEPREFIX and the like come from the
# environment.
function(tessaro_add_plugin_tests name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PROFILE" "SCENARIOS")
  set(module $<TARGET_FILE:${name}>)
  set(host $<TARGET_FILE:Tessaro::tessaro>)
  set(run ${host})
  set(drive "")
  if(WIN32)
    set(run xvfb-run -a wine ${host})
    # Wine's drive Z: is the root of the machine's file system.
    set(drive "Z:")
  endif()
  set(profile "")
  if(arg_PROFILE)
    set(profile --profile ${arg_PROFILE})
  endif()
  add_test(NAME ${name}.validate COMMAND ${run} validate --plugin ${drive}${module} ${profile})
  if(arg_SCENARIOS)
    list(TRANSFORM arg_SCENARIOS PREPEND "${drive}")
    add_test(NAME ${name}.scenarios COMMAND ${run} scenarios --plugin ${drive}${module} ${arg_SCENARIOS})
  endif()
endfunction()
