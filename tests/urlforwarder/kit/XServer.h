#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/Xvfb.h"

struct _XDisplay;

namespace urlforwardertest {

using testsupport::Xvfb;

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
