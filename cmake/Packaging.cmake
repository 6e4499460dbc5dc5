# Release packages, named with VONDRIK_VERSION from the root CMakeLists.txt.
#
# Linux (cpack in a Linux build): a tarball of the install tree
#   vondrik-VERSION-linux-ARCH/{bin/vondrik, bin/plcsim, lib/libostrel.so*,
#   lib/pkgconfig/ostrel.pc, lib/cmake/ostrel/, include/ostrel.h,
#   share/vondrik/*, share/doc/{vondrik,ostrel}/, share/man/man{1,3}/}
# ("lib" is GNUInstallDirs' library directory for the prefix configured:
# lib/x86_64-linux-gnu for /usr on Debian, as scripts/package.sh configures)
# and a Debian package of the same tree below /usr, with the state directory
# /var/lib/vondrik (see packaging/CPackOptions.cmake).
#
# Windows (target windows-zip in the cross build): a zip with vondrik.exe,
# ostrel.dll, vondrik-web.dll, plcsim.exe, the example profiles, the simulator configurations,
# the PRTG value lookups and README.txt side by side in one folder, as they go
# into a monitor's sensor folder.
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
    get_target_property(name ${target} OUTPUT_NAME)
    if(NOT name)
      set(name ${target})
    endif()
    set(VONDRIK_RC_FILE ${name}.exe)
    if(kind STREQUAL "SHARED_LIBRARY" OR kind STREQUAL "MODULE_LIBRARY")
      set(VONDRIK_RC_FILE ${name}.dll)
    endif()
    set(VONDRIK_RC_NAME ${name})
    configure_file(${PROJECT_SOURCE_DIR}/packaging/version.rc.in
                   ${CMAKE_BINARY_DIR}/packaging/${target}.rc @ONLY)
    target_sources(${target} PRIVATE ${CMAKE_BINARY_DIR}/packaging/${target}.rc)
  endfunction()
  vondrik_version_resource(vondrik "Vondrik S7 block information sensor" VFT_APP)
  vondrik_version_resource(ostrel "ostrel S7 client library" VFT_DLL)
  vondrik_version_resource(plcsim "plcsim simulated S7 controller" VFT_APP)
  if(TARGET vondrik_web_module)
    vondrik_version_resource(vondrik_web_module "Vondrik web route (S7-1200/1500)" VFT_DLL)
  endif()

  set(VONDRIK_ZIP_NAME vondrik-${VONDRIK_VERSION}-windows-x64)
  set(VONDRIK_ZIP_STAGE ${CMAKE_BINARY_DIR}/zip-stage)
  # Windows readers expect CR LF line ends in a text file.
  configure_file(${PROJECT_SOURCE_DIR}/packaging/README-windows.txt.in
                 ${CMAKE_BINARY_DIR}/packaging/README.txt @ONLY NEWLINE_STYLE CRLF)
  # The web route's module, when it is built, goes beside vondrik.exe: the
  # only DLL the route loads that is not Windows' own.
  set(VONDRIK_ZIP_MODULE "")
  set(VONDRIK_ZIP_MODULE_STAGED "")
  if(TARGET vondrik_web_module)
    set(VONDRIK_ZIP_MODULE $<TARGET_FILE:vondrik_web_module>)
    set(VONDRIK_ZIP_MODULE_STAGED ${VONDRIK_ZIP_STAGE}/${VONDRIK_ZIP_NAME}/$<TARGET_FILE_NAME:vondrik_web_module>)
  endif()
  add_custom_target(windows-zip
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${VONDRIK_ZIP_STAGE}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VONDRIK_ZIP_STAGE}/${VONDRIK_ZIP_NAME} ${VONDRIK_PACKAGE_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy
            $<TARGET_FILE:vondrik> $<TARGET_FILE:ostrel> $<TARGET_FILE:plcsim> ${VONDRIK_ZIP_MODULE}
            ${PROJECT_SOURCE_DIR}/examples/Press3.Prf ${PROJECT_SOURCE_DIR}/examples/Profiler.Prf
            ${PROJECT_SOURCE_DIR}/examples/plcsim.conf ${PROJECT_SOURCE_DIR}/examples/plcsim-logo.conf
            ${PROJECT_SOURCE_DIR}/examples/plcsim-program.conf ${PROJECT_SOURCE_DIR}/examples/plcsim-health.conf
            ${PROJECT_SOURCE_DIR}/examples/plcsim-s7-400.conf
            ${CMAKE_BINARY_DIR}/packaging/README.txt
            ${VONDRIK_ZIP_STAGE}/${VONDRIK_ZIP_NAME}/
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/packaging/prtg-lookups
            ${VONDRIK_ZIP_STAGE}/${VONDRIK_ZIP_NAME}/prtg-lookups
    COMMAND ${CMAKE_STRIP} --strip-unneeded
            ${VONDRIK_ZIP_STAGE}/${VONDRIK_ZIP_NAME}/$<TARGET_FILE_NAME:vondrik>
            ${VONDRIK_ZIP_STAGE}/${VONDRIK_ZIP_NAME}/$<TARGET_FILE_NAME:ostrel>
            ${VONDRIK_ZIP_STAGE}/${VONDRIK_ZIP_NAME}/$<TARGET_FILE_NAME:plcsim>
            ${VONDRIK_ZIP_MODULE_STAGED}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${VONDRIK_PACKAGE_DIR}/${VONDRIK_ZIP_NAME}.zip
    COMMAND ${CMAKE_COMMAND} -E chdir ${VONDRIK_ZIP_STAGE}
            ${CMAKE_COMMAND} -E tar cf ${VONDRIK_PACKAGE_DIR}/${VONDRIK_ZIP_NAME}.zip --format=zip ${VONDRIK_ZIP_NAME}
    DEPENDS vondrik ostrel plcsim $<TARGET_NAME_IF_EXISTS:vondrik_web_module>
    COMMENT "Windows zip ${VONDRIK_PACKAGE_DIR}/${VONDRIK_ZIP_NAME}.zip"
    VERBATIM)
  return()
