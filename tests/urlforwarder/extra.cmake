# The forwarder's tests link its core and Linux layer, and a small kit of fixtures: a private
# Xvfb, X test windows, loopback listeners and runs of the real forwarder executable.
find_package(X11 REQUIRED)
file(GLOB urlforwarder_kit_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/kit/*.cpp)
add_library(urlforwarder_testkit STATIC ${urlforwarder_kit_sources})
target_link_libraries(urlforwarder_testkit PUBLIC urlforwarder_linux testsupport X11::X11 GTest::gtest)
target_compile_definitions(urlforwarder_testkit PUBLIC URLFORWARDER_EXE="$<TARGET_FILE:urlforwarder>")
add_dependencies(urlforwarder_testkit urlforwarder)
set(LAUNCHER_TEST_EXTRA_LIBS_urlforwarder urlforwarder_testkit)

# The forwarder's Windows x64 build (made with the command in the README, into
# URLFORWARDER_WINDOWS_BUILD) run under Wine, with two helper programs cross-compiled here. It is
# one test program for the whole run, so that its Wine prefix is made once (hence no *_test.cpp
# name, which would make each case a test of its own); sanitizer builds, which would change
# nothing in it, leave it out.
set(URLFORWARDER_WINDOWS_BUILD ${PROJECT_SOURCE_DIR}/build/mingw CACHE PATH
    "Build folder of the link forwarder's Windows x64 build")
if(NOT SANITIZE AND (NOT TEST_LABEL_FILTER OR "wine" IN_LIST TEST_LABEL_FILTER))
  find_program(MINGW_CXX x86_64-w64-mingw32-g++ REQUIRED)
  find_program(WINE_PROGRAM wine64 PATHS /usr/lib/wine REQUIRED)
  find_program(WINESERVER_PROGRAM wineserver PATHS /usr/lib/wine REQUIRED)
  set(helpers_dir ${CMAKE_CURRENT_BINARY_DIR}/urlforwarder_windows)
  set(helpers "")
  foreach(helper EditionStandIn TitledWindow)
    set(source ${CMAKE_CURRENT_LIST_DIR}/windows/${helper}.cpp)
    add_custom_command(OUTPUT ${helpers_dir}/${helper}.exe
      COMMAND ${CMAKE_COMMAND} -E make_directory ${helpers_dir}
      COMMAND ${MINGW_CXX} -std=c++20 -O1 -Wall -Wextra -municode -mwindows -static
              -o ${helpers_dir}/${helper}.exe ${source}
      DEPENDS ${source} ${CMAKE_CURRENT_LIST_DIR}/windows/Records.h
      COMMENT "Cross-compiling the Windows test program ${helper}" VERBATIM)
    list(APPEND helpers ${helpers_dir}/${helper}.exe)
  endforeach()
  add_custom_target(urlforwarder_windows_helpers DEPENDS ${helpers})

  add_executable(urlforwarder_WindowsBuildUnderWine ${CMAKE_CURRENT_LIST_DIR}/windows/WindowsBuildUnderWine.cpp)
  target_link_libraries(urlforwarder_WindowsBuildUnderWine PRIVATE testmain urlforwarder_testkit)
  target_compile_definitions(urlforwarder_WindowsBuildUnderWine PRIVATE
    URLFORWARDER_WINDOWS_EXE="${URLFORWARDER_WINDOWS_BUILD}/urlforwarder.exe"
    WINDOWS_HELPERS_DIR="${helpers_dir}" WINE_PROGRAM="${WINE_PROGRAM}" WINESERVER_PROGRAM="${WINESERVER_PROGRAM}")
  add_dependencies(urlforwarder_WindowsBuildUnderWine urlforwarder_windows_helpers)
  add_test(NAME urlforwarder.WindowsBuildUnderWine COMMAND urlforwarder_WindowsBuildUnderWine)
  set_tests_properties(urlforwarder.WindowsBuildUnderWine PROPERTIES LABELS "urlforwarder;server;wine" TIMEOUT 1200
                     COST 100)  # a minute: started first
endif()
