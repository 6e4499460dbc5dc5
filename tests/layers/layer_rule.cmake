# The layer rule of cmake/Layers.cmake, each case a real configure and build of
# a copy of fixture/ with one line added to one file: the clean tree builds,
# every broken rule fails the build naming the file and the rule.
# cmake -DFIXTURE=<dir> -DMODULE=<Layers.cmake> -DSCRATCH=<dir> -DGENERATOR=<g>
#       -DCOMPILER=<c++> -P layer_rule.cmake
cmake_minimum_required(VERSION 3.20)

set(failures "")
# case name | file of the copy | line added at its top | text the build must
# print (empty: the build must succeed)
set(cases
  "clean|plc/plc.cpp|// nothing breaks a rule|"
  "upward include|plc/plc.h|#include \"checks/checks.h\"|plc/plc.h includes checks/checks.h: the layer plc may include only plc/"
  "upward include in a source|plc/plc.cpp|#include \"checks/checks.h\"|plc/plc.cpp includes checks/checks.h"
  "route header outside its folder|checks/checks.cpp|#include <route.h>|checks/checks.cpp: \"#include <route.h>\": only plc/s7/ may include route.h"
  "route header in the layer, not its folder|plc/plc.cpp|#include \"route.h\"|plc/plc.cpp: \"#include \"route.h\"\": only plc/s7/"
  "route code outside its folder|checks/checks.h|#define REFUSED ROUTE_ERR_PLC|checks/checks.h: \"#define REFUSED ROUTE_ERR_PLC\": only plc/s7/ may include route.h or name its ROUTE_ codes"
  "library header in a file its rule names|checks/checks.cpp|#include <shared.h>|"
  "library header beside the file its rule names|checks/checks.h|#include <shared.h>|checks/checks.h: \"#include <shared.h>\": only plc/s7/ and checks/checks.cpp may include shared.h"
  "binding seen by a check|checks/checks.cpp|#include \"plc/s7/binding.h\"|checks/checks.cpp includes plc/s7/binding.h: only plc/s7/ and run/route_opening.cpp may include the headers of plc/s7/"
  "binding seen by a check's header|checks/checks.h|#include \"plc/s7/binding.h\"|checks/checks.h includes plc/s7/binding.h: only plc/s7/"
  "binding seen by the run beyond its route opening|run/run.cpp|#include \"plc/s7/binding.h\"|run/run.cpp includes plc/s7/binding.h: only plc/s7/ and run/route_opening.cpp"
  "binding seen by its own layer outside its folder|plc/plc.h|#include \"plc/s7/binding.h\"|plc/plc.h includes plc/s7/binding.h: only plc/s7/"
)

set(index 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(LENGTH fields count)
  list(GET fields 0 name)
  list(GET fields 1 file)
  list(GET fields 2 added)
  set(expected "")
  if(count GREATER 3)
    list(GET fields 3 expected)
  endif()
  math(EXPR index "${index} + 1")
  set(tree ${SCRATCH}/case${index})
  file(REMOVE_RECURSE ${tree})
  file(COPY ${FIXTURE}/ DESTINATION ${tree}/source)
  file(READ ${tree}/source/${file} body)
  file(WRITE ${tree}/source/${file} "${added}\n${body}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${tree}/source -B ${tree}/build -G ${GENERATOR}
            -DCMAKE_CXX_COMPILER=${COMPILER} -DVONDRIK_LAYERS_MODULE=${MODULE}
    RESULT_VARIABLE configured OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT configured EQUAL 0)
    list(APPEND failures "${name}: the fixture did not configure:\n${out}")
    continue()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${tree}/build
    RESULT_VARIABLE built OUTPUT_VARIABLE out ERROR_VARIABLE out)
  # CMake folds long messages: compare with the line breaks taken out.
  string(REGEX REPLACE "[ \n]+" " " flat "${out}")
  string(REGEX REPLACE "[ \n]+" " " expected "${expected}")
  if(expected STREQUAL "")
    if(NOT built EQUAL 0)
      list(APPEND failures "${name}: the build failed:\n${out}")
    endif()
  elseif(built EQUAL 0)
    list(APPEND failures "${name}: the build succeeded")
  else()
    string(FIND "${flat}" "${expected}" at)
    if(at LESS 0)
      list(APPEND failures "${name}: the build failed without \"${expected}\":\n${out}")
    endif()
  endif()
  file(REMOVE_RECURSE ${tree})
endforeach()

if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
message(STATUS "${index} cases")
