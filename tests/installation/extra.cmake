find_package(CURL REQUIRED)
set(LAUNCHER_TEST_EXTRA_LIBS_installation CURL::libcurl)
