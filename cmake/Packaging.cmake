# Where `cmake --install` puts the program and the files the desktop looks
# for, and the Debian package `cpack -G DEB` makes from the same rules.
include(GNUInstallDirs)

set(SOWILAK_ICON_SIZES 16 32 48 64 128 256)
set(SOWILAK_APPSTREAM_ID org.sowilak.Sowilak)

# The desktop entry, the metainfo and the icons belong to the window: a
# build without it installs none of them.
if(TARGET sowilak)
  install(TARGETS sowilak RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/sowilak.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/${SOWILAK_APPSTREAM_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  foreach(edge IN LISTS SOWILAK_ICON_SIZES)
    install(FILES ${PROJECT_SOURCE_DIR}/data/icons/hicolor/${edge}x${edge}/apps/sowilak.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${edge}x${edge}/apps)
  endforeach()
  install(FILES ${PROJECT_SOURCE_DIR}/data/icons/hicolor/scalable/apps/sowilak.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()

if(TARGET sowilak-extract)
  install(TARGETS sowilak-extract RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/sowilak-extract.1
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# Debian package. Depends comes from dpkg-shlibdeps reading the installed
# executables, so it names exactly the runtime packages they link.
set(CPACK_PACKAGE_NAME sowilak)
set(CPACK_PACKAGE_VENDOR "Sowilak")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "view and save the icons held in ICO, CUR, ANI, EXE and DLL files")
set(CPACK_PACKAGE_DESCRIPTION
    "Sowilak lists the icons held in a file (icon and cursor files, animated\n\
cursors, Windows programs and libraries, 16-bit icon libraries) and saves\n\
the chosen one at any size as ICO, BMP, JPEG or PNG. The window is in\n\
Polish; the command-line tool sowilak-extract does the same for scripts.")
if(NOT CPACK_PACKAGE_CONTACT)
  # Placeholder until the project has a public address; set it with
  # -DCPACK_PACKAGE_CONTACT="Name <mail>" when building a package to ship.
  set(CPACK_PACKAGE_CONTACT "Sowilak developers <sowilak@invalid>")
endif()
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)

# CI runs the whole check on the plain build: validators, an install into
# a scratch prefix, the package and its contents.
if(SOWILAK_BUILD_TESTS AND TARGET sowilak AND NOT SOWILAK_SANITIZE)
  add_test(NAME packaging
           COMMAND ${PROJECT_SOURCE_DIR}/scripts/check-packaging ${PROJECT_BINARY_DIR})
  set_tests_properties(packaging PROPERTIES LABELS packaging RUN_SERIAL ON TIMEOUT 300)
endif()
