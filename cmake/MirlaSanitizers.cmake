# Sanitizers apply to every target of the build, product and tests alike.
if(MIRLA_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(MIRLA_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT MIRLA_SANITIZE STREQUAL "")
  message(FATAL_ERROR "MIRLA_SANITIZE must be empty, 'address' or 'thread', not '${MIRLA_SANITIZE}'")
endif()
if(MIRLA_SANITIZE)
  # -O1 with line tables only: what the sanitizers' own guides advise for their checks and readable stack
  # traces, at about half the compile time of RelWithDebInfo's -O2 -g.
  foreach(lang C CXX)
    set(CMAKE_${lang}_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
  endforeach()
endif()
