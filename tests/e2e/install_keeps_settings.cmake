# Installs the build into a fresh DESTDIR, edits the system settings file, installs again
# and fails unless the edit is still there.
#   cmake -DBINARY_DIR=... -DSOURCE_DIR=... -DOUT_DIR=... -P install_keeps_settings.cmake
set(conf "${OUT_DIR}/etc/tune-shelver/tune-shelver.env")
file(REMOVE_RECURSE "${OUT_DIR}")

function(install_into_destdir)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env "DESTDIR=${OUT_DIR}"
            ${CMAKE_COMMAND} --install "${BINARY_DIR}" --prefix /usr
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cmake --install failed (${rc}):\n${out}")
  endif()
endfunction()

install_into_destdir()
if(NOT EXISTS "${conf}")
  message(FATAL_ERROR "a first install did not write ${conf}")
endif()
file(READ "${conf}" installed)
file(READ "${SOURCE_DIR}/packaging/tune-shelver.env" shipped)
if(NOT installed STREQUAL shipped)
  message(FATAL_ERROR "${conf} is not packaging/tune-shelver.env")
endif()

set(edit "LIBRARY_ROOT=/srv/edited-by-the-administrator\n")
file(APPEND "${conf}" "${edit}")
install_into_destdir()
file(READ "${conf}" after)
if(NOT after STREQUAL "${shipped}${edit}")
  message(FATAL_ERROR "a second install replaced the edited ${conf}; it now holds:\n${after}")
endif()
file(REMOVE_RECURSE "${OUT_DIR}")
