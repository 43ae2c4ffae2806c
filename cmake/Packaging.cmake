# Install layout and the Debian package.
#
#   <prefix>/bin/norimo-app, norimo-mcp, norimo-web   the three programs (those that are built)
#   <prefix>/share/norimo/frontend/dist               the web UI, copied from frontend/dist
#   <prefix>/lib/norimo/norimo-imaging.so             the image module (libvips), loaded at the
#                                                     first photo decoded
#
# A program finds out that it runs installed by looking for share/norimo/frontend/dist
# relative to its own executable (src/norimo/install_location.h); the directory is therefore
# always created, even when the web UI was not built (the web host then serves its
# placeholder and says so in its log).
#
#   <prefix>/share/applications/norimo.desktop         the launcher entry (application menu)
#   <prefix>/share/icons/hicolor/{scalable,48x48,128x128,256x256}/apps/norimo.{svg,png}
#   <prefix>/share/doc/norimo/README.md, copyright
#
#   cmake --install build --prefix /tmp/norimo-root
#   make package                 # build-package/norimo_<version>_<arch>.deb: a Release build,
#                                # stripped, installing under /usr

foreach(program norimo-app norimo-mcp norimo-web)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# The image module, loaded by the programs from <their bin>/../lib/norimo/ (photo_imaging.h).
if(TARGET norimo_imaging)
  install(TARGETS norimo_imaging LIBRARY DESTINATION lib/norimo)
endif()

set(NORIMO_INSTALLED_UI_DIR ${CMAKE_INSTALL_DATADIR}/norimo/frontend/dist)
install(DIRECTORY DESTINATION ${NORIMO_INSTALLED_UI_DIR})
# Read at install time, so a web UI built after configuring is still picked up.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/frontend/dist/ DESTINATION ${NORIMO_INSTALLED_UI_DIR}
        OPTIONAL)

set(NORIMO_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
install(FILES ${NORIMO_PACKAGING_DIR}/norimo.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${NORIMO_PACKAGING_DIR}/icons/norimo.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 48 128 256)
  install(FILES ${NORIMO_PACKAGING_DIR}/icons/norimo-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME norimo.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${NORIMO_PACKAGING_DIR}/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/norimo)

set(CPACK_GENERATOR DEB)
# Installed programs carry no debug information: the package stays small.
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_NAME norimo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "norimo")
set(CPACK_PACKAGE_CONTACT "norimo maintainers <maintainers@norimo.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Local receipt book for Japanese shop receipts, with an MCP server and a desktop window")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The shared libraries the programs link (SQLite, OpenSSL, GTK, WebKitGTK, ...) become the
# package's dependencies.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time rather than linked, so the library scan cannot see them (both found by running
# the installed window on a Debian installed without recommended packages): a font with Japanese
# glyphs, without which every Japanese character is a box, and Mesa's drivers, without which
# WebKitGTK aborts at start ("Could not create surfaceless EGL display").
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk | fonts-droid-fallback, libgl1-mesa-dri")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
include(CPack)
