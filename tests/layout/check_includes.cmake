# Checks that the folders of the installed kit depend one way, and that the
# plug-ins (tonecross and the examples) build on the kit alone: each folder
# includes only the project headers of the folders it may build on.
#
#   cmake -DSOURCE_DIR=<repository root> -P check_includes.cmake
cmake_minimum_required(VERSION 3.25)

# "folder: project folders its files may include"
set(rules
  "platform: platform"
  "host: host platform"
  "framework/core: framework/core host platform"
  "framework/music: framework/music framework/document framework/core host platform"
  "framework/document: framework/document framework/music framework/core host platform"
  "framework/ui: framework/ui framework/core host platform"
  "plugin: plugin framework host platform"
  "examples: framework host platform")

set(faults "")
foreach(rule IN LISTS rules)
  string(REGEX REPLACE "[: ]+" ";" parts "${rule}")
  list(GET parts 0 folder)
  list(SUBLIST parts 1 -1 allowed)
  file(GLOB_RECURSE files "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp" "${SOURCE_DIR}/${folder}/*.inc")
  foreach(file IN LISTS files)
    file(STRINGS "${file}" includes REGEX "^#[ \t]*include \"[^\"]+\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^#[ \t]*include \"([^\"]+)\".*" "\\1" header "${line}")
      set(ok OFF)
      foreach(prefix IN LISTS allowed)
        if(header MATCHES "^${prefix}/")
          set(ok ON)
        endif()
      endforeach()
      if(NOT ok)
        file(RELATIVE_PATH name "${SOURCE_DIR}" "${file}")
        string(APPEND faults "  ${name} includes ${header}\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "includes against the layering:\n${faults}")
endif()
message(STATUS "every folder includes only what it builds on")
