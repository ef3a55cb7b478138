# The web-request tests run an in-process HTTP server (Debian ships cpp-httplib compiled); the
# window backend's tests draw in a private Xvfb.
pkg_check_modules(ENGINE_TEST_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
set(LAUNCHER_TEST_EXTRA_LIBS_engine PkgConfig::ENGINE_TEST_HTTPLIB engine_render)
