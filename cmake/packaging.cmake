# cpack -G DEB: one Debian package with the tool, the library, the public headers and the
# pkg-config file, from the tree's install rules.
set(CPACK_PACKAGE_NAME sorvex)
set(CPACK_PACKAGE_VENDOR "Halcyte")
set(CPACK_PACKAGE_CONTACT "Sorvex developers <sorvex@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Matrix surround upmixer: stereo PCM to 3 to 6 channels")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
# Works out the libsndfile and libstdc++ dependencies from the binaries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
include(CPack)
