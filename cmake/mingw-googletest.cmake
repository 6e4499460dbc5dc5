# Included at the end of project() in the cross build for Windows (see
# mingw-w64-x86_64.cmake): there is no GoogleTest package for mingw, so the
# build compiles Debian's GoogleTest sources (package googletest) itself and
# lets find_package(GTest) find the targets made here.
if(DEFINED VONDRIK_TESTS AND NOT VONDRIK_TESTS)
  return()
endif()

set(VONDRIK_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for the cross build")
if(NOT EXISTS ${VONDRIK_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found in ${VONDRIK_GOOGLETEST_SOURCE}: "
                      "apt-get install googletest, or configure with -DVONDRIK_TESTS=OFF")
endif()

set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${VONDRIK_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# A package configuration that only confirms the targets above exist.
set(GTest_DIR ${CMAKE_CURRENT_LIST_DIR}/mingw-googletest CACHE PATH "" FORCE)
