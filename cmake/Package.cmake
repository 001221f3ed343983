# The Debian package: `cpack -G DEB` in the build folder (or
# scripts/package) makes markvidd_VERSION_ARCH.deb from the install rules,
# with the library dependencies read from the programs by dpkg-shlibdeps.
# Its contents are exactly what `cmake --install` puts under /usr.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME markvidd)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Markvidd developers")
set(CPACK_PACKAGE_CONTACT "Markvidd developers <markvidd@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "random landscapes to glide over, and a screen saver")
# The long description, after the summary; "." is an empty line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Markvidd makes random landscapes of water and land from eight octaves of
value noise, shaded by their slopes. A click builds one, its height setting
the sea level, and the picture then glides endlessly, steered by the
pointer, or is flown over in a low view above the ground.
.
The package holds the window program (markvidd), which also runs by itself
and as an xscreensaver hack, and markvidd-render, which writes the same
landscapes as pictures, heightmaps and normal maps for terrain tools.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Texts need a font fontconfig can find; the screen saver needs its daemon.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core | fonts-liberation2")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xscreensaver")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
# Folders as Debian wants them whatever the umask of the build.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
