# The sensor's layers as library targets, and the rule that keeps them apart.
#
# vondrik_route_library(<header> <folder>)
#   Only the files under <folder> (relative to the source root, such as
#   plc/s7) may include the library header <header> (such as ostrel.h) or
#   name the library's codes (<HEADER NAME>_ followed by a capital, such as
#   OSTREL_ERR_PLC). <folder> may name several folders and files joined by
#   "+" (plc/web+report/json_writer.cpp). Call it before the layers.
#
# vondrik_route_folder(<folder> OPENED_BY <file>...)
#   The headers of <folder> (a route's binding, such as plc/s7) may be
#   included only by the files under <folder> and by the files named (relative
#   to the source root, such as run/s7_route.cpp: the one file that opens the
#   route); nothing else of any layer sees the binding. Call it before the
#   layers.
#
# vondrik_add_layer(<target> DIRECTORY <dir> [USES <dir>...] SOURCES <file>...)
#   Adds the static library <target> built from the sources of <dir>, and a
#   check that runs before it compiles: every file of the layer (sources and
#   headers) may include its own layer's headers and those of the layers named
#   by USES, nothing else of the project, and keeps to the route libraries'
#   folders. A wrong include fails the build with the file and the rule it
#   breaks. The caller links the target with the layers of USES.
set(VONDRIK_LAYER_CHECK_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/CheckLayerIncludes.cmake)

set(VONDRIK_ROUTE_LIBRARIES "")
macro(vondrik_route_library header folder)
  list(APPEND VONDRIK_ROUTE_LIBRARIES "${header}=${folder}")
endmacro()

set(VONDRIK_ROUTE_FOLDERS "")
macro(vondrik_route_folder folder)
  cmake_parse_arguments(route_folder "" "" "OPENED_BY" ${ARGN})
  list(JOIN route_folder_OPENED_BY "+" route_folder_openers)
  list(APPEND VONDRIK_ROUTE_FOLDERS "${folder}=${route_folder_openers}")
endmacro()

function(vondrik_add_layer target)
  cmake_parse_arguments(PARSE_ARGV 1 layer "" "DIRECTORY" "USES;SOURCES")
  if(NOT layer_DIRECTORY OR NOT layer_SOURCES)
    message(FATAL_ERROR "vondrik_add_layer(${target}): DIRECTORY and SOURCES are required")
  endif()
  add_library(${target} STATIC ${layer_SOURCES})

  set(root ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB_RECURSE layer_files CONFIGURE_DEPENDS
    ${root}/${layer_DIRECTORY}/*.h ${root}/${layer_DIRECTORY}/*.cpp ${root}/${layer_DIRECTORY}/*.h.in)
  list(SORT layer_files)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/layer-checks/${layer_DIRECTORY}.checked)
  string(REPLACE ";" "," uses "${layer_USES}")
  string(REPLACE ";" "," route "${VONDRIK_ROUTE_LIBRARIES}")
  string(REPLACE ";" "," route_folders "${VONDRIK_ROUTE_FOLDERS}")
  string(REPLACE ";" "," files "${layer_files}")
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DROOT=${root} -DLAYER=${layer_DIRECTORY} "-DUSES=${uses}"
            "-DROUTE_LIBRARIES=${route}" "-DROUTE_FOLDERS=${route_folders}" "-DFILES=${files}" -DSTAMP=${stamp} -P ${VONDRIK_LAYER_CHECK_SCRIPT}
    DEPENDS ${layer_files} ${VONDRIK_LAYER_CHECK_SCRIPT}
    COMMENT "Checking the includes of the layer ${layer_DIRECTORY}"
    VERBATIM)
  add_custom_target(${target}_includes DEPENDS ${stamp})
  add_dependencies(${target} ${target}_includes)
endfunction()
