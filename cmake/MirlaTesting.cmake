# mirla_add_test(NAME
#     <what runs, one of>
#       SOURCES <files> [LIBS <targets>] [MAIN <target>]   a gtest program NAME built from SOURCES; its main
#                                                          comes from MAIN (default GoogleTest's own)
#       PROGRAM <target>                                   a gtest program another registration built
#       COMMAND <program> [<args>...]                      anything else: a script, python, the fuzz run
#     [ARGS <args>]                                        more arguments for a gtest program
#     <what it runs inside, outermost first>
#       [PRIVATE_NETWORK]         a network namespace of its own with only loopback up (in_private_network.sh)
#       [DESKTOP [WM]]            a private Xvfb display (run_on_xvfb.sh), with openbox for WM
#       [SESSION_BUS]             a private D-Bus session whose accessibility bus is up (with_session_bus.sh)
#       [KEYRING]                 a private D-Bus session with an unlocked gnome-keyring (with_private_keyring.sh)
#       [POSTGRES]                a PostgreSQL server of its own on a private socket (with_postgres.sh)
#       [WINE]                    the Windows tier's private Wine prefix (the program runs through
#                                 CMAKE_CROSSCOMPILING_EMULATOR)
#     [LABELS <labels>] [ENV <VAR=value>...] [RESOURCE_LOCK <names>] [TIMEOUT <seconds, default 300>]
#     [FIXTURES_SETUP <names>] [FIXTURES_REQUIRED <names>] [SKIP_RETURN_CODE <code>])
# One ctest test. Label "concurrency" puts it in the ThreadSanitizer tier. Every test that starts a client or a
# server on a fixed port takes PRIVATE_NETWORK; where this machine allows no network namespace those tests share
# the machine's loopback and take turns through the lock "loopback_ports".
set(MIRLA_TEST_WRAPPERS ${CMAKE_SOURCE_DIR}/tests/support/wrappers)

# A private Wine prefix inside the build folder: the tests never touch the user's ~/.wine.
set(MIRLA_WINE_ENV "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix" "WINEDEBUG=-all" "WINEDLLOVERRIDES=mscoree,mshtml=")

execute_process(COMMAND unshare --net sh -c "ip link set lo up"
                RESULT_VARIABLE mirla_no_private_network OUTPUT_QUIET ERROR_QUIET)

function(mirla_add_test name)
  cmake_parse_arguments(T "PRIVATE_NETWORK;DESKTOP;WM;SESSION_BUS;KEYRING;POSTGRES;WINE"
                        "MAIN;PROGRAM;TIMEOUT;SKIP_RETURN_CODE"
                        "SOURCES;LIBS;ARGS;COMMAND;LABELS;ENV;RESOURCE_LOCK;FIXTURES_SETUP;FIXTURES_REQUIRED" ${ARGN})
  if(T_SOURCES)
    if(NOT T_MAIN)
      set(T_MAIN GTest::gtest_main)
    endif()
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock ${T_MAIN} mirla_warnings)
    set(T_PROGRAM ${name})
  endif()

  set(wrappers)
  if(T_PRIVATE_NETWORK)
    list(APPEND wrappers ${MIRLA_TEST_WRAPPERS}/in_private_network.sh)
    if(mirla_no_private_network)
      list(APPEND T_RESOURCE_LOCK loopback_ports)
    endif()
  endif()
  if(T_DESKTOP)
    list(APPEND wrappers ${MIRLA_TEST_WRAPPERS}/run_on_xvfb.sh)
    # Under a sanitizer a desktop test's client, display server and accessibility bus are several times
    # slower; side by side they have starved each other past the client's start-up wait (the accessibility
    # bus did not answer in 20 s). They take turns; the other tests still run beside them.
    if(MIRLA_SANITIZE)
      list(APPEND T_RESOURCE_LOCK sanitized_desktop)
    endif()
    if(T_WM)
      list(APPEND wrappers --wm)
    endif()
    list(APPEND wrappers --)
  endif()
  if(T_SESSION_BUS)
    list(APPEND wrappers ${MIRLA_TEST_WRAPPERS}/with_session_bus.sh)
  endif()
  if(T_KEYRING)
    list(APPEND wrappers ${MIRLA_TEST_WRAPPERS}/with_private_keyring.sh)
  endif()
  if(T_POSTGRES)
    list(APPEND wrappers ${MIRLA_TEST_WRAPPERS}/with_postgres.sh)
  endif()
  if(T_WINE)
    list(APPEND T_ENV ${MIRLA_WINE_ENV})
  endif()

  if(T_PROGRAM AND wrappers)
    set(command ${wrappers} $<TARGET_FILE:${T_PROGRAM}> --gtest_color=no ${T_ARGS})
  elseif(T_PROGRAM)
    # The bare target name, so that a cross build runs it through its emulator.
    set(command ${T_PROGRAM} --gtest_color=no ${T_ARGS})
  else()
    set(command ${wrappers} ${T_COMMAND})
  endif()
  add_test(NAME ${name} COMMAND ${command})

  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
  foreach(property LABELS ENV RESOURCE_LOCK FIXTURES_SETUP FIXTURES_REQUIRED SKIP_RETURN_CODE)
    if(T_${property})
      set(ctest_property ${property})
      if(property STREQUAL ENV)
        set(ctest_property ENVIRONMENT)
      endif()
      set_property(TEST ${name} PROPERTY ${ctest_property} ${T_${property}})
    endif()
  endforeach()
endfunction()
