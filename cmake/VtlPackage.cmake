# The Debian package: `cpack -G DEB` in a build configured with
# CMAKE_INSTALL_PREFIX=/usr (scripts/package.sh does both). Its dependencies
# are found by dpkg-shlibdeps from the libraries the program links, and
# named here for those it loads by soname when first used (printing,
# backups, PDF output), which dpkg-shlibdeps cannot see: the versions are
# the ones the functions called need.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "vitalogue")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Health files: a household's medical history in a text-mode program")
set(CPACK_PACKAGE_DESCRIPTION
    "A full-screen text-mode program that keeps the medical history of a\nhousehold's members, with expense reports, emergency cards and backups.")
set(CPACK_PACKAGE_CONTACT "Vitalogue maintainers <maintainers@vitalogue.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_SECTION "misc")
# The licence of the whole: LICENSE, and debian/copyright in the package.
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcups2 (>= 1.7.0), libarchive13 (>= 3.0.4), libhpdf-2.3.0 (>= 2.3.0), libsodium23 (>= 1.0.18)")
# man-db finds the page; poppler is not needed at run time.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "man-db, cups-client")
# The Unicode font PDF output embeds (without it PDFs fall back to Courier).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core")
set(CPACK_STRIP_FILES ON)
include(CPack)
