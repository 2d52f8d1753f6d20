# Runs tools/gen-unicode-tables into OUT_DIR and fails when its output differs from
# the files committed below SOURCE_DIR.
file(REMOVE_RECURSE ${OUT_DIR})
execute_process(COMMAND python3 ${GENERATOR} --out-dir ${OUT_DIR} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gen-unicode-tables failed (${status})")
endif()
foreach(rel src/placement/unicode_tables.cpp src/base/unicode_props.cpp)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${SOURCE_DIR}/${rel} ${OUT_DIR}/${rel}
                  RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "${rel} differs from what tools/gen-unicode-tables generates; "
                        "rerun the tool (generated copy: ${OUT_DIR}/${rel})")
  endif()
endforeach()
message(STATUS "generated Unicode tables match the committed ones")
