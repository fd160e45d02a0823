# Runs PROGRAM and fails unless it prints exactly "Windows only." and exits with status 1.
execute_process(COMMAND ${PROGRAM} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status EQUAL 1 OR NOT out STREQUAL "Windows only.\n")
  message(FATAL_ERROR "status ${status}, output '${out}' '${err}'")
endif()
