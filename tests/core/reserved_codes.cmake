# The result codes qel.h marks RESERVED must stay unreturned: a library source that
# starts using one makes the header's promise wrong, so the mark has to go with it.
# Only the code-name table and the layout assertions may name them.
file(READ ${SOURCE_DIR}/core/qel.h header)
string(REGEX MATCHALL "QEL_ERR_[A-Z0-9_]+ = [0-9]+,? +/\\* RESERVED" marked "${header}")
if(NOT marked)
  message(FATAL_ERROR "qel.h marks no result code RESERVED")
endif()
file(GLOB_RECURSE sources ${SOURCE_DIR}/core/*.cpp ${SOURCE_DIR}/mapping/*.cpp
     ${SOURCE_DIR}/resources/*.cpp ${SOURCE_DIR}/io/*.cpp ${SOURCE_DIR}/json/*.cpp
     ${SOURCE_DIR}/mapping/*.h ${SOURCE_DIR}/resources/*.h ${SOURCE_DIR}/io/*.h)
list(FILTER sources EXCLUDE REGEX "/core/(error_names|records)\\.cpp$")
foreach(entry ${marked})
  string(REGEX MATCH "QEL_ERR_[A-Z0-9_]+" name "${entry}")
  foreach(src ${sources})
    file(READ ${src} text)
    string(REGEX MATCH "${name}[^A-Z0-9_]" used "${text}")
    if(used)
      message(FATAL_ERROR "${name} is marked RESERVED in qel.h but ${src} uses it")
    endif()
  endforeach()
endforeach()
list(LENGTH marked n)
message(STATUS "${n} reserved codes, none used by the library")
