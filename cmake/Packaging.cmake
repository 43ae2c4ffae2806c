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
#   <prefix>/share/doc/norimo/README.md, copyright, changelog.gz
#   <prefix>/share/man/man1/<program>.1.gz              each program's manual page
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

# The manual pages, written at build time from the descriptions that `--help` prints
# (src/norimo/platform/program_manual.*), so that the two cannot drift; compressed as Debian
# wants them (gzip -9n: no name, no time stamp).
add_executable(norimo-manual-pages ${PROJECT_SOURCE_DIR}/packaging/manual_page_renderer.cpp)
target_link_libraries(norimo-manual-pages PRIVATE norimo_platform)
norimo_target_defaults(norimo-manual-pages)
set_target_properties(norimo-manual-pages PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
set(NORIMO_MAN_DIR ${CMAKE_BINARY_DIR}/man)
set(NORIMO_MAN_PAGES)
foreach(program norimo-app norimo-mcp norimo-web)
  list(APPEND NORIMO_MAN_PAGES ${NORIMO_MAN_DIR}/${program}.1.gz)
endforeach()
add_custom_command(
  OUTPUT ${NORIMO_MAN_PAGES}
  COMMAND norimo-manual-pages ${NORIMO_MAN_DIR}
  COMMAND gzip -9nf ${NORIMO_MAN_DIR}/norimo-app.1 ${NORIMO_MAN_DIR}/norimo-mcp.1
          ${NORIMO_MAN_DIR}/norimo-web.1
  DEPENDS norimo-manual-pages
  COMMENT "Writing the manual pages"
  VERBATIM)
add_custom_target(norimo_manual_pages ALL DEPENDS ${NORIMO_MAN_PAGES})
foreach(program norimo-app norimo-mcp norimo-web)
  if(TARGET ${program})
    install(FILES ${NORIMO_MAN_DIR}/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endforeach()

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
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/norimo)

# The changelog, compressed as Debian wants it.
set(NORIMO_CHANGELOG ${CMAKE_BINARY_DIR}/doc/changelog.gz)
add_custom_command(
  OUTPUT ${NORIMO_CHANGELOG}
  COMMAND ${CMAKE_COMMAND} -E copy ${NORIMO_PACKAGING_DIR}/changelog ${CMAKE_BINARY_DIR}/doc/changelog
  COMMAND gzip -9nf ${CMAKE_BINARY_DIR}/doc/changelog
  DEPENDS ${NORIMO_PACKAGING_DIR}/changelog
  VERBATIM)
add_custom_target(norimo_changelog ALL DEPENDS ${NORIMO_CHANGELOG})
install(FILES ${NORIMO_CHANGELOG} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/norimo)

# The machine-readable copyright file: packaging/copyright plus a paragraph naming the npm
# packages bundled into the web UI, written at install time (when the UI's bundle is copied too)
# by packaging/write_copyright.mjs. Without node the UI is not built, and the file is the
# template alone.
find_program(NORIMO_PACKAGING_NODE node)
if(NORIMO_PACKAGING_NODE)
  # The prefix is read when installing: CPack installs under its own (/usr).
  install(CODE "
    set(target \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/doc/norimo\")
    file(MAKE_DIRECTORY \"\${target}\")
    execute_process(
      COMMAND \"${NORIMO_PACKAGING_NODE}\" \"${NORIMO_PACKAGING_DIR}/write_copyright.mjs\"
              \"${NORIMO_PACKAGING_DIR}/copyright\" \"${PROJECT_SOURCE_DIR}/frontend\"
      OUTPUT_FILE \"\${target}/copyright\"
      RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR \"write_copyright.mjs failed: \${status}\")
    endif()
    message(STATUS \"Installing: \${target}/copyright\")")
else()
  install(FILES ${NORIMO_PACKAGING_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/norimo)
endif()

set(CPACK_GENERATOR DEB)
# Installed programs carry no debug information: the package stays small.
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_NAME norimo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "norimo")
set(CPACK_PACKAGE_CONTACT "norimo maintainers <maintainers@norimo.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "receipt book for Japanese shop receipts: MCP server, web UI and window")
# The extended description that package managers show under the summary.
set(CPACK_PACKAGE_DESCRIPTION
    "norimo keeps Japanese shop receipts in one SQLite file on this computer. An AI
assistant reads receipt photos and registers, searches, corrects and sums up
receipts through the MCP server norimo-mcp; the desktop window norimo-app, or
norimo-web in a browser, shows the same book for browsing, editing, summaries,
export, import, backup and restore.")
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
# lintian: the ldconfig call CPack adds for the private imaging module is harmless (see the file).
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME norimo)
