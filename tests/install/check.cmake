# Installs the build tree BUILD_DIR into a fresh prefix PREFIX and checks that
# the server lands in PREFIX/bin and starts from there (its usage listing).
# Run with: cmake -DBUILD_DIR=... -DPREFIX=... -P check.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE installed OUTPUT_QUIET)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${installed}")
endif()
set(binary ${PREFIX}/bin/quillfin)
if(NOT EXISTS ${binary})
  message(FATAL_ERROR "${binary} was not installed")
endif()
execute_process(COMMAND ${binary} -h RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT "${out}${err}" MATCHES "Usage of ${binary}:")
  message(FATAL_ERROR "installed binary did not print its usage (status ${status}):\n${out}${err}")
endif()
file(REMOVE_RECURSE ${PREFIX})
