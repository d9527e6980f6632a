# The Linux backend: X11 for the desktop, POSIX for sockets and files, AT-SPI for the focused element.
pkg_check_modules(ATSPI REQUIRED IMPORTED_TARGET GLOBAL atspi-2 gobject-2.0 gio-2.0)
pkg_check_modules(XLIBS REQUIRED IMPORTED_TARGET GLOBAL x11 xi xtst xres)

add_library(mirla_platform STATIC
  ${CMAKE_CURRENT_LIST_DIR}/x11/paths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x11/file_replace.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x11/environment.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x11/audio_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x11/console.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x11/loopback_socket.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x11/browser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x11/ui_automation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x11/atspi_client.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x11/x_display.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x11/key_translation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x11/own_key_ledger.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x11/raw_event_thread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x11/global_listeners.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x11/code_points.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x11/xtest_synthesiser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x11/ui_thread_clipboard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x11/foreground_process.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x11/window_focus.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x11/x11_desktop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x11/compositing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/common/paste_method.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x11/selection_keeper.cpp
)
target_include_directories(mirla_platform PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(mirla_platform PUBLIC mirla_core PRIVATE PkgConfig::ATSPI PkgConfig::XLIBS Qt6::Gui mirla_warnings)

# The token store: one Secret Service item holding both tokens.
pkg_check_modules(SECRET REQUIRED IMPORTED_TARGET GLOBAL libsecret-1)
target_sources(mirla_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/x11/token_store_secret.cpp
  ${CMAKE_CURRENT_LIST_DIR}/common/token_blob.cpp)
target_link_libraries(mirla_platform PRIVATE PkgConfig::SECRET)

# PortAudio's ALSA and JACK probing chatter, quieted through ALSA's handler and libjack found at run time.
pkg_check_modules(ALSA REQUIRED IMPORTED_TARGET GLOBAL alsa)
target_sources(mirla_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/x11/audio_chatter.cpp)
target_link_libraries(mirla_platform PRIVATE PkgConfig::ALSA ${CMAKE_DL_LIBS})
