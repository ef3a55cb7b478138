# Package tests craft zip archives, hostile ones included, with the archive library directly.
set(LAUNCHER_TEST_EXTRA_LIBS_app LibArchive::LibArchive)
