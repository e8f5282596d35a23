# Shared compile settings.
#
# qel_warnings: warnings as errors on every target of the project.
# QEL_LIBRARY_FLAGS: what library code is built with (no exceptions, no RTTI,
#   hidden symbols, strict floating point: the number conversions depend on
#   exact 80-bit rounding, so nothing may contract or reassociate).
# QEL_FREESTANDING_FLAGS: the freestanding variant additionally must not let the
#   compiler introduce calls to memset/memmove/etc.
# The flags are GCC's and Clang's spelling; the top level refuses other compilers, and
# every flag stays behind a compiler test so that a port adds its own spelling here.
add_library(qel_warnings INTERFACE)
target_compile_options(qel_warnings INTERFACE
  $<$<OR:$<CXX_COMPILER_ID:GNU>,$<CXX_COMPILER_ID:Clang>>:-Wall -Wextra -Werror>)

set(QEL_LIBRARY_FLAGS)
set(QEL_FREESTANDING_FLAGS)
if(CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang)$")
  set(QEL_LIBRARY_FLAGS -fno-exceptions -fno-rtti -fvisibility=hidden
      -ffp-contract=off -fno-fast-math)
  set(QEL_FREESTANDING_FLAGS ${QEL_LIBRARY_FLAGS} -ffreestanding -fno-builtin
      -fno-threadsafe-statics)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND QEL_FREESTANDING_FLAGS -fno-tree-loop-distribute-patterns)
endif()
