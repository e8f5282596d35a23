# Driven by ctest: install, configure the consumer project, build it, run it.
# With -DSHARED=ON the library is first configured and built again from SOURCE_DIR as
# shared libraries (library and programs only) and that build is installed instead, so
# the export set, the pkg-config files and the symbol visibility are checked for both.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "command failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
if(SHARED)
  set(BUILD_DIR ${WORK_DIR}/library)
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BUILD_DIR} -G ${GENERATOR} -DBUILD_SHARED_LIBS=ON
      -DQEL_BUILD_TESTS=OFF -DQEL_BUILD_BENCH=OFF -DQEL_BUILD_EXAMPLES=OFF
      -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
      "-DCMAKE_C_FLAGS=${CXX_FLAGS}" "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
      "-DCMAKE_EXE_LINKER_FLAGS=${CXX_FLAGS}" "-DCMAKE_SHARED_LINKER_FLAGS=${CXX_FLAGS}")
  run(${CMAKE_COMMAND} --build ${BUILD_DIR} --parallel 4)
  set(libs lib/libqel.so lib/libqeljson.so)
else()
  set(libs lib/libqel.a lib/libqeljson.a)
endif()
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
# What users need, and nothing else: the self-check programs stay in the build tree.
foreach(f include/qel.h include/qel.hpp include/qeljson.h
          ${libs} lib/libqel_freestanding.a lib/libqeljson_freestanding.a
          bin/qel bin/qel_inspect lib/cmake/qel/qelConfig.cmake
          lib/pkgconfig/qel.pc lib/pkgconfig/qeljson.pc
          lib/pkgconfig/qel_freestanding.pc lib/pkgconfig/qeljson_freestanding.pc)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "install is missing ${f}")
  endif()
endforeach()
if(SHARED)
  # The shared libraries export the documented API (and qeljson the few functions
  # qel itself calls across the library boundary), never the library's internals.
  execute_process(COMMAND ${NM} -D --defined-only ${prefix}/lib/libqel.so
                  OUTPUT_VARIABLE qel_syms RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT qel_syms MATCHES " T qel_parse\n" OR qel_syms MATCHES " qel__")
    message(FATAL_ERROR "libqel.so exports the wrong symbols:\n${qel_syms}")
  endif()
  execute_process(COMMAND ${NM} -D --defined-only ${prefix}/lib/libqeljson.so
                  OUTPUT_VARIABLE json_syms RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT json_syms MATCHES " T qeljson_parse_n_opts\n"
     OR json_syms MATCHES " T qeljson__parse_value\n")
    message(FATAL_ERROR "libqeljson.so exports the wrong symbols:\n${json_syms}")
  endif()
  set(ENV{LD_LIBRARY_PATH} ${prefix}/lib)
  run(${prefix}/bin/qel_inspect ${SOURCE_DIR}/samples/box.gltf)
endif()
file(GLOB_RECURSE installed RELATIVE ${prefix} ${prefix}/*)
foreach(f ${installed})
  if(f MATCHES "^bin/" AND NOT f MATCHES "^bin/(qel|qel_inspect)$")
    message(FATAL_ERROR "install holds a program users do not need: ${f}")
  endif()
  if(f MATCHES "_internal\\.h$|qel_(mapping|resources|io)\\.h$")
    message(FATAL_ERROR "install holds a private header: ${f}")
  endif()
endforeach()
# The installed command runs on its own.
run(${prefix}/bin/qel validate ${SOURCE_DIR}/samples/box.gltf)
set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
# Sanitizer builds pass their flags on so the consumer links the same runtime.
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/consumer/project -B ${WORK_DIR}/build -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${C_COMPILER}
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER} "-DCMAKE_C_FLAGS=${CXX_FLAGS}"
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${CXX_FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
foreach(exe consumer_c consumer_cpp consumer_usage)
  run(${WORK_DIR}/build/${exe} ${SOURCE_DIR}/samples/box.gltf)
endforeach()
foreach(exe consumer_json_c consumer_bare consumer_json_bare)
  run(${WORK_DIR}/build/${exe})
endforeach()
foreach(exe consumer_decode_c consumer_decode_pc)
  if(EXISTS ${WORK_DIR}/build/${exe})
    run(${WORK_DIR}/build/${exe} ${SOURCE_DIR}/tests/fixtures/decode/draco_grid.gltf)
  endif()
endforeach()
if(EXISTS ${WORK_DIR}/build/consumer_c_pc)
  run(${WORK_DIR}/build/consumer_c_pc ${SOURCE_DIR}/samples/box.gltf)
  run(${WORK_DIR}/build/consumer_bare_pc)
  run(${WORK_DIR}/build/consumer_json_bare_pc)
endif()
