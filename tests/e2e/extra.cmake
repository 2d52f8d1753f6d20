# The manual page renders without a single warning.
add_test(NAME man_page_renders_without_warnings
         COMMAND bash -c "out=$(man --warnings -E UTF-8 -l '${CMAKE_SOURCE_DIR}/man/tune-shelver.1' 2>&1 >/dev/null); if [ -n \"$out\" ]; then echo \"$out\"; exit 1; fi")

# The preview's tests run the preview executable beside tune-shelver.
if(TARGET tune-shelver-preview)
  add_dependencies(test_e2e tune-shelver-preview)
endif()
add_test(NAME preview_man_page_renders_without_warnings
         COMMAND bash -c "out=$(man --warnings -E UTF-8 -l '${CMAKE_SOURCE_DIR}/man/tune-shelver-preview.1' 2>&1 >/dev/null); if [ -n \"$out\" ]; then echo \"$out\"; exit 1; fi")

# Installing again from the tree keeps an edited system settings file.
add_test(NAME install_keeps_edited_settings
         COMMAND ${CMAKE_COMMAND}
                 -DBINARY_DIR=${CMAKE_BINARY_DIR}
                 -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
                 -DOUT_DIR=${CMAKE_BINARY_DIR}/install-keeps-settings
                 -P ${CMAKE_SOURCE_DIR}/tests/e2e/install_keeps_settings.cmake)
