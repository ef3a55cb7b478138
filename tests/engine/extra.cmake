# The web-request tests run an in-process HTTP server (Debian ships cpp-httplib compiled).
pkg_check_modules(ENGINE_TEST_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
set(LAUNCHER_TEST_EXTRA_LIBS_engine PkgConfig::ENGINE_TEST_HTTPLIB)
