# The installable Debian package, made by `cpack -G DEB` in a build folder
# (scripts/package.sh for the release): the program in /usr/bin, its desktop
# entry, icons and AppStream metadata named by the application identifier, and
# the documentation Debian asks of every package. The version and the one-line
# description are project()'s, the same the program compiles in; the package's
# dependencies are computed from the binary by dpkg-shlibdeps.

include(GNUInstallDirs)

set(FAIRWIND_PRODUCT_NAME "Fairwind")
set(FAIRWIND_PACKAGE_NAME "fairwind-desktop")
set(FAIRWIND_PACKAGE_CONTACT_ADDRESS "desktop@${FAIRWIND_PRODUCTION_DOMAIN}")
set(FAIRWIND_PACKAGE_MAINTAINER "${FAIRWIND_PRODUCT_NAME} developers <${FAIRWIND_PACKAGE_CONTACT_ADDRESS}>")

# Dates in the changelog, metadata and manual page: SOURCE_DATE_EPOCH when set
# (scripts/package.sh sets the last commit's), so one source gives one package.
string(TIMESTAMP FAIRWIND_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP FAIRWIND_RELEASE_YEAR "%Y" UTC)
string(TIMESTAMP FAIRWIND_RELEASE_TIME "%a, %d %b %Y %H:%M:%S +0000" UTC)

file(READ ${CMAKE_CURRENT_SOURCE_DIR}/packaging/linux/description.txt FAIRWIND_LONG_DESCRIPTION)
string(STRIP "${FAIRWIND_LONG_DESCRIPTION}" FAIRWIND_LONG_DESCRIPTION)

set(_pkg_src ${CMAKE_CURRENT_SOURCE_DIR}/packaging/linux)
set(_pkg_out ${CMAKE_CURRENT_BINARY_DIR}/packaging)
set(_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${FAIRWIND_PACKAGE_NAME})

configure_file(${_pkg_src}/app.desktop.in ${_pkg_out}/${FAIRWIND_IDENTIFIER}.desktop @ONLY)
configure_file(${_pkg_src}/app.metainfo.xml.in ${_pkg_out}/${FAIRWIND_IDENTIFIER}.metainfo.xml @ONLY)
configure_file(${_pkg_src}/copyright.in ${_pkg_out}/copyright @ONLY)
configure_file(${_pkg_src}/changelog.in ${_pkg_out}/changelog @ONLY)
configure_file(${_pkg_src}/fairwind.1.in ${_pkg_out}/fairwind.1 @ONLY)

# Debian wants the changelog and manual pages compressed at the highest level
# and without a time stamp in the gzip header.
find_program(FAIRWIND_GZIP gzip REQUIRED)
set(_compressed)
foreach(name IN ITEMS changelog fairwind.1)
  add_custom_command(
    OUTPUT ${_pkg_out}/${name}.gz
    COMMAND ${FAIRWIND_GZIP} -9nc ${_pkg_out}/${name} > ${_pkg_out}/${name}.gz
    DEPENDS ${_pkg_out}/${name}
    COMMENT "Compressing ${name} for the package")
  list(APPEND _compressed ${_pkg_out}/${name}.gz)
endforeach()

# The theme's icons at the packaging sizes (32, 128 and 128 at scale 2), scaled
# from the app icon of the front end.
find_program(FAIRWIND_PIXBUF_SCALER gdk-pixbuf-thumbnailer REQUIRED)
set(_icon_source ${CMAKE_CURRENT_SOURCE_DIR}/dist/public/icons/icon-512x512.png)
set(_icons)
foreach(entry IN ITEMS "32x32:32" "128x128:128" "128x128@2:256")
  string(REPLACE ":" ";" entry "${entry}")
  list(GET entry 0 theme_dir)
  list(GET entry 1 pixels)
  set(icon ${_pkg_out}/icons/${theme_dir}/${FAIRWIND_IDENTIFIER}.png)
  add_custom_command(
    OUTPUT ${icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_pkg_out}/icons/${theme_dir}
    COMMAND ${FAIRWIND_PIXBUF_SCALER} -s ${pixels} ${_icon_source} ${icon}
    DEPENDS ${_icon_source}
    COMMENT "Scaling the app icon to ${theme_dir}")
  install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${theme_dir}/apps)
  list(APPEND _icons ${icon})
endforeach()
add_custom_target(fairwind_package_files ALL DEPENDS ${_compressed} ${_icons})

install(TARGETS fairwind RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS fairwind_web_process LIBRARY DESTINATION ${FAIRWIND_WEB_PROCESS_INSTALL_DIR})
install(FILES ${_pkg_out}/${FAIRWIND_IDENTIFIER}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_pkg_out}/${FAIRWIND_IDENTIFIER}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${_pkg_out}/fairwind.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${_pkg_out}/copyright ${_pkg_out}/changelog.gz DESTINATION ${_doc_dir})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${FAIRWIND_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
# The synopsis above, then this text as the extended description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION ${FAIRWIND_LONG_DESCRIPTION})
set(CPACK_PACKAGE_CONTACT ${FAIRWIND_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Not "games": the package holds no game, it accompanies one.
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Opened when the program first needs it rather than linked, so the computed
# dependencies do not name it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.88.1)")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
