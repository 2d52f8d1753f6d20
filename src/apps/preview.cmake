# tune-shelver-preview: the plan of a run without moving anything, sharing every
# step of the run through the sorting library.
file(GLOB preview_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/preview/*.cpp)
add_executable(tune-shelver-preview ${preview_sources})
target_link_libraries(tune-shelver-preview PRIVATE shelver_driver shelver_sorting shelver_control)
target_compile_definitions(tune-shelver-preview PRIVATE SHELVER_VERSION="${PROJECT_VERSION}")
list(APPEND SHELVER_INSTALLED_PROGRAMS tune-shelver-preview)

include(GNUInstallDirs)
install(FILES ${CMAKE_SOURCE_DIR}/man/tune-shelver-preview.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
