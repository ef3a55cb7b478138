# Run by the test build.UpwardIncludeFails: builds each probe and passes when every one fails to
# compile because its upward include is not found.
# -DBUILD_DIR=<build folder> -DPROBES=<target;header;target;header...>
set(failed FALSE)
while(PROBES)
  list(POP_FRONT PROBES target header)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${target}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0 AND out MATCHES "${header}: No such file")
    message(STATUS "${target}: ${header} not found, as it must be")
  else()
    message(STATUS "${target}: expected ${header} not to be found, got:\n${out}")
    set(failed TRUE)
  endif()
endwhile()
if(failed)
  message(FATAL_ERROR "an area sees a header of an area above it")
endif()
