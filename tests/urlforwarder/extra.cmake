# The forwarder's tests link its core and Linux layer, and a small kit of fixtures: a private
# Xvfb, X test windows, loopback listeners and runs of the real forwarder executable.
find_package(X11 REQUIRED)
file(GLOB urlforwarder_kit_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/kit/*.cpp)
add_library(urlforwarder_testkit STATIC ${urlforwarder_kit_sources})
target_link_libraries(urlforwarder_testkit PUBLIC urlforwarder_linux testsupport X11::X11 GTest::gtest)
target_compile_definitions(urlforwarder_testkit PUBLIC URLFORWARDER_EXE="$<TARGET_FILE:urlforwarder>")
add_dependencies(urlforwarder_testkit urlforwarder)
set(LAUNCHER_TEST_EXTRA_LIBS_urlforwarder urlforwarder_testkit)
