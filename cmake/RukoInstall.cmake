# What "cmake --install" puts where (GNU layout under the prefix) and the Debian package
# CPack builds from it: the two programs, the desktop entry, the icon in the hicolor theme,
# the project file type, the AppStream metainfo and the man page of ruko-cli.
include(GNUInstallDirs)

set(RUKO_APP_ID org.ruko.ruko)
set(RUKO_DATA_DIR ${CMAKE_SOURCE_DIR}/data)

install(TARGETS ruko-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET ruko)
  install(TARGETS ruko RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(FILES ${RUKO_DATA_DIR}/linux/${RUKO_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${RUKO_DATA_DIR}/linux/${RUKO_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${RUKO_DATA_DIR}/linux/${RUKO_APP_ID}.mime.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME ${RUKO_APP_ID}.xml)
install(FILES ${RUKO_DATA_DIR}/icons/${RUKO_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${RUKO_DATA_DIR}/man/ruko-cli.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# PNG sizes of the icon, rendered from the SVG at build time.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(RUKO_ICON_PNGS)
foreach(size 16 24 32 48 64 128 256 512)
  set(png ${CMAKE_BINARY_DIR}/icons/${size}x${size}/${RUKO_APP_ID}.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}
    COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png}
            ${RUKO_DATA_DIR}/icons/${RUKO_APP_ID}.svg
    DEPENDS ${RUKO_DATA_DIR}/icons/${RUKO_APP_ID}.svg
    VERBATIM)
  list(APPEND RUKO_ICON_PNGS ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(ruko_icons ALL DEPENDS ${RUKO_ICON_PNGS})

# The Debian package: "cpack -G DEB" in the build folder. The library dependencies are read
# from the binaries by dpkg-shlibdeps; the programs it runs or loads are named here.
set(CPACK_PACKAGE_NAME ruko)
set(CPACK_PACKAGE_VENDOR "ruko")
set(CPACK_PACKAGE_CONTACT "ruko maintainers <maintainers@ruko.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "video editor that cuts without re-encoding")
set(CPACK_PACKAGE_DESCRIPTION
    "ruko cuts and joins pieces of video files by copying their compressed streams and \
encodes only the short stretches where copying is impossible. It drives ffmpeg and \
plays the edit with libmpv. Includes ruko-cli for scripts.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY ruko)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ffmpeg, libmpv2")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "7zip")
set(CPACK_GENERATOR DEB)
include(CPack)
