# Release packages, named with VONDRIK_VERSION from the root CMakeLists.txt.
#
# Linux (cpack in a Linux build): a tarball of the install tree
#   vondrik-VERSION-linux-ARCH/{bin/vondrik, bin/plcsim, lib/libostrel.so*,
#   lib/pkgconfig/ostrel.pc, lib/cmake/ostrel/, share/vondrik/*, include/ostrel.h}
# ("lib" is GNUInstallDirs' library directory for the prefix configured.)
# and a Debian package of the same tree below /opt/vondrik (see
# packaging/CPackOptions.cmake for why there).
#
# Windows (target windows-zip in the cross build): a zip with vondrik.exe,
# ostrel.dll, plcsim.exe, the example profiles, the simulator configurations
# and README.txt side by side in one folder, as they go into a monitor's
# sensor folder.
#
# Packages are written to VONDRIK_PACKAGE_DIR (scripts/package.sh: dist/).
set(VONDRIK_PACKAGE_DIR ${CMAKE_BINARY_DIR}/packages CACHE PATH "Where release packages are written")

if(WIN32)
  # Each file names its version in Windows' file properties.
  enable_language(RC)
  function(vondrik_version_resource target description type)
    set(VONDRIK_RC_DESCRIPTION ${description})
    set(VONDRIK_RC_FILETYPE ${type})
    get_target_property(kind ${target} TYPE)
    set(VONDRIK_RC_FILE ${target}.exe)
    if(kind STREQUAL "SHARED_LIBRARY")
      set(VONDRIK_RC_FILE ${target}.dll)
    endif()
    set(VONDRIK_RC_NAME ${target})
    configure_file(${PROJECT_SOURCE_DIR}/packaging/version.rc.in
                   ${CMAKE_BINARY_DIR}/packaging/${target}.rc @ONLY)
    target_sources(${target} PRIVATE ${CMAKE_BINARY_DIR}/packaging/${target}.rc)
  endfunction()
  vondrik_version_resource(vondrik "Vondrik S7 block information sensor" VFT_APP)
  vondrik_version_resource(ostrel "ostrel S7 client library" VFT_DLL)
  vondrik_version_resource(plcsim "plcsim simulated S7 controller" VFT_APP)

  set(VONDRIK_ZIP_NAME vondrik-${VONDRIK_VERSION}-windows-x64)
  set(VONDRIK_ZIP_STAGE ${CMAKE_BINARY_DIR}/zip-stage)
  # Windows readers expect CR LF line ends in a text file.
  configure_file(${PROJECT_SOURCE_DIR}/packaging/README-windows.txt.in
                 ${CMAKE_BINARY_DIR}/packaging/README.txt @ONLY NEWLINE_STYLE CRLF)
  add_custom_target(windows-zip
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${VONDRIK_ZIP_STAGE}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VONDRIK_ZIP_STAGE}/${VONDRIK_ZIP_NAME} ${VONDRIK_PACKAGE_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy
            $<TARGET_FILE:vondrik> $<TARGET_FILE:ostrel> $<TARGET_FILE:plcsim>
            ${PROJECT_SOURCE_DIR}/examples/Press3.Prf ${PROJECT_SOURCE_DIR}/examples/Profiler.Prf
            ${PROJECT_SOURCE_DIR}/examples/plcsim.conf ${PROJECT_SOURCE_DIR}/examples/plcsim-logo.conf
            ${CMAKE_BINARY_DIR}/packaging/README.txt
            ${VONDRIK_ZIP_STAGE}/${VONDRIK_ZIP_NAME}/
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/packaging/prtg-lookups
            ${VONDRIK_ZIP_STAGE}/${VONDRIK_ZIP_NAME}/prtg-lookups
    COMMAND ${CMAKE_STRIP} --strip-unneeded
            ${VONDRIK_ZIP_STAGE}/${VONDRIK_ZIP_NAME}/$<TARGET_FILE_NAME:vondrik>
            ${VONDRIK_ZIP_STAGE}/${VONDRIK_ZIP_NAME}/$<TARGET_FILE_NAME:ostrel>
            ${VONDRIK_ZIP_STAGE}/${VONDRIK_ZIP_NAME}/$<TARGET_FILE_NAME:plcsim>
    COMMAND ${CMAKE_COMMAND} -E rm -f ${VONDRIK_PACKAGE_DIR}/${VONDRIK_ZIP_NAME}.zip
    COMMAND ${CMAKE_COMMAND} -E chdir ${VONDRIK_ZIP_STAGE}
            ${CMAKE_COMMAND} -E tar cf ${VONDRIK_PACKAGE_DIR}/${VONDRIK_ZIP_NAME}.zip --format=zip ${VONDRIK_ZIP_NAME}
    DEPENDS vondrik ostrel plcsim
    COMMENT "Windows zip ${VONDRIK_PACKAGE_DIR}/${VONDRIK_ZIP_NAME}.zip"
    VERBATIM)
  return()
endif()

string(TOLOWER ${CMAKE_SYSTEM_NAME} VONDRIK_SYSTEM)
set(CPACK_PACKAGE_NAME vondrik)
set(CPACK_PACKAGE_VENDOR "Vondrik")
set(CPACK_PACKAGE_VERSION ${VONDRIK_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "S7 PLC block information sensor for network monitors")
set(CPACK_PACKAGE_DESCRIPTION
    "Vondrik is started by a network monitor once per scan: it connects to one Siemens S7 PLC "
    "or LOGO! controller over ISO-on-TCP, reads the block information of one program block and "
    "reports its eight flag bits as channels in the monitor's EXE/XML format. With the S7 client "
    "library ostrel and the controller simulator plcsim.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGE_FILE_NAME vondrik-${VONDRIK_VERSION}-${VONDRIK_SYSTEM}-${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_PACKAGE_DIRECTORY ${VONDRIK_PACKAGE_DIR})
set(CPACK_GENERATOR TGZ DEB)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Vondrik maintainers")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/lib)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/CPackOptions.cmake)

include(CPack)
