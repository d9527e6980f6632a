# The Linux package: `cpack -G DEB` in the build folder (or the `package` target) makes
# mirla_<version>_amd64.deb with the client, the service, the desktop entry, the autostart entry, the
# icons rendered from the brand mark, the service's systemd user unit and the copyright file.
include(GNUInstallDirs)

set(MIRLA_ICON_SIZES 16 22 24 32 48 64 128 256)
set(MIRLA_ICON_DIR ${CMAKE_BINARY_DIR}/packaging/icons)
set(MIRLA_ICON_FILES)
foreach(size IN LISTS MIRLA_ICON_SIZES)
  list(APPEND MIRLA_ICON_FILES ${MIRLA_ICON_DIR}/${size}/mirla.png)
endforeach()

add_executable(mirla_brand_icons tools/brand_icon/png_icons_main.cpp)
target_link_libraries(mirla_brand_icons PRIVATE mirla_brand mirla_warnings)
add_custom_command(OUTPUT ${MIRLA_ICON_FILES}
  COMMAND mirla_brand_icons ${MIRLA_ICON_DIR} ${MIRLA_ICON_SIZES}
  DEPENDS mirla_brand_icons
  COMMENT "Rendering the application icons from the brand mark")
add_custom_target(mirla_icons ALL DEPENDS ${MIRLA_ICON_FILES})

# Debian policy: the changelog and manual pages ship compressed, with no time stamp inside.
configure_file(packaging/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
set(MIRLA_CHANGELOG ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
set(MIRLA_MANPAGES ${CMAKE_BINARY_DIR}/packaging/mirla.1.gz ${CMAKE_BINARY_DIR}/packaging/mirla-service.1.gz)
foreach(pair "${CMAKE_BINARY_DIR}/packaging/changelog|${MIRLA_CHANGELOG}"
             "${CMAKE_SOURCE_DIR}/packaging/mirla.1|${CMAKE_BINARY_DIR}/packaging/mirla.1.gz"
             "${CMAKE_SOURCE_DIR}/packaging/mirla-service.1|${CMAKE_BINARY_DIR}/packaging/mirla-service.1.gz")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 plain)
  list(GET pair 1 packed)
  add_custom_command(OUTPUT ${packed} COMMAND gzip -9 -n -c ${plain} > ${packed} DEPENDS ${plain})
endforeach()
add_custom_target(mirla_package_docs ALL DEPENDS ${MIRLA_CHANGELOG} ${MIRLA_MANPAGES})

install(TARGETS mirla RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS mirla-service RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The unit as a user would copy it points at a program in the home folder; the package's at its own.
file(STRINGS src/service/systemd/mirla-service.service unit_lines)
set(packaged_unit "")
foreach(line IN LISTS unit_lines)
  if(NOT line MATCHES "^#")
    string(REPLACE "%h/.local/bin/mirla-service" "/usr/bin/mirla-service" line "${line}")
    string(APPEND packaged_unit "${line}\n")
  endif()
endforeach()
file(WRITE ${CMAKE_BINARY_DIR}/packaging/mirla-service.service "${packaged_unit}")
install(FILES ${CMAKE_BINARY_DIR}/packaging/mirla-service.service DESTINATION lib/systemd/user)
install(FILES packaging/mirla.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/mirla-autostart.desktop DESTINATION /etc/xdg/autostart RENAME mirla.desktop)
foreach(size IN LISTS MIRLA_ICON_SIZES)
  install(FILES ${MIRLA_ICON_DIR}/${size}/mirla.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${MIRLA_MANPAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES packaging/copyright ${MIRLA_CHANGELOG} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/mirla)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mirla)
set(CPACK_PACKAGE_VENDOR Kestrelwick)
set(CPACK_PACKAGE_CONTACT "Kestrelwick <mirla@kestrelwick.invalid>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "push-to-talk dictation into any application")
set(CPACK_PACKAGE_DESCRIPTION "Mirla records the microphone while a modifier hotkey is held and,
when it is released, puts the recognised text at the caret of the application
that has the keyboard focus. The package holds the client and mirla-service,
the local transcription service it talks to.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the linker cannot see: Qt's X11 platform plugin is loaded at run time, the browser sign-in
# opens pages through xdg-open, and the service's built-in recogniser reads the English acoustic model.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, pocketsphinx-en-us")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, gnome-keyring")
# The autostart entry lives in /etc: a configuration file that an upgrade must not overwrite once the
# user has edited it (for instance to switch autostart off for every user).
file(WRITE ${CMAKE_BINARY_DIR}/packaging/conffiles "/etc/xdg/autostart/mirla.desktop\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/packaging/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
