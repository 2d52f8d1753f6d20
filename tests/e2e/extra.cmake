# The manual page renders without a single warning.
add_test(NAME man_page_renders_without_warnings
         COMMAND bash -c "out=$(man --warnings -E UTF-8 -l '${CMAKE_SOURCE_DIR}/man/tune-shelver.1' 2>&1 >/dev/null); if [ -n \"$out\" ]; then echo \"$out\"; exit 1; fi")

# The preview's tests run the preview executable beside tune-shelver.
if(TARGET tune-shelver-preview)
  add_dependencies(test_e2e tune-shelver-preview)
endif()
add_test(NAME preview_man_page_renders_without_warnings
         COMMAND bash -c "out=$(man --warnings -E UTF-8 -l '${CMAKE_SOURCE_DIR}/man/tune-shelver-preview.1' 2>&1 >/dev/null); if [ -n \"$out\" ]; then echo \"$out\"; exit 1; fi")
