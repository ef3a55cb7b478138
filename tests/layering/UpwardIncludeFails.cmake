# Run by the test build.UpwardIncludeFails: builds each probe and passes when every one fails to
# compile because its upward include is not found, and every control compiles.
# -DBUILD_DIR=<build folder> -DPROBES=<target;include;target;include...> -DCONTROLS=<targets>
set(failed FALSE)
while(PROBES)
  list(POP_FRONT PROBES target include)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${target}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  # GCC: "<include>: No such file or directory"; clang: "'<include>' file not found".
  string(FIND "${out}" "${include}: No such file" gcc_said)
  string(FIND "${out}" "'${include}' file not found" clang_said)
  if(NOT rc EQUAL 0 AND (gcc_said GREATER -1 OR clang_said GREATER -1))
    message(STATUS "${target}: ${include} not found, as it must be")
  else()
    message(STATUS "${target}: expected ${include} not to be found, got:\n${out}")
    set(failed TRUE)
  endif()
endwhile()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${CONTROLS}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc EQUAL 0)
  message(STATUS "the controls compile: ${CONTROLS}")
else()
  message(STATUS "a control does not compile:\n${out}")
  set(failed TRUE)
endif()
if(failed)
  message(FATAL_ERROR "an area sees a header of an area above it, or a probe is broken")
endif()
