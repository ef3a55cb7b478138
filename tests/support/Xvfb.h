#pragma once
#include <sys/types.h>

#include <string>

namespace testsupport {

// A private Xvfb on a display number it picks itself, with one screen of the given size
// ("WIDTHxHEIGHTxDEPTH"); stopped when the object goes away. Its GLX draws with Mesa.
class Xvfb {
public:
    explicit Xvfb(const std::string& screen = "640x480x24");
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

}  // namespace testsupport
