# The drawing tests run the launcher executable in a private Xvfb and read its screenshots
# with SDL2_image.
add_library(render_testkit INTERFACE)
target_link_libraries(render_testkit INTERFACE engine_render)
target_compile_definitions(render_testkit INTERFACE LAUNCHER_EXE="$<TARGET_FILE:launcher>")
add_dependencies(render_testkit launcher)
set(LAUNCHER_TEST_EXTRA_LIBS_render render_testkit)
