# Install layout and the Debian package.
#
#   <prefix>/bin/norimo-app, norimo-mcp, norimo-web   the three programs (those that are built)
#   <prefix>/share/norimo/frontend/dist               the web UI, copied from frontend/dist
#
# A program finds out that it runs installed by looking for share/norimo/frontend/dist
# relative to its own executable (src/norimo/install_location.h); the directory is therefore
# always created, even when the web UI was not built (the web host then serves its
# placeholder and says so in its log).
#
#   cmake --install build --prefix /tmp/norimo-root
#   cd build && cpack            # norimo_<version>_<arch>.deb, installing under /usr

foreach(program norimo-app norimo-mcp norimo-web)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

set(NORIMO_INSTALLED_UI_DIR ${CMAKE_INSTALL_DATADIR}/norimo/frontend/dist)
install(DIRECTORY DESTINATION ${NORIMO_INSTALLED_UI_DIR})
# Read at install time, so a web UI built after configuring is still picked up.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/frontend/dist/ DESTINATION ${NORIMO_INSTALLED_UI_DIR}
        OPTIONAL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME norimo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "norimo")
set(CPACK_PACKAGE_CONTACT "norimo maintainers <maintainers@norimo.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Local receipt book for Japanese shop receipts, with an MCP server and a desktop window")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The shared libraries the programs link (SQLite, OpenSSL, GTK, WebKitGTK, ...) become the
# package's dependencies.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
