# The Debian package, made by CPack from the install rules (tools/make-deb).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME harrowdig)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the Harrowdig project")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "resource extractor for Infinity Engine game archives")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # harrowdig_VERSION_ARCH.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${HARROWDIG_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# CPack puts the summary above this as the synopsis line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Harrowdig gets resources out of the game archives of Baldur's Gate and the
other Infinity Engine games. It reads the game's index chitin.key, its .bif
archives and its string table dialog.tlk; lists the archives; extracts a
whole archive into a folder with a log of every file written; and, in its
editor window Harrowlook, lists one archive's resources with check boxes,
shows their details and extracts the checked ones.
.
harrowdig-cli does the same work from a terminal, for scripts and modders.")

include(CPack)
