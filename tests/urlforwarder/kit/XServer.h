#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

struct _XDisplay;

namespace urlforwardertest {

// A private Xvfb on a display number it picks itself; stopped when the object goes away.
class Xvfb {
public:
    Xvfb();
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    bool Running() const { return !display_.empty(); }
    const std::string& Display() const { return display_; }  // ":N"
    const std::string& Problem() const { return problem_; }

private:
    pid_t pid_ = -1;
    std::string display_;
    std::string problem_;
};

enum class TitleProperty { NetWmName, WmName };

// A client of the test's X server: creates unmapped top-level windows with titles and watches
// which of them get mapped or asked to be activated.
class TestDisplay {
public:
    explicit TestDisplay(const std::string& display);
    ~TestDisplay();
    TestDisplay(const TestDisplay&) = delete;
    TestDisplay& operator=(const TestDisplay&) = delete;

    unsigned long CreateWindow(const std::string& title, TitleProperty property = TitleProperty::NetWmName);
    // Publishes a window manager's client list on the root window.
    void SetClientList(const std::vector<unsigned long>& windows);

    struct Seen {
        std::vector<unsigned long> Mapped;
        std::vector<unsigned long> Activated;  // _NET_ACTIVE_WINDOW requests
    };
    // What happened to the windows since the last call.
    Seen Collect();

private:
    _XDisplay* display_ = nullptr;
};

}  // namespace urlforwardertest
