# vondrik_json_library(): the interface target vondrik_json, nlohmann-json
# (Debian's nlohmann-json3-dev), header-only: what includes it compiles it in
# and the program binds no library for it.
#
# A native build takes the package's CMake configuration. A cross build (the
# Windows one) cannot put the host's /usr/include on its include path, where
# glibc's headers would stand before the cross compiler's: it takes the
# host's nlohmann/ directory alone, linked into the build tree.
function(vondrik_json_library)
  if(TARGET vondrik_json)
    return()
  endif()
  add_library(vondrik_json INTERFACE)
  if(NOT CMAKE_CROSSCOMPILING)
    find_package(nlohmann_json 3 REQUIRED)
    target_link_libraries(vondrik_json INTERFACE nlohmann_json::nlohmann_json)
    return()
  endif()
  find_path(VONDRIK_NLOHMANN_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT VONDRIK_NLOHMANN_INCLUDE)
    message(FATAL_ERROR "nlohmann/json.hpp not found: install nlohmann-json3-dev")
  endif()
  set(include ${CMAKE_BINARY_DIR}/nlohmann-json-include)
  file(MAKE_DIRECTORY ${include})
  file(CREATE_LINK ${VONDRIK_NLOHMANN_INCLUDE}/nlohmann ${include}/nlohmann SYMBOLIC)
  target_include_directories(vondrik_json SYSTEM INTERFACE ${include})
endfunction()
