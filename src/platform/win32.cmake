# The Windows backend: Win32, Winsock and COM. Built with mingw-w64 here and checked under Wine; the
# Windows SDK builds it the same way.
add_library(mirla_platform STATIC
  ${CMAKE_CURRENT_LIST_DIR}/win32/win_error.cpp
  ${CMAKE_CURRENT_LIST_DIR}/win32/paths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/win32/file_replace.cpp
  ${CMAKE_CURRENT_LIST_DIR}/win32/console.cpp
  ${CMAKE_CURRENT_LIST_DIR}/win32/loopback_socket.cpp
  ${CMAKE_CURRENT_LIST_DIR}/win32/browser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/win32/web_url.cpp
  ${CMAKE_CURRENT_LIST_DIR}/win32/utf16_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/win32/ui_automation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/win32/compositing.cpp
)
target_include_directories(mirla_platform PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_compile_definitions(mirla_platform PUBLIC UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
target_link_libraries(mirla_platform PUBLIC mirla_core ws2_32 ole32 oleaut32 shell32 uuid PRIVATE mirla_warnings)

# The desktop: low-level hooks, SendInput, the clipboard and the foreground process; the token store in
# the Credential Manager.
target_sources(mirla_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/win32/key_translation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/win32/held_modifiers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/win32/hook_silence_watch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/win32/integrity_level.cpp
  ${CMAKE_CURRENT_LIST_DIR}/win32/ordered_worker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/win32/low_level_hook.cpp
  ${CMAKE_CURRENT_LIST_DIR}/win32/global_hooks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/win32/send_input_synthesiser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/win32/clipboard_owner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/win32/clipboard_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/win32/clipboard_access.cpp
  ${CMAKE_CURRENT_LIST_DIR}/win32/clipboard_snapshot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/win32/clipboard_keeper.cpp
  ${CMAKE_CURRENT_LIST_DIR}/win32/foreground_process.cpp
  ${CMAKE_CURRENT_LIST_DIR}/win32/window_focus.cpp
  ${CMAKE_CURRENT_LIST_DIR}/win32/win32_desktop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/win32/credential_token_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/common/token_blob.cpp
  ${CMAKE_CURRENT_LIST_DIR}/common/paste_method.cpp
)
# nlohmann's header is plain C++; only it is taken from the host's include folder, through a folder that
# holds nothing else, so that no other Linux header can shadow mingw's.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/host-json)
file(CREATE_LINK /usr/include/nlohmann ${CMAKE_BINARY_DIR}/host-json/nlohmann SYMBOLIC)
target_include_directories(mirla_platform SYSTEM PRIVATE ${CMAKE_BINARY_DIR}/host-json)
target_link_libraries(mirla_platform PUBLIC user32 advapi32 wtsapi32)

# Text from the environment and from PortAudio as UTF-8; the audio libraries' chatter (none on Windows).
target_sources(mirla_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/win32/environment.cpp
  ${CMAKE_CURRENT_LIST_DIR}/win32/audio_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/win32/audio_chatter.cpp
)
