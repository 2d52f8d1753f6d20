# Tests of the cleaning that are not GoogleTest cases, and the data its tests read.

# The committed Unicode tables must be what the generator makes of the installed data.
set(unicode_regen_dir ${CMAKE_BINARY_DIR}/unicode-regen)
add_test(NAME unicode_tables_regenerate
         COMMAND ${CMAKE_COMMAND}
                 -DGENERATOR=${CMAKE_SOURCE_DIR}/tools/gen-unicode-tables
                 -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
                 -DOUT_DIR=${unicode_regen_dir}
                 -P ${CMAKE_SOURCE_DIR}/tests/placement/regenerate.cmake)

# Unicode's conformance file ships compressed; it is unpacked into the build tree.
set(normalization_test_txt ${CMAKE_BINARY_DIR}/unicode-data/NormalizationTest.txt)
add_custom_command(
  OUTPUT ${normalization_test_txt}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/unicode-data
  COMMAND sh -c "bzip2 -dc /usr/share/unicode/NormalizationTest.txt.bz2 > '${normalization_test_txt}.tmp'"
  COMMAND ${CMAKE_COMMAND} -E rename ${normalization_test_txt}.tmp ${normalization_test_txt}
  DEPENDS /usr/share/unicode/NormalizationTest.txt.bz2
  COMMENT "Unpacking NormalizationTest.txt"
  VERBATIM)
add_custom_target(normalization_test_data DEPENDS ${normalization_test_txt})
if(TARGET test_placement)
  add_dependencies(test_placement normalization_test_data)
  target_compile_definitions(test_placement PRIVATE
    SHELVER_NORMALIZATION_TEST="${normalization_test_txt}"
    SHELVER_UNICODE_DATA_DIR="/usr/share/unicode")
endif()
