# The Windows backend: Win32, Winsock and COM. Built with mingw-w64 here and checked under Wine; the
# Windows SDK builds it the same way.
add_library(mirla_platform STATIC
  ${CMAKE_CURRENT_LIST_DIR}/win32/win_error.cpp
  ${CMAKE_CURRENT_LIST_DIR}/win32/paths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/win32/console.cpp
  ${CMAKE_CURRENT_LIST_DIR}/win32/loopback_socket.cpp
  ${CMAKE_CURRENT_LIST_DIR}/win32/browser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/win32/ui_automation.cpp
)
target_include_directories(mirla_platform PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_compile_definitions(mirla_platform PUBLIC UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
target_link_libraries(mirla_platform PUBLIC ws2_32 ole32 shell32 uuid PRIVATE mirla_warnings)
