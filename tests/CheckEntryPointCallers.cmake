# Fails when an entry of the entry-point tables (media/LibEntries.h,
# media/player/SdlEntries.h) has no caller in the program's sources: every
# entry is one more symbol that a build of the libraries must have for
# loading to succeed, so an entry nobody calls only adds a way to fail.
# Tests and benchmarks do not count as callers.
#
#   cmake -DSOURCE_DIR=<source tree> -P CheckEntryPointCallers.cmake

cmake_minimum_required(VERSION 3.25)

set(tables media/LibEntries.h media/player/SdlEntries.h)
set(folders platform media engine profiles editors ui app cli)

set(sources "")
foreach(folder ${folders})
  file(GLOB_RECURSE found "${SOURCE_DIR}/${folder}/*.cpp" "${SOURCE_DIR}/${folder}/*.h"
       "${SOURCE_DIR}/${folder}/*.c")
  list(APPEND sources ${found})
endforeach()

set(text "")
foreach(source ${sources})
  file(READ "${source}" contents)
  string(APPEND text "${contents}\n")
endforeach()

set(missing "")
set(count 0)
foreach(table ${tables})
  file(READ "${SOURCE_DIR}/${table}" contents)
  string(REGEX MATCHALL "[XV]\\([A-Za-z_][A-Za-z0-9_]*[,)]" entries "${contents}")
  foreach(entry ${entries})
    string(REGEX REPLACE "^[XV]\\(([A-Za-z0-9_]+)[,)]$" "\\1" name "${entry}")
    if(name STREQUAL "name")
      continue()  # the macro's own parameter
    endif()
    math(EXPR count "${count} + 1")
    string(REGEX MATCH "lib::${name}[^A-Za-z0-9_]" call "${text}")
    if(NOT call)
      list(APPEND missing "${name} (${table})")
    endif()
  endforeach()
endforeach()

if(count EQUAL 0)
  message(FATAL_ERROR "no table entries found under ${SOURCE_DIR}")
endif()
if(missing)
  list(JOIN missing "\n  " lines)
  message(FATAL_ERROR "table entries without a caller in the program's sources:\n  ${lines}")
endif()
message(STATUS "${count} table entries, each with a caller")
