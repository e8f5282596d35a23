# Fails when a freestanding archive needs anything from the platform beyond memcpy, the
# three heap functions of the embedding program and compiler runtime helpers.
#   cmake -DNM=<nm> -DARCHIVE=<lib.a> [-DCXX_FLAGS=<flags>] -P freestanding_symbols.cmake
if(NOT NM OR NOT ARCHIVE)
  message(FATAL_ERROR "usage: -DNM=<nm> -DARCHIVE=<archive> -P freestanding_symbols.cmake")
endif()
if(NOT EXISTS "${ARCHIVE}")
  message(FATAL_ERROR "archive not built: ${ARCHIVE}")
endif()

execute_process(COMMAND "${NM}" -u "${ARCHIVE}" OUTPUT_VARIABLE undef_out RESULT_VARIABLE rc1)
execute_process(COMMAND "${NM}" -g --defined-only "${ARCHIVE}" OUTPUT_VARIABLE def_out
                RESULT_VARIABLE rc2)
if(NOT rc1 EQUAL 0 OR NOT rc2 EQUAL 0)
  message(FATAL_ERROR "nm failed on ${ARCHIVE}")
endif()

# Symbols defined by one member of the archive and used by another are internal.
string(REGEX MATCHALL "[^\n]+" def_lines "${def_out}")
set(defined "")
foreach(line IN LISTS def_lines)
  if(line MATCHES "^[0-9a-fA-F]+ [A-Za-z] (.+)$")
    list(APPEND defined "${CMAKE_MATCH_1}")
  endif()
endforeach()

set(allowed memcpy qel_user_malloc qel_user_realloc qel_user_free
    _GLOBAL_OFFSET_TABLE_ __stack_chk_fail __stack_chk_guard __cpu_model __cpu_indicator_init)
# Compiler runtime (libgcc / compiler-rt arithmetic helpers such as __udivti3, __floatundixf,
# __mulxc3, __extenddftf2) and sanitizer runtimes of the instrumented CI build.
set(runtime_regex "^(__[a-z]+[0-9]|__(asan|ubsan|sanitizer|lsan|msan|tsan|odr_asan|hwasan)_.*|__gcov_.*|__llvm_.*)$")

# UndefinedBehaviorSanitizer's function-type checks refer to the C++ ABI's type-info
# classes; accept those only in an instrumented build.
if(CXX_FLAGS MATCHES "-fsanitize")
  set(runtime_regex "${runtime_regex}|^_ZTVN10__cxxabiv1.*$|^_ZTI.*$")
endif()

string(REGEX MATCHALL "[^\n]+" undef_lines "${undef_out}")
set(bad "")
foreach(line IN LISTS undef_lines)
  if(line MATCHES "^ *[Uwv] +(.+)$")
    set(sym "${CMAKE_MATCH_1}")
    list(FIND defined "${sym}" i_def)
    list(FIND allowed "${sym}" i_ok)
    if(i_def EQUAL -1 AND i_ok EQUAL -1 AND NOT sym MATCHES "${runtime_regex}")
      list(APPEND bad "${sym}")
    endif()
  endif()
endforeach()
list(REMOVE_DUPLICATES bad)
if(bad)
  string(REPLACE ";" "\n  " bad_text "${bad}")
  message(FATAL_ERROR "${ARCHIVE} needs platform symbols it must not use:\n  ${bad_text}")
endif()
message(STATUS "${ARCHIVE}: only memcpy, the heap functions and runtime helpers are needed")
