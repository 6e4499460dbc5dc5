# Read by cpack for each generator (CPACK_PROJECT_CONFIG_FILE).
#
# The Debian package installs below /opt/vondrik (bin/, lib/, include/,
# share/vondrik/) rather than /usr: the tree stays as cmake --install lays it
# out, the sensor finds libostrel.so.1 through its run path $ORIGIN/../lib,
# the library stays out of the system's library directories (programs of
# one's own find it through the tree's pkg-config file and CMake package),
# and a monitor's sensor entry names one stable path, /opt/vondrik/bin/vondrik.
# The tarball holds the same tree under its own top directory.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX /opt/vondrik)
endif()
