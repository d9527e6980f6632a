# The Linux backend: X11 for the desktop, POSIX for sockets and files, AT-SPI for the focused element.
pkg_check_modules(ATSPI REQUIRED IMPORTED_TARGET atspi-2 gobject-2.0 gio-2.0)

add_library(mirla_platform STATIC
  ${CMAKE_CURRENT_LIST_DIR}/x11/paths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x11/console.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x11/loopback_socket.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x11/ui_automation.cpp
)
target_include_directories(mirla_platform PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(mirla_platform PRIVATE PkgConfig::ATSPI mirla_warnings)
