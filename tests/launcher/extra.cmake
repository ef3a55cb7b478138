# The drawing tests run the launcher executable in a private Xvfb and read its screenshots
# with SDL2_image.
add_library(launcher_testkit INTERFACE)
target_link_libraries(launcher_testkit INTERFACE engine_render)
target_compile_definitions(launcher_testkit INTERFACE LAUNCHER_EXE="$<TARGET_FILE:launcher>")
add_dependencies(launcher_testkit launcher)
set(LAUNCHER_TEST_EXTRA_LIBS_launcher launcher_testkit)
