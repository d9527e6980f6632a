add_library(mirla_warnings INTERFACE)
target_compile_options(mirla_warnings INTERFACE -Wall -Wextra -Wpedantic -Wno-unused-parameter)