endif()

# What a Linux admin reads: the README, the changelog (Debian's format, made
# from CHANGELOG.md), the copyright file and the monitors' configuration
# snippets, in share/doc/vondrik of every install tree.
set(VONDRIK_MAINTAINER "Vondrik maintainers <maintainers@vondrik.invalid>")
set(VONDRIK_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/vondrik)
find_program(GZIP_COMMAND gzip REQUIRED)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}/CHANGELOG.md
          -DOUTPUT=${CMAKE_BINARY_DIR}/packaging/changelog.gz -DGZIP=${GZIP_COMMAND}
          -DMAINTAINER=${VONDRIK_MAINTAINER} -P ${PROJECT_SOURCE_DIR}/packaging/debian-changelog.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/packaging/debian-changelog.cmake
  COMMENT "Changelog in Debian's format"
  VERBATIM)
add_custom_target(vondrik_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/packaging/copyright
              ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  DESTINATION ${VONDRIK_DOC_DIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/packaging/monitors/ DESTINATION ${VONDRIK_DOC_DIR}/monitors)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/packaging/collectors/ DESTINATION ${VONDRIK_DOC_DIR}/collectors)

string(TOLOWER ${CMAKE_SYSTEM_NAME} VONDRIK_SYSTEM)
set(CPACK_PACKAGE_NAME vondrik)
set(CPACK_PACKAGE_VENDOR "Vondrik")
set(CPACK_PACKAGE_VERSION ${VONDRIK_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "S7 PLC sensor for network monitors")
# Debian's extended description: lines of at most 80 characters, an empty
# line as " .".
set(CPACK_PACKAGE_DESCRIPTION [=[Vondrik is started by a network monitor (PRTG, Icinga 2, Nagios Core,
Checkmk, Telegraf) once per scan: it connects to one Siemens S7-300/400 PLC
or LOGO! controller over ISO-on-TCP, reads, and reports channels and a
message as PRTG's EXE/XML, as lines, or as a Nagios plugin. Four checks:
 - flags: the eight flag bits of one program block;
 - posture: CPU mode, protection, and changes of the program, the hardware
   configuration or one block against a baseline;
 - program watch: every block of the program against a baseline;
 - health: fault LEDs, forcing, cycle time and new diagnostic events.
It only reads and changes nothing on the controller. With the S7 client
library ostrel, the controller simulator plcsim, the manual pages and the
monitors' configuration snippets.]=])
set(CPACK_PACKAGE_FILE_NAME vondrik-${VONDRIK_VERSION}-${VONDRIK_SYSTEM}-${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_PACKAGE_DIRECTORY ${VONDRIK_PACKAGE_DIR})
set(CPACK_GENERATOR TGZ DEB)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VONDRIK_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# --program --content loads OpenSSL's libcrypto.so.3 at run time (no other run
# does): recommended, not a dependency of every run.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libssl3")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/lib)
# libostrel.so.1 is a public library in the system's library directory: a
# shlibs file for packages built against it, and the loader's cache renewed
# on install and removal (ldconfig trigger).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The maintainer scripts create /var/lib/vondrik and remove it on purge; the
# trigger renews the loader's cache for libostrel.so.1.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/debian/postinst ${PROJECT_SOURCE_DIR}/packaging/debian/postrm
    ${PROJECT_SOURCE_DIR}/packaging/debian/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/CPackOptions.cmake)

include(CPack)
