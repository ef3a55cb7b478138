// Operating-system services for the launcher; each service has its own source file.
namespace platform {
int PlatformLibraryAnchor() { return 0; }
}  // namespace platform
