# Read by cpack for each generator (CPACK_PROJECT_CONFIG_FILE).
#
# The Debian package installs where Debian's policy puts a package's files:
# /usr/bin, the library in /usr/lib/<multiarch> (the build is configured with
# the prefix /usr, so GNUInstallDirs picks that directory), documentation in
# /usr/share/doc/vondrik, the manual pages in /usr/share/man. The sensor still
# finds libostrel.so.1 through its run path $ORIGIN/../lib/<multiarch>, which
# Debian accepts, and also through the loader's own directories. The tarball
# holds the same tree under its own top directory, for any prefix.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()
