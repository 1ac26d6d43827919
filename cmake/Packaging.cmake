# SPDX-License-Identifier: MIT
# Where `cmake --install` puts the program and the files the desktop looks
# for, and the Debian and RPM packages `cpack -G DEB` and `cpack -G RPM`
# make from the same rules.
include(GNUInstallDirs)

set(SOWILAK_ICON_SIZES 16 32 48 64 128 256)
set(SOWILAK_APPSTREAM_ID org.sowilak.Sowilak)

# Placeholders until the project has a public home; a packager sets
# -DCPACK_PACKAGE_CONTACT="Name <mail>" and -DSOWILAK_HOMEPAGE_URL=https://...
set(SOWILAK_PLACEHOLDER_CONTACT "Sowilak developers <sowilak@invalid>")
if(NOT CPACK_PACKAGE_CONTACT)
  set(CPACK_PACKAGE_CONTACT "${SOWILAK_PLACEHOLDER_CONTACT}")
endif()
string(REGEX REPLACE "^.*<(.*)>$" "\\1" SOWILAK_PLACEHOLDER_MAIL "${SOWILAK_PLACEHOLDER_CONTACT}")
set(SOWILAK_HOMEPAGE_URL "https://sowilak.invalid" CACHE STRING
    "Home page; the metainfo's screenshot is its docs/window.png")

# The release date as a Debian changelog trailer wants it, weekday first
# (Zeller's congruence; CMake has no date arithmetic).
function(sowilak_rfc5322_date iso out)
  if(NOT iso MATCHES "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
    message(FATAL_ERROR "SOWILAK_RELEASE_DATE '${iso}' is not YYYY-MM-DD")
  endif()
  math(EXPR y "${CMAKE_MATCH_1}")
  math(EXPR m "1${CMAKE_MATCH_2} - 100")
  math(EXPR d "1${CMAKE_MATCH_3} - 100")
  set(zy ${y})
  set(zm ${m})
  if(m LESS 3)
    math(EXPR zy "${y} - 1")
    math(EXPR zm "${m} + 12")
  endif()
  # 0 = Saturday
  math(EXPR h "(${d} + (13 * (${zm} + 1)) / 5 + ${zy} + ${zy} / 4 - ${zy} / 100 + ${zy} / 400) % 7")
  set(days Sat Sun Mon Tue Wed Thu Fri)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET days ${h} day)
  math(EXPR mi "${m} - 1")
  list(GET months ${mi} month)
  set(${out} "${day}, ${CMAKE_MATCH_3} ${month} ${y} 00:00:00 +0000" PARENT_SCOPE)
  set(${out}_RPM "${day} ${month} ${CMAKE_MATCH_3} ${y}" PARENT_SCOPE)
endfunction()
sowilak_rfc5322_date(${SOWILAK_RELEASE_DATE} SOWILAK_RELEASE_DATE_RFC5322)

# The version and date reach the metainfo, the manual pages and the
# changelogs here; manual pages and the changelog ship compressed, without
# a name or time stamp in the gzip header so that builds repeat.
set(SOWILAK_GENERATED ${PROJECT_BINARY_DIR}/packaging)
set(SOWILAK_COMPRESSED)
foreach(file ${SOWILAK_APPSTREAM_ID}.metainfo.xml sowilak.1 sowilak-extract.1 changelog copyright)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/${file}.in ${SOWILAK_GENERATED}/${file} @ONLY)
endforeach()
foreach(file sowilak.1 sowilak-extract.1 changelog)
  add_custom_command(OUTPUT ${SOWILAK_GENERATED}/${file}.gz
                     COMMAND gzip -9 -n -k -f ${SOWILAK_GENERATED}/${file}
                     DEPENDS ${SOWILAK_GENERATED}/${file}
                     COMMENT "Compressing ${file}")
  list(APPEND SOWILAK_COMPRESSED ${SOWILAK_GENERATED}/${file}.gz)
endforeach()
add_custom_target(sowilak_packaging_files ALL DEPENDS ${SOWILAK_COMPRESSED})

configure_file(${PROJECT_SOURCE_DIR}/packaging/sowilak.rpm-changelog.in
               ${SOWILAK_GENERATED}/sowilak.rpm-changelog @ONLY)

install(FILES ${SOWILAK_GENERATED}/copyright ${SOWILAK_GENERATED}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Lintian reads its overrides from the package itself; only the
# placeholder address needs one.
if(CPACK_PACKAGE_CONTACT STREQUAL SOWILAK_PLACEHOLDER_CONTACT)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/lintian-overrides.in
                 ${SOWILAK_GENERATED}/lintian-overrides/sowilak @ONLY)
  install(FILES ${SOWILAK_GENERATED}/lintian-overrides/sowilak
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides)
endif()

