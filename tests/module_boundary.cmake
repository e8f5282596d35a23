# Fails when a file outside the JSON module includes the module's private header.
# The rest of the library reaches the module only through qeljson.h and qeljson_lib.h;
# the module's own tests (tests/json/) and its benchmark (bench/json_bench.cpp) may look
# inside.   cmake -DROOT=<source dir> -P module_boundary.cmake
if(NOT ROOT)
  message(FATAL_ERROR "usage: -DROOT=<source dir> -P module_boundary.cmake")
endif()
file(GLOB top RELATIVE ${ROOT} ${ROOT}/*)
set(offenders "")
foreach(dir IN LISTS top)
  if(NOT IS_DIRECTORY ${ROOT}/${dir} OR dir MATCHES "^(json|\\..*|build.*)$")
    continue()
  endif()
  file(GLOB_RECURSE files RELATIVE ${ROOT} ${ROOT}/${dir}/*.c ${ROOT}/${dir}/*.cpp
       ${ROOT}/${dir}/*.h ${ROOT}/${dir}/*.hpp)
  foreach(f IN LISTS files)
    if(f MATCHES "^tests/json/" OR f STREQUAL "bench/json_bench.cpp")
      continue()
    endif()
    file(STRINGS ${ROOT}/${f} hits REGEX "#[ \t]*include[ \t]*[\"<]qeljson_internal\\.h[\">]")
    if(hits)
      list(APPEND offenders ${f})
    endif()
  endforeach()
endforeach()
if(offenders)
  string(REPLACE ";" "\n  " offenders "${offenders}")
  message(FATAL_ERROR "include qeljson_lib.h instead of qeljson_internal.h in:\n  ${offenders}")
endif()
