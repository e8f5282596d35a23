# Driven by ctest: install, configure the consumer project, build it, run it.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "command failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
foreach(f include/qel.h include/qel.hpp include/qeljson.h lib/libqel.a lib/libqeljson.a bin/qel_inspect bin/qeljson_cases
          lib/cmake/qel/qelConfig.cmake lib/pkgconfig/qel.pc lib/pkgconfig/qeljson.pc)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "install is missing ${f}")
  endif()
endforeach()
set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
# Sanitizer builds pass their flags on so the consumer links the same runtime.
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/consumer/project -B ${WORK_DIR}/build -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${C_COMPILER}
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER} "-DCMAKE_C_FLAGS=${CXX_FLAGS}"
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${CXX_FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
foreach(exe consumer_c consumer_cpp)
  run(${WORK_DIR}/build/${exe} ${SOURCE_DIR}/samples/box.gltf)
endforeach()
run(${WORK_DIR}/build/consumer_json_c)
if(EXISTS ${WORK_DIR}/build/consumer_c_pc)
  run(${WORK_DIR}/build/consumer_c_pc ${SOURCE_DIR}/samples/box.gltf)
endif()
