/*
 * Registers two listeners that record into one shared list, then compares the whole list, so that
 * the order between listeners is checked along with the texts.
 */
#include "launchercore/publishing/ftp/FtpLog.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace launchercore {
namespace {

// Keeps a reference to the list, which must therefore outlive the recorder.
class Recorder : public FtpLogListener {
public:
    explicit Recorder(std::vector<std::string>& events, std::string name) : events_(events), name_(std::move(name)) {}
    void Write(std::string_view text) override { events_.push_back(name_ + " write " + std::string(text)); }
    void Flush() override { events_.push_back(name_ + " flush"); }

private:
    std::vector<std::string>& events_;
    std::string name_;
};

TEST(FtpLog, ListenersReceiveTextsInOrderAndFlushWhenAsked) {
    std::vector<std::string> events;
    auto first = std::make_shared<Recorder>(events, "a"), second = std::make_shared<Recorder>(events, "b");
    FtpLog::AddListener(first);
    FtpLog::AddListener(second);
    // The flush follows the write of the same listener: a writes and flushes before b gets the
    // text.
    FtpLog::SetFlushOnWrite(true);
    FtpLog::WriteLine("one");
    FtpLog::SetFlushOnWrite(false);
    FtpLog::Write("two");
    FtpLog::RemoveListener(first);
    FtpLog::Write("three");
    // Listeners are registered globally; one left behind would write into a list that is gone.
    FtpLog::RemoveListener(second);
    FtpLog::Write("four");
    EXPECT_EQ(events, (std::vector<std::string>{"a write one\n", "a flush", "b write one\n", "b flush", "a write two",
                                                "b write two", "b write three"}));
}

}  // namespace
}  // namespace launchercore
