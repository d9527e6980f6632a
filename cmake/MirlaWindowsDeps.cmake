# The Windows libraries of the whole client. Two sources, one set of target names for the subsystems:
# - MIRLA_WINDOWS_DEPS: the prefix that scripts/windows-deps.sh builds with mingw-w64 from Debian's source
#   packages (static qtbase, PortAudio, libcurl with Schannel, ICU);
# - otherwise the packages' own CMake files, as a vcpkg manifest build on Windows provides them.
set(MIRLA_WINDOWS_DEPS "" CACHE PATH "Prefix made by scripts/windows-deps.sh")

if(MIRLA_WINDOWS_DEPS)
  # nlohmann's header is plain C++ and needs no Windows build: the host's, through the folder that holds
  # it alone (the host's package file would put all of /usr/include before mingw's headers).
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/host-json)
  list(PREPEND CMAKE_PREFIX_PATH ${MIRLA_WINDOWS_DEPS})
  list(APPEND CMAKE_FIND_ROOT_PATH ${MIRLA_WINDOWS_DEPS})
  # The Qt tools (moc, rcc, uic) run on the build machine: the host's Qt of the same version.
  set(QT_HOST_PATH /usr CACHE PATH "")
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")

  # mirla_prefix_library(TARGET NAMES <file names> LIBS <system libs> DEFS <defs>). File names, not bare
  # names: a bare "portaudio" would find the DLL's import library first and the program would need the DLL.
  function(mirla_prefix_library target)
    cmake_parse_arguments(L "" "" "NAMES;LIBS;DEFS" ${ARGN})
    set(found "")
    foreach(name ${L_NAMES})
      string(MAKE_C_IDENTIFIER ${name} var)
      separate_arguments(alternatives UNIX_COMMAND ${name})
      find_library(lib_${var} NAMES ${alternatives} PATHS ${MIRLA_WINDOWS_DEPS}/lib ${MIRLA_WINDOWS_DEPS}/bin
                   NO_DEFAULT_PATH REQUIRED)
      list(APPEND found ${lib_${var}})
    endforeach()
    add_library(${target} INTERFACE IMPORTED GLOBAL)
    target_include_directories(${target} SYSTEM INTERFACE ${MIRLA_WINDOWS_DEPS}/include)
    target_link_libraries(${target} INTERFACE ${found} ${L_LIBS})
    target_compile_definitions(${target} INTERFACE ${L_DEFS})
  endfunction()
  mirla_prefix_library(PkgConfig::PORTAUDIO NAMES libportaudio.a LIBS winmm ole32 uuid setupapi)
  # Debian's source tree carries the patch that names the library after its NSS flavour (libcurl-nss);
  # what is inside is the Schannel build windows-deps.sh configured.
  mirla_prefix_library(PkgConfig::CURL NAMES "libcurl.a libcurl-nss.a" LIBS ws2_32 crypt32 secur32 bcrypt wldap32 advapi32
                       DEFS CURL_STATICLIB)
  # Data last: the common library refers to it.
  mirla_prefix_library(ICU::uc NAMES "libsicuuc.a sicuuc.a" "libsicudt.a sicudt.a" DEFS U_STATIC_IMPLEMENTATION)
else()
  find_package(nlohmann_json 3 REQUIRED)
  find_package(portaudio CONFIG REQUIRED)
  find_package(CURL CONFIG REQUIRED)
  find_package(ICU REQUIRED COMPONENTS uc dt)
  add_library(PkgConfig::PORTAUDIO INTERFACE IMPORTED GLOBAL)
  target_link_libraries(PkgConfig::PORTAUDIO INTERFACE $<IF:$<TARGET_EXISTS:portaudio_static>,portaudio_static,portaudio>)
  add_library(PkgConfig::CURL INTERFACE IMPORTED GLOBAL)
  target_link_libraries(PkgConfig::CURL INTERFACE CURL::libcurl)
endif()
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets)