# The desktop entry, the metainfo and the icons belong to the window: a
# build without it installs none of them.
if(TARGET sowilak)
  install(TARGETS sowilak RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/sowilak.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  # Types the desktop entry names that the shared MIME database lacks.
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/sowilak-mime.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME sowilak.xml)
  install(FILES ${SOWILAK_GENERATED}/sowilak.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${SOWILAK_GENERATED}/${SOWILAK_APPSTREAM_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  foreach(edge IN LISTS SOWILAK_ICON_SIZES)
    install(FILES ${PROJECT_SOURCE_DIR}/data/icons/hicolor/${edge}x${edge}/apps/sowilak.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${edge}x${edge}/apps)
  endforeach()
  install(FILES ${PROJECT_SOURCE_DIR}/data/icons/hicolor/scalable/apps/sowilak.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()

install(TARGETS sowilak-package-reader RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/sowilak)

if(TARGET sowilak-extract)
  install(TARGETS sowilak-extract RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${SOWILAK_GENERATED}/sowilak-extract.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  # File managers run it for the thumbnails of icon files and programs.
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/sowilak.thumbnailer
          DESTINATION ${CMAKE_INSTALL_DATADIR}/thumbnailers)
  # Where each shell looks for completions on its own: bash-completion's
  # folder loaded on demand, zsh's vendor folder on Debian and its
  # site-functions on Fedora (one package serves both), fish's vendor one.
  set(completions ${PROJECT_SOURCE_DIR}/packaging/completions)
  install(FILES ${completions}/sowilak-extract.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME sowilak-extract)
  install(FILES ${completions}/_sowilak-extract DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
  # The second zsh folder holds a link to the first, not a second copy.
  install(CODE "file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/zsh/site-functions\")
    file(CREATE_LINK ../vendor-completions/_sowilak-extract
         \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/zsh/site-functions/_sowilak-extract\" SYMBOLIC)")
  install(FILES ${completions}/sowilak-extract.fish DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
endif()

# Both packages. Debian's Depends comes from dpkg-shlibdeps and the RPM's
# Requires from rpmbuild, each reading the installed executables, so they
# name exactly the runtime libraries those link.
set(CPACK_PACKAGE_NAME sowilak)
set(CPACK_PACKAGE_VENDOR "the Sowilak developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "view and save the icons held in ICO, CUR, ANI, EXE, DLL, MSI and RES files")
set(CPACK_PACKAGE_DESCRIPTION
    "Sowilak lists the icons held in a file (icon and cursor files, animated\n\
cursors, Windows programs and libraries, 16-bit icon libraries, compiled\n\
resource files and Windows Installer packages) and saves the chosen one\n\
at any size as ICO, BMP, JPEG or PNG. The window is in Polish; the\n\
command-line tool sowilak-extract does the same for scripts and makes\n\
thumbnails for file managers.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_HOMEPAGE_URL ${SOWILAK_HOMEPAGE_URL})
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's own Polish texts (file dialogs, standard buttons), loaded at start;
# no library links them, so shlibdeps cannot name the package.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n")
# The libraries opened at first use (cmake/LazyLibraries.cmake).
get_property(lazy_deb GLOBAL PROPERTY SOWILAK_LAZY_DEB_PACKAGES)
foreach(package IN LISTS lazy_deb)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", ${package}")
endforeach()
get_property(lazy_rpm GLOBAL PROPERTY SOWILAK_LAZY_RPM_REQUIRES)
list(JOIN lazy_rpm ", " CPACK_RPM_PACKAGE_REQUIRES)

set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_LICENSE MIT)
# RPM summaries start with a capital, Debian's with a small letter.
string(SUBSTRING "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}" 0 1 first)
string(TOUPPER "${first}" first)
string(SUBSTRING "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}" 1 -1 rest)
set(CPACK_RPM_PACKAGE_SUMMARY "${first}${rest}")
set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_RPM_SPEC_MORE_DEFINE "%define packager ${CPACK_PACKAGE_CONTACT}")
set(CPACK_RPM_PACKAGE_GROUP "Applications/Multimedia")
set(CPACK_RPM_PACKAGE_RELEASE 1)
set(CPACK_RPM_CHANGELOG_FILE ${SOWILAK_GENERATED}/sowilak.rpm-changelog)
# Folders the system's own packages own; the RPM owns only its files.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
    /usr/share/applications /usr/share/metainfo /usr/share/man /usr/share/man/man1
    /usr/share/icons /usr/share/icons/hicolor /usr/share/lintian /usr/share/lintian/overrides
    /usr/share/bash-completion /usr/share/bash-completion/completions /usr/share/zsh
    /usr/share/zsh/site-functions /usr/share/fish /usr/share/fish/vendor_completions.d)
foreach(edge IN LISTS SOWILAK_ICON_SIZES ITEMS scalable)
  if(edge STREQUAL "scalable")
    set(folder /usr/share/icons/hicolor/scalable)
  else()
    set(folder /usr/share/icons/hicolor/${edge}x${edge})
  endif()
  list(APPEND CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION ${folder} ${folder}/apps)
endforeach()
include(CPack)

# CI runs the whole check on the plain build: validators, an install into
# a scratch prefix, both packages and their checkers. It works in its own
# scratch folders, so it may run beside the other tests.
if(SOWILAK_BUILD_TESTS AND TARGET sowilak AND NOT SOWILAK_SANITIZE)
  add_test(NAME packaging
           COMMAND ${PROJECT_SOURCE_DIR}/tests/support/isolated
                   ${PROJECT_SOURCE_DIR}/scripts/check-packaging ${PROJECT_BINARY_DIR})
  set_tests_properties(packaging PROPERTIES LABELS packaging TIMEOUT 300)
endif()
if(SOWILAK_BUILD_TESTS AND NOT SOWILAK_SANITIZE)
  add_test(NAME spdx COMMAND ${PROJECT_SOURCE_DIR}/scripts/check-spdx)
  set_tests_properties(spdx PROPERTIES LABELS packaging)
endif()
