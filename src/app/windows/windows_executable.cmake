# mirla.exe as Windows users get it: a GUI-subsystem program (no console window), linked statically so
# that it starts with no other file beside it, carrying its manifest, its version and the brand mark as icon.
include(ExternalProject)
if(CMAKE_CROSSCOMPILING)
  # The build machine's own compiler and Qt, not the cross toolchain.
  set(icon_tool_args -DCMAKE_TOOLCHAIN_FILE=)
  set(icon_tool_suffix "")
else()
  set(icon_tool_args -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE} "-DCMAKE_PREFIX_PATH=${CMAKE_PREFIX_PATH}")
  set(icon_tool_suffix ${CMAKE_EXECUTABLE_SUFFIX})
endif()
ExternalProject_Add(mirla_brand_icon_tool
  SOURCE_DIR ${CMAKE_SOURCE_DIR}/tools/brand_icon
  BINARY_DIR ${CMAKE_BINARY_DIR}/host-tools/brand_icon
  INSTALL_DIR ${CMAKE_BINARY_DIR}/host-tools
  CMAKE_ARGS ${icon_tool_args} -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=<INSTALL_DIR>
  BUILD_ALWAYS ON)
set(MIRLA_ICON_FILE ${CMAKE_BINARY_DIR}/mirla.ico)
set(MIRLA_MANIFEST_FILE ${CMAKE_CURRENT_LIST_DIR}/mirla.exe.manifest)
add_custom_command(OUTPUT ${MIRLA_ICON_FILE}
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
          ${CMAKE_BINARY_DIR}/host-tools/bin/render_brand_icon${icon_tool_suffix} ${MIRLA_ICON_FILE}
  DEPENDS mirla_brand_icon_tool ${CMAKE_SOURCE_DIR}/src/brand/brand_mark.cpp
  COMMENT "Rendering the brand mark into mirla.ico")
# The version resource's four numbers; the parts project() leaves out count as 0.
set(MIRLA_VERSION_COMMAS "")
foreach(part MAJOR MINOR PATCH TWEAK)
  set(number "${PROJECT_VERSION_${part}}")
  if(number STREQUAL "")
    set(number 0)
  endif()
  list(APPEND MIRLA_VERSION_COMMAS ${number})
endforeach()
list(JOIN MIRLA_VERSION_COMMAS "," MIRLA_VERSION_COMMAS)
configure_file(${CMAKE_CURRENT_LIST_DIR}/mirla.rc.in ${CMAKE_BINARY_DIR}/mirla.rc @ONLY)
set_source_files_properties(${CMAKE_BINARY_DIR}/mirla.rc PROPERTIES OBJECT_DEPENDS "${MIRLA_ICON_FILE};${MIRLA_MANIFEST_FILE}")
target_sources(mirla PRIVATE ${CMAKE_BINARY_DIR}/mirla.rc ${MIRLA_ICON_FILE})
set_target_properties(mirla PROPERTIES WIN32_EXECUTABLE ON)
if(MINGW)
  target_link_options(mirla PRIVATE -static -static-libgcc -static-libstdc++)
elseif(MSVC)
  # The manifest comes from the resource script; the linker's own would be a second one.
  target_link_options(mirla PRIVATE /MANIFEST:NO)
endif()
