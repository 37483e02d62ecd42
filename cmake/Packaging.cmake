# The desktop entry, the program's MIME types and the Debian package.
set(QV_DESKTOP_DIR "${CMAKE_CURRENT_LIST_DIR}/desktop")
install(FILES "${QV_DESKTOP_DIR}/quorvel.desktop" DESTINATION share/applications)
install(FILES "${QV_DESKTOP_DIR}/quorvel-mime.xml" DESTINATION share/mime/packages RENAME quorvel.xml)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VENDOR "Quorvel")
set(CPACK_PACKAGE_CONTACT "Quorvel developers <quorvel@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Code editor that runs what you write with one key")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
# The programs are built with debug information, which would make the package twenty times larger: it ships
# them stripped.
set(CPACK_STRIP_FILES ON)
# The libraries the program links come from dpkg-shlibdeps; the desktop's tools are recommended.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libclang is loaded at run time, so dpkg-shlibdeps does not see it: Debian names its package libclang1-<version>.
if(QV_LIBCLANG_SONAME MATCHES "^libclang-([0-9]+)\\.so")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libclang1-${CMAKE_MATCH_1}")
endif()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, shared-mime-info, desktop-file-utils")
include(CPack)

if(QV_BUILD_TESTS)
  # Runs cpack on the whole build: after every program is built, alone.
  add_test(NAME Package.BuildsInstallsAndStarts
           COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/tests/package_test.sh" "${CMAKE_BINARY_DIR}")
  set_tests_properties(Package.BuildsInstallsAndStarts PROPERTIES RUN_SERIAL TRUE TIMEOUT 600)
endif()
