# Reads a Windows module's export table with objdump and checks that it
# exports exactly the six plug-in entry points, by plain name, and nothing
# else (no decorated stdcall names, no ordinal-only entries).
#
#   cmake -DOBJDUMP=<objdump> -DMODULE=<dll> -P check_exports.cmake
cmake_minimum_required(VERSION 3.25)
set(expected
  TessaroExtensionEnumerate
  TessaroExtensionGetMenuStatus
  TessaroExtensionInit
  TessaroExtensionInvoke
  TessaroExtensionTerminate
  TessaroExtensionVersion)

execute_process(COMMAND ${OBJDUMP} -p ${MODULE} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} -p ${MODULE} failed")
endif()
if(NOT dump MATCHES "file format pei-i386")
  message(FATAL_ERROR "${MODULE} is not a 32-bit Windows module")
endif()

string(REGEX MATCH "Export Address Table[ \t]+([0-9a-fA-F]+)" _ "${dump}")
math(EXPR addressCount "0x${CMAKE_MATCH_1}")
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n(([ \t]+\\[[ 0-9]+\\] [^\n]+\n)*)" _ "${dump}")
# One name per row "\t[   n] Name".
string(REGEX REPLACE "[ \t]*\\[[ 0-9]+\\] ([^\n]*)\n" "\\1;" names "${CMAKE_MATCH_1}")
list(REMOVE_ITEM names "")
list(SORT names)

message(STATUS "exported names: ${names}")
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "${MODULE} exports [${names}], expected exactly [${expected}]")
endif()
if(NOT addressCount EQUAL 6)
  message(FATAL_ERROR "${MODULE} has ${addressCount} export addresses, expected 6")
endif()
message(STATUS "${MODULE}: exactly the six entry points")
