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
  "clean|low/low.cpp|// nothing breaks a rule|"
  "upward include|low/low.h|#include \"high/high.h\"|low/low.h includes high/high.h: the layer low may include only low/"
  "upward include in a source|low/low.cpp|#include \"high/high.h\"|low/low.cpp includes high/high.h"
  "route header outside its folder|high/high.cpp|#include <route.h>|high/high.cpp: \"#include <route.h>\": only low/route/ may include route.h"
  "route header in the layer, not its folder|low/low.cpp|#include \"route.h\"|low/low.cpp: \"#include \"route.h\"\": only low/route/"
  "route code outside its folder|high/high.h|#define REFUSED ROUTE_ERR_PLC|high/high.h: \"#define REFUSED ROUTE_ERR_PLC\": only low/route/ may include route.h or name its ROUTE_ codes"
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
