# Archive tests craft hostile archives with the archive library directly.
list(APPEND LAUNCHER_TEST_EXTRA_LIBS_foundation LibArchive::LibArchive)
