# The launcher's tests build its scene; the drawing tests run the launcher executable in a
# private Xvfb and read its screenshots with SDL2_image.
add_library(launcher_testkit INTERFACE)
target_link_libraries(launcher_testkit INTERFACE launcher_scene engine_render)
target_compile_definitions(launcher_testkit INTERFACE LAUNCHER_EXE="$<TARGET_FILE:launcher>")
add_dependencies(launcher_testkit launcher)
set(LAUNCHER_TEST_EXTRA_LIBS_launcher launcher_testkit)

# The scripted walk through the launcher in a real window (scripts/main.sh runs it without a display).
add_executable(launcher-walk ${CMAKE_CURRENT_SOURCE_DIR}/launcher/walk/LauncherWalk.cpp)
target_link_libraries(launcher-walk PRIVATE testsupport launcher_testkit)
# The start-up error test finds the launcher's error window on its Xvfb display.
find_package(X11 REQUIRED)
target_link_libraries(launcher_testkit INTERFACE X11::X11)
