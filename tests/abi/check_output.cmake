# Runs a command and checks its exit status and output.
#
#   cmake -DEXPECT_FAILURE=ON|OFF -DEXPECTED=<file of regular expressions, one a line>
#         -P check_output.cmake -- <command> [arguments...]
cmake_minimum_required(VERSION 3.25)
set(command)
set(collect OFF)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
  if(collect)
    list(APPEND command "${CMAKE_ARGV${i}}")
  elseif(CMAKE_ARGV${i} STREQUAL "--")
    set(collect ON)
  endif()
endforeach()

execute_process(COMMAND ${command} OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status)
message("${output}")
if(EXPECT_FAILURE AND status EQUAL 0)
  message(FATAL_ERROR "expected a failing exit status, got 0")
elseif(NOT EXPECT_FAILURE AND NOT status EQUAL 0)
  message(FATAL_ERROR "exit status ${status}\n${errors}")
endif()
file(STRINGS ${EXPECTED} patterns)
foreach(pattern IN LISTS patterns)
  if(NOT output MATCHES "${pattern}")
    message(FATAL_ERROR "output lacks a line matching: ${pattern}")
  endif()
endforeach()
