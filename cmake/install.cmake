# Installing: the desktop program, the command line, the freedesktop menu
# entry, the AppStream metainfo and the hicolor icons.
include(GNUInstallDirs)

set(VELUMBRA_APP_ID app.velumbra.Velumbra)

if(TARGET velumbra)
  # The window icon is embedded as well.
  target_sources(velumbra PRIVATE ${CMAKE_SOURCE_DIR}/data/velumbra_app.qrc)
  install(TARGETS velumbra RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET velumbra-cli)
  install(TARGETS velumbra-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(FILES ${CMAKE_SOURCE_DIR}/data/${VELUMBRA_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/data/${VELUMBRA_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/data/icons/${VELUMBRA_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 48 128 256)
  install(FILES ${CMAKE_SOURCE_DIR}/data/icons/${size}x${size}/${VELUMBRA_APP_ID}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# Both files are checked by the validators of their formats when present.
find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
if(DESKTOP_FILE_VALIDATE)
  add_test(NAME install.desktop_entry
           COMMAND ${DESKTOP_FILE_VALIDATE} ${CMAKE_SOURCE_DIR}/data/${VELUMBRA_APP_ID}.desktop)
endif()
find_program(APPSTREAMCLI appstreamcli)
if(APPSTREAMCLI)
  add_test(NAME install.metainfo
           COMMAND ${APPSTREAMCLI} validate --no-net ${CMAKE_SOURCE_DIR}/data/${VELUMBRA_APP_ID}.metainfo.xml)
endif()
