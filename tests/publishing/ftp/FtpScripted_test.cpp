// ctest-labels: server threaded
// Exchanges no real server produces on demand, against a scripted server.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "launchercore/foundation/Errors.h"
#include "launchercore/publishing/ftp/FtpError.h"
#include "launchercore/publishing/ftp/FtpSession.h"
#include "tests/publishing/ftp/FtpTestSupport.h"
#include "tests/support/Eventually.h"
#include "tests/support/ScriptedFtpServer.h"

namespace launchercore {
namespace {

using ftptest::SessionFor;
using testsupport::ScriptedFtpConnection;
using testsupport::ScriptedFtpServer;

// Answers commands until the client leaves: NOOP 200, TYPE 200, QUIT 221, the rest by `handle`.
void Serve(ScriptedFtpConnection& c, const std::function<bool(const std::string&)>& handle = {}) {
    // `handle` sees each line first, so a test can replace even the answers to NOOP, TYPE and
    // QUIT; returning false hands the line back to these defaults. ReadLine yields nothing once
    // the client is gone, which ends the loop.
    while (auto line = c.ReadLine()) {
        if (handle && handle(*line)) continue;
        if (*line == "QUIT") {
            c.Reply("221 bye");
            return;
        }
        // An unscripted command gets 502 instead of silence, so the client meets a reply at once
        // and need not run into its time-out.
        c.Reply(line->rfind("NOOP", 0) == 0 || line->rfind("TYPE", 0) == 0 ? "200 ok" : "502 not scripted");
    }
}

// A passive RETR: "227" with a data port, then the transfer reply, the data and the final reply.
bool PassiveRetr(ScriptedFtpConnection& c, const std::string& line, const std::string& first,
                 const std::string& data, const std::string& final) {
    // ListenForData runs before the reply that carries its port, since the client may connect as
    // soon as it has read the 229. The result true tells Serve that the line was handled.
    if (line == "EPSV") {
        c.Reply("229 Entering Extended Passive Mode (|||" + std::to_string(c.ListenForData()) + "|)");
        return true;
    }
    if (line.rfind("RETR", 0) != 0) return false;
    c.AcceptData();
    c.Reply(first);
    c.SendData(data);
    // In FTP's stream mode the closed data connection marks the end of the file. An empty `final`
    // leaves out the last reply, for a server that has already reported completion or breaks off.
    c.CloseData();
    if (!final.empty()) c.Reply(final);
    return true;
}

size_t Count(const std::vector<std::string>& commands, const std::string& prefix) {
    // rfind starting at position 0 can match only at the beginning, so a prefix found further
    // along a command does not count.
    return static_cast<size_t>(std::count_if(commands.begin(), commands.end(),
                                             [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
}

// One NOOP is answered with two replies. Left in place, the second would be taken for the answer
// to the next command and shift all later ones by one. The session must instead drop that
// connection and log in on a new one, which shows as two connections and two USER commands.
TEST(FtpScripted, StaleDataIsDroppedAndTheSessionReconnects) {
    ScriptedFtpServer server([](ScriptedFtpConnection& c) {
        c.Login();
        Serve(c, [&](const std::string& line) {
            if (line != "NOOP") return false;
            c.Send("200 ok\r\n200 a reply nobody asked for\r\n");
            return true;
        });
    });
    ftptest::ScopedTrace trace;
    auto session = SessionFor(server);
    EXPECT_EQ(session->SendCommand("NOOP").Code, std::optional<std::string>("200"));
    // Gives the extra line time to arrive, so that it is already waiting when the second NOOP
    // starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(session->SendCommand("NOOP").Code, std::optional<std::string>("200"));
    EXPECT_EQ(server.Connections(), 2);
    EXPECT_EQ(Count(server.Commands(), "USER"), 2u);
    EXPECT_NE(trace.Text().find("The stale data was: 200 a reply nobody asked for"), std::string::npos);
    EXPECT_EQ(trace.Text().find("pw-never-logged"), std::string::npos);
}

// The client's data address named by "PORT h1,h2,h3,h4,p1,p2".
std::pair<std::string, int> PortAddress(const std::string& line) {
    int n[6] = {};
    std::sscanf(line.c_str(), "PORT %d,%d,%d,%d,%d,%d", &n[0], &n[1], &n[2], &n[3], &n[4], &n[5]);
    return {std::to_string(n[0]) + "." + std::to_string(n[1]) + "." + std::to_string(n[2]) + "." + std::to_string(n[3]),
            n[4] * 256 + n[5]};
}

TEST(FtpScripted, AutomaticModesFallBackToTheClassicCommandOnlyAfterARefusal) {
    struct Case {
        FtpDataChannelMode mode;
        const char* classic;
        bool fallsBack;
    };
    // The server refuses EPSV and EPRT with 500 in all rows. The automatic modes must then go on
    // with PASV or PORT, while the extended modes must raise the 500 and never send the classic
    // command.
    const Case cases[] = {
        {FtpDataChannelMode::AutoPassive, "PASV", true},
        {FtpDataChannelMode::ExtendedPassive, "PASV", false},
        {FtpDataChannelMode::AutoActive, "PORT", true},
        {FtpDataChannelMode::ExtendedActive, "PORT", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.classic + std::string(c.fallsBack ? " after a refusal" : " never"));
        ScriptedFtpServer server([](ScriptedFtpConnection& conn) {
            conn.Login();
            // Set by PORT and used by the later RETR, so it lives outside the handler. While it is
            // empty the client is passive, and the server waits for its connection instead of
            // making one.
            std::optional<std::pair<std::string, int>> active;
            Serve(conn, [&](const std::string& line) {
                if (line == "EPSV" || line.starts_with("EPRT")) {
                    conn.Reply("500 " + line.substr(0, 4) + " not understood");
                } else if (line == "PASV") {
                    int port = conn.ListenForData();
                    // The port travels as two bytes: 5000 becomes 5000 / 256 = 19 and 5000 % 256 =
                    // 136.
                    conn.Reply("227 Entering Passive Mode (127,0,0,1," + std::to_string(port / 256) + "," +
                               std::to_string(port % 256) + ")");
                } else if (line.starts_with("PORT")) {
                    active = PortAddress(line);
                    conn.Reply("200 ok");
                } else if (line.starts_with("RETR")) {
                    conn.Reply("150 opening");
                    if (active)
                        conn.ConnectData(active->first, active->second);
                    else
                        conn.AcceptData();
                    conn.SendData("payload");
                    conn.CloseData();
                    conn.Reply("226 done");
                } else {
                    return false;
                }
                return true;
            });
        });
        auto session = SessionFor(server);
        session->SetDataChannelMode(c.mode);
        if (c.fallsBack) {
            EXPECT_EQ(ftptest::Download(*session, "f"), "payload");
        } else {
            try {
                // The refusal has to come out of OpenTransfer itself; no stream is handed out.
                session->OpenTransfer("RETR f", 0);
                ADD_FAILURE() << "the refusal was not raised";
            } catch (const FtpReplyError& e) {
                EXPECT_EQ(e.Code(), std::optional<std::string>("500"));
            }
        }
        EXPECT_EQ(Count(server.Commands(), c.classic), c.fallsBack ? 1u : 0u);
    }
}

TEST(FtpScripted, ACompletionReplyToUserLogsInWithoutAPassword) {
    struct Case {
        const char* userReply;
        bool sendsPass;
        bool loggedIn;
    };
    // The class of the reply to USER decides: 230 completes the login and PASS is left out, 331
    // asks for the password, and 530 makes Connect throw.
    const Case cases[] = {
        {"230 no password needed", false, true},
        {"331 password please", true, true},
        {"530 not you", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.userReply);
        ScriptedFtpServer server([&c](ScriptedFtpConnection& conn) {
            conn.Reply("220 hi");
            Serve(conn, [&](const std::string& line) {
                if (line.starts_with("USER")) conn.Reply(c.userReply);
                else if (line.starts_with("PASS")) conn.Reply("230 logged in");
                else if (line == "FEAT") conn.Reply("211 no features");
                else return false;
                return true;
            });
        });
        auto session = SessionFor(server);
        if (c.loggedIn) {
            session->Connect();
            EXPECT_EQ(session->SendCommand("NOOP").Code, std::optional<std::string>("200"));
        } else {
            EXPECT_THROW(session->Connect(), FtpReplyError);
        }
        // Disposing first makes the count below final, as this session sends nothing afterwards.
        session->Dispose();
        EXPECT_EQ(Count(server.Commands(), "PASS"), c.sendsPass ? 1u : 0u);
    }
}

TEST(FtpScripted, OnlyTheAllowedAddressFamiliesAreTried) {
    ScriptedFtpServer server([](ScriptedFtpConnection& c) {
        c.Login();
        Serve(c);
    });
    auto session = SessionFor(server);  // 127.0.0.1: IPv4 only
    session->SetAddressFamilies(FtpAddressFamilies::IPv6);
    // With only IPv6 allowed, the IPv4 address leaves nothing to try, so Connect fails without
    // reaching the server. The same session can connect once IPv4 is allowed again.
    EXPECT_THROW(session->Connect(), IoError);
    EXPECT_EQ(server.Connections(), 0);
    session->SetAddressFamilies(FtpAddressFamilies::IPv4);
    session->Connect();
    EXPECT_EQ(server.Connections(), 1);
}

TEST(FtpScripted, FinalTransferRepliesDecideTheOutcome) {
    struct Case {
        std::string first, final;
        std::optional<std::string> raised;  // code of the FtpReplyError, none for success
        std::optional<std::string> reply;   // what CloseWithReply returns on success
    };
    // OpenTransfer accepts each first reply here, so errors surface in CloseWithReply. Another
    // class 2 code such as 250 is as good as 226. When the first reply is already 226, no final
    // one is awaited and the returned response has no code.
    const Case cases[] = {
        {"150 opening", "226 done", {}, "226"},
        {"125 already open", "451 local error", "451", {}},
        {"150 opening", "250 odd but complete", {}, "250"},
        {"150 opening", "150 still going?", "150", {}},  // the final reply must be class 2
        {"226 done at once", "", {}, {}},                // nothing more is read
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first + " / " + c.final);
        ScriptedFtpServer server([&](ScriptedFtpConnection& conn) {
            conn.Login();
            Serve(conn, [&](const std::string& line) { return PassiveRetr(conn, line, c.first, "0123456789", c.final); });
        });
        auto session = SessionFor(server);
        auto stream = session->OpenTransfer("RETR f", 0);
        // Setting the position moves only the counter and skips no data: all ten bytes still
        // arrive, and 500 + 10 gives 510.
        stream->SetPosition(500);
        EXPECT_EQ(ftptest::ReadAll(*stream), "0123456789");
        EXPECT_EQ(stream->Position(), 510);
        if (c.raised) {
            try {
                stream->CloseWithReply();
                FAIL() << "no error";
            } catch (const FtpReplyError& e) {
                EXPECT_EQ(e.Code(), c.raised);
            }
        } else {
            EXPECT_EQ(stream->CloseWithReply().Code, c.reply);
        }
        // These hold after a raised error as well as after success: the first close detaches the
        // stream from its session either way.
        EXPECT_TRUE(stream->Response().IsEmpty());
        EXPECT_EQ(stream->Session(), nullptr);
        EXPECT_TRUE(stream->CloseWithReply().IsEmpty());  // no session left: nothing to read
        EXPECT_EQ(session->SendCommand("NOOP").Code, std::optional<std::string>("200"));  // still in step
    }
}

TEST(FtpScripted, BrokenAndSilentServersEndWithClearErrors) {
    using Clock = std::chrono::steady_clock;
    struct Case {
        const char* name;
        ScriptedFtpServer::Script script;
        std::function<void(FtpSession&)> act;
        std::function<void(const std::exception&)> check;
        bool silent = false;  // the error is a time-out: short ones, else the server's answer ends it
    };
    // The null pointer passed in serves only to carry a type, which decltype reads back for the
    // cast. dynamic_cast also accepts classes derived from that type, so a more specific error
    // passes the check.
    auto expectType = [](auto* typed) {
        return [](const std::exception& e) {
            EXPECT_NE(dynamic_cast<decltype(typed)>(&e), nullptr) << typeid(e).name() << ": " << e.what();
        };
    };
    // Scripts that simply return after sending leave a greeting unfinished, which must give an
    // IoError. The others keep the connection open with a last ReadLine where the error must come
    // from the silence, the reply or the line length and not from a closed connection.
    const Case cases[] = {
        {"greeting cut in half", [](ScriptedFtpConnection& c) { c.Send("22"); },
         [](FtpSession& s) { s.Connect(); }, expectType(static_cast<const IoError*>(nullptr))},
        {"multi-line greeting cut", [](ScriptedFtpConnection& c) { c.Send("220-hello\r\n220-more"); },
         [](FtpSession& s) { s.Connect(); }, expectType(static_cast<const IoError*>(nullptr))},
        {"silence after USER",
         [](ScriptedFtpConnection& c) {
             c.Reply("220 hi");
             c.ReadLine();
             // The first ReadLine took USER. This one waits for a command that does not come and
             // so keeps the connection open and silent until the client gives up.
             c.ReadLine();
         },
         [](FtpSession& s) { s.Connect(); }, expectType(static_cast<const TimeoutError*>(nullptr)), true},
        {"greeting refused", [](ScriptedFtpConnection& c) { c.Reply("421 too many users"); },
         [](FtpSession& s) { s.Connect(); }, expectType(static_cast<const FtpReplyError*>(nullptr))},
        {"PASS answered 332",
         [](ScriptedFtpConnection& c) {
             c.Reply("220 hi");
             c.ReadLine();
             c.Reply("331 password");
             c.ReadLine();
             // 332 asks for an account after the password. Connect does not supply one and must
             // raise the reply as an error.
             c.Reply("332 need account");
             c.ReadLine();
         },
         [](FtpSession& s) { s.Connect(); }, expectType(static_cast<const FtpReplyError*>(nullptr))},
        {"endless line",
         [](ScriptedFtpConnection& c) {
             // There is no line end in the text, so without a limit the client would go on
             // collecting. Ten characters past the maximum are enough to trip it.
             c.Send(std::string(FtpConnectionStream::MaxLineLength + 10, 'a'));
             c.ReadLine();
         },
         [](FtpSession& s) { s.Connect(); }, expectType(static_cast<const FtpError*>(nullptr))},
        {"silent data connection",
         [](ScriptedFtpConnection& c) {
             c.Login();
             Serve(c, [&](const std::string& line) {
                 if (line == "EPSV") {
                     c.Reply("229 (|||" + std::to_string(c.ListenForData()) + "|)");
                     return true;
                 }
                 if (line.rfind("RETR", 0) != 0) return false;
                 c.AcceptData();
                 // The transfer opens normally, but no data follows and the final reply is missing
                 // too. OpenTransfer therefore succeeds, and it is reading the stream that times
                 // out.
                 c.Reply("150 opening");
                 return true;
             });
         },
         [](FtpSession& s) {
             auto stream = s.OpenTransfer("RETR f", 0);
             ftptest::ReadAll(*stream);
         },
         expectType(static_cast<const TimeoutError*>(nullptr)), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedFtpServer server(c.script);
        auto session = SessionFor(server);
        // Silent cases wait 300 ms. The others get 30 s, which is longer than the 20 s checked
        // below, so a client that sat out its time-out instead of reacting to the server's answer
        // would fail the test.
        session->SetReadTimeout(c.silent ? 300 : 30000);
        session->SetDataReadTimeout(c.silent ? 300 : 30000);
        auto started = Clock::now();
        try {
            c.act(*session);
            ADD_FAILURE() << "no error";
        } catch (const std::exception& e) {
            c.check(e);
        }
        EXPECT_LT(Clock::now() - started, std::chrono::seconds(20)) << "not the answer or the short time-out ended it";
        session->Dispose();
    }
}

TEST(FtpScripted, ALineBreakInACommandIsRefusedBeforeAnythingIsSent) {
    ScriptedFtpServer server([](ScriptedFtpConnection& c) {
        c.Login();
        Serve(c);
    });
    auto session = SessionFor(server);
    // Covers CR LF, a lone LF and a null character. The last string needs its length of 12,
    // because the constructor would otherwise stop at the null and produce a harmless "CWD a".
    for (std::string bad : {std::string("NOOP\r\nDELE x"), std::string("CWD a\nDELE x"), std::string("CWD a\0DELE x", 12)})
        EXPECT_THROW(session->SendCommand(bad), ArgumentError);
    EXPECT_THROW(session->SetWorkingDirectory("dir\r\nDELE x"), ArgumentError);
    // The credentials are stored without complaint. The line break is caught when Connect is about
    // to use the user name.
    session->SetCredentials(FtpCredentials{"user\r\nDELE x", "pw"});
    EXPECT_THROW(session->Connect(), ArgumentError);
    EXPECT_EQ(Count(server.Commands(), "DELE"), 0u);
    EXPECT_EQ(Count(server.Commands(), "CWD"), 0u);
}

TEST(FtpScripted, SecretsNeverReachTheTraceWhateverTheirCase) {
    ScriptedFtpServer server([](ScriptedFtpConnection& c) {
        c.Login();
        Serve(c);
    });
    ftptest::ScopedTrace trace;
    auto session = SessionFor(server);
    // Serve answers these with 502, and SendCommand returns that reply instead of throwing, so the
    // loop runs through all four spellings.
    for (const char* command : {"pass s3cr3t-a", "Pass s3cr3t-b", "ACCT s3cr3t-c", "acct s3cr3t-d"})
        session->SendCommand(command);
    session->Dispose();
    EXPECT_EQ(trace.Text().find("s3cr3t"), std::string::npos);
    EXPECT_EQ(trace.Text().find("pw-never-logged"), std::string::npos);
    // Shows that the command was traced with its argument masked. Without this check an empty
    // trace would satisfy the two searches above.
    EXPECT_NE(trace.Text().find("ACCT ***"), std::string::npos);
    EXPECT_FALSE(session->Credentials().has_value());  // wiped on dispose
}

TEST(FtpScripted, QuitOnAClosedSessionOpensNoConnection) {
    ScriptedFtpServer server([](ScriptedFtpConnection& c) {
        c.Login();
        Serve(c);
    });
    FtpSession session;
    session.SetHost("127.0.0.1");
    session.SetPort(server.Port());
    // The session was never connected, so there is nothing to quit: the 200 is made up locally and
    // the server sees no connection. Contrast the NOOP below, which connects on demand.
    EXPECT_EQ(session.SendCommand("QUIT").Code, std::optional<std::string>("200"));
    EXPECT_EQ(server.Connections(), 0);
    FtpConnectionStream never;
    const uint8_t byte = 1;
    // A stream that was never connected reports an IoError on writing.
    EXPECT_THROW(never.Write({&byte, 1}), IoError);
    EXPECT_EQ(session.SendCommand("NOOP").Code, std::optional<std::string>("200"));
    EXPECT_EQ(server.Connections(), 1);
}

TEST(FtpScripted, ActiveDataIsTakenOnlyFromTheControlPeer) {
    ScriptedFtpServer server([](ScriptedFtpConnection& c) {
        c.Login();
        // Address and port are filled in by EPRT and needed by the later RETR, so they are kept
        // outside the handler.
        std::string address;
        int port = 0;
        Serve(c, [&](const std::string& line) {
            if (line.rfind("EPRT", 0) == 0) {
                // EPRT |1|127.0.0.1|port|
                size_t third = line.find('|', line.find('|', line.find('|') + 1) + 1);
                address = line.substr(line.find('|', line.find('|') + 1) + 1,
                                      third - line.find('|', line.find('|') + 1) - 1);
                port = std::stoi(line.substr(third + 1));
                c.Reply("200 ok");
                return true;
            }
            if (line.rfind("RETR", 0) != 0) return false;
            c.Reply("150 opening");
            c.ConnectData(address, port, "127.0.0.2");  // an intruder first
            c.SendData("forged");
            c.ConnectData(address, port, "127.0.0.1");
            c.SendData("genuine");
            c.CloseData();
            c.Reply("226 done");
            return true;
        });
    });
    auto session = SessionFor(server);
    session->SetDataChannelMode(FtpDataChannelMode::ExtendedActive);
    EXPECT_EQ(ftptest::Download(*session, "f"), "genuine");
}

TEST(FtpScripted, AnActiveConnectionThatNeverComesTimesOut) {
    ScriptedFtpServer server([](ScriptedFtpConnection& c) {
        c.Login();
        Serve(c, [&](const std::string& line) {
            if (line.rfind("PORT", 0) == 0) {
                c.Reply("200 ok");
                return true;
            }
            if (line.rfind("RETR", 0) != 0) return false;
            // The server promises the transfer but never connects. OpenTransfer waits for the data
            // connection itself, so the time-out comes from there and not from a later read.
            c.Reply("150 opening");
            return true;
        });
    });
    auto session = SessionFor(server);
    session->SetDataChannelMode(FtpDataChannelMode::Active);
    session->SetDataConnectTimeout(300);
    EXPECT_THROW(session->OpenTransfer("RETR f", 0), TimeoutError);
}

// Serves one file through `retr` (PassiveRetr's form) to a session or a fork (which sends no FEAT).
void ServeFile(ScriptedFtpConnection& c, const std::function<bool(const std::string&)>& retr) {
    // Login commands are answered as they come and not in a fixed sequence, so a connection that
    // leaves out FEAT is served just as well. Lines not matched here go to `retr`, and those it
    // declines fall through to Serve's defaults.
    c.Reply("220 scripted server ready");
    Serve(c, [&](const std::string& line) {
        if (line.starts_with("USER")) c.Reply("331 password please");
        else if (line.starts_with("PASS")) c.Reply("230 logged in");
        else if (line == "FEAT") c.Reply("211 no features");
        else if (line.starts_with("CWD")) c.Reply("250 ok");
        else if (line == "PWD") c.Reply("257 \"/\"");
        else if (line.starts_with("SIZE")) c.Reply("213 1000000");
        else return retr(line);
        return true;
    });
}

TEST(FtpScripted, ATransferCutBeforeItsFinalReplyFailsWithAnIoError) {
    // The server's session ends after part of the file: the final reply never comes. After an
    // idle spell longer than the poll interval, the probe finds the control connection closed.
    struct Case {
        const char* name;
        bool fork;
        int idleMs;
    };
    const Case cases[] = {
        {"fork, control connection idle", true, 100},
        {"fork, at once", true, 0},
        {"the session itself, idle", false, 100},
        {"the session itself, at once", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedFtpServer server([](ScriptedFtpConnection& conn) {
            ServeFile(conn, [&](const std::string& line) {
                // PassiveRetr also returns true for EPSV, so the line is checked again below:
                // closing at that point would end the session before the transfer began.
                if (!PassiveRetr(conn, line, "150 opening", "the first part", "")) return false;
                if (line.starts_with("RETR")) conn.Close();  // no final reply
                return true;
            });
        });
        auto session = SessionFor(server);
        session->SetForkPerTransfer(c.fork);
        auto stream = session->OpenRead("/big.bin");
        // With 20 ms, the 100 ms rows outlast the interval and the 0 ms rows normally do not. Both
        // must end in the same IoError.
        stream->Session()->SetSocketPollInterval(20);  // the connection that carries the transfer
        // Reading reports no error although SIZE announced 1000000 bytes: a closed data connection
        // looks like a normal end of file. Only the missing final reply reveals the cut, so a
        // caller must close the stream with CloseWithReply to learn of it.
        EXPECT_EQ(ftptest::ReadAll(*stream), "the first part");
        std::this_thread::sleep_for(std::chrono::milliseconds(c.idleMs));
        EXPECT_THROW(stream->CloseWithReply(), IoError);
        EXPECT_EQ(stream->Session(), nullptr);
        EXPECT_EQ(session->SendCommand("NOOP").Code, std::optional<std::string>("200"));  // on a new connection
    }
}

TEST(FtpScripted, AConnectionLostDuringAnExchangeIsOneErrorNamingTheServer) {
    // The ways servers end a control connection, met by the next command: before the poll
    // interval, so nothing tells the client beforehand.
    struct Case {
        const char* name;
        std::function<void(ScriptedFtpConnection&)> drop;  // after the first NOOP was answered
    };
    // Declared before the table because one row's script searches it. It collects text over all
    // rows, which does no harm there, as only that row sends the line searched for.
    ftptest::ScopedTrace trace;
    const Case cases[] = {
        {"closed while idle", [](ScriptedFtpConnection& c) { c.Close(); }},
        // Reset only once the client has read (and traced) the reply's first line: it is then past
        // every check of the connection and meets the reset in its next read, every time.
        {"reset while the client reads the reply",
         [&](ScriptedFtpConnection& c) {
             c.ReadLine();
             c.Send("200-the reply goes on\r\n");
             testsupport::Eventually(
                 [&] { return trace.Text().find("200-the reply goes on") != std::string::npos; },
                 std::chrono::seconds(20));
             c.Reset();
         }},
        {"ended while idle, reading on: no reply comes",
         [](ScriptedFtpConnection& c) {
             // Only the sending direction ends. The client can still write its command, so it
             // notices the loss when it reads for the reply; the loop keeps taking lines until it
             // leaves.
             c.EndSending();
             while (c.ReadLine()) {
             }
         }},
        {"reset after the command",
         [](ScriptedFtpConnection& c) {
             // Takes the second NOOP first, so the reset hits a client that is already waiting for
             // its reply.
             c.ReadLine();
             c.Reset();
         }},
        {"reply cut in half",
         [](ScriptedFtpConnection& c) {
             c.ReadLine();
             // The hyphen after the code opens a multi-line reply, and its closing line never
             // comes.
             c.Send("200-first line\r\n");
             c.EndSending();
             while (c.ReadLine()) {
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> connections{0};
        ScriptedFtpServer server([&](ScriptedFtpConnection& conn) {
            // Only the first connection is dropped; the one made afterwards behaves normally. The
            // counter is atomic because the scripts do not run on the test's thread.
            const bool first = connections++ == 0;
            conn.Login();
            Serve(conn, [&](const std::string& line) {
                if (!first || line != "NOOP") return false;
                conn.Reply("200 ok");
                c.drop(conn);
                return true;
            });
        });
        auto session = SessionFor(server);
        EXPECT_EQ(session->SendCommand("NOOP").Code, std::optional<std::string>("200"));
        // Gives the server's close time to arrive before the next command is sent.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        try {
            // The command must fail here and not be repeated quietly on a new connection. The
            // error names host and port, and its type is checked before the general handler, which
            // would otherwise catch it too.
            session->SendCommand("NOOP");
            ADD_FAILURE() << "no error";
        } catch (const FtpConnectionLostError& e) {
            EXPECT_NE(std::string(e.what()).find("127.0.0.1:" + std::to_string(server.Port())), std::string::npos)
                << e.what();
        } catch (const std::exception& e) {
            ADD_FAILURE() << typeid(e).name() << ": " << e.what();
        }
        EXPECT_FALSE(session->IsConnected());
        // Having failed once, the session reconnects by itself for the next command, which makes
        // two connections in all.
        EXPECT_EQ(session->SendCommand("NOOP").Code, std::optional<std::string>("200"));
        EXPECT_EQ(server.Connections(), 2);
        session->Dispose();
    }
}

TEST(FtpScripted, AQuitThatFailsNeverEscapesDisconnect) {
    ScriptedFtpServer server([](ScriptedFtpConnection& c) {
        c.Login();
        // The server leaves right after the login, so Disconnect finds no one to answer its QUIT.
        // The error must stay inside, and the session must still end up disconnected.
        c.Close();
    });
    auto session = SessionFor(server);
    session->Connect();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the server has gone
    EXPECT_NO_THROW(session->Disconnect());
    EXPECT_FALSE(session->IsConnected());
}

TEST(FtpScripted, ADataTimeOutSurfacesOnTimeAndTheCloseWaitsNoFurther) {
    using Clock = std::chrono::steady_clock;
    for (bool fork : {true, false}) {
        SCOPED_TRACE(fork ? "fork" : "the session itself");
        // The transfer starts properly and then stalls with both connections open, so nothing but
        // a time-out can end the wait.
        ScriptedFtpServer server([](ScriptedFtpConnection& conn) {
            ServeFile(conn, [&](const std::string& line) {
                if (line == "EPSV") {
                    conn.Reply("229 Entering Extended Passive Mode (|||" + std::to_string(conn.ListenForData()) + "|)");
                    return true;
                }
                if (!line.starts_with("RETR")) return false;
                conn.AcceptData();
                conn.Reply("150 opening");
                conn.SendData("the first part");  // then silence, the data connection left open
                return true;
            });
        });
        auto session = SessionFor(server);
        session->SetForkPerTransfer(fork);
        // The control connection's time-out is far longer than the data connection's: which one
        // ended a wait shows in how long it took, whatever the machine's load.
        session->SetDataReadTimeout(300);
        session->SetReadTimeout(30000);
        auto stream = session->OpenRead("/big.bin");
        auto started = Clock::now();
        // The 300 ms data time-out has to end this wait. The 10 s limit lies well between it and
        // the 30 s of the control connection, so using the wrong one would show.
        EXPECT_THROW(ftptest::ReadAll(*stream), TimeoutError);
        EXPECT_LT(Clock::now() - started, std::chrono::seconds(10));
        started = Clock::now();
        // The close raises the time-out again instead of returning a reply. No final reply was
        // sent, so waiting for one would take the full 30 s.
        EXPECT_THROW(stream->CloseWithReply(), TimeoutError);
        EXPECT_LT(Clock::now() - started, std::chrono::seconds(10)) << "the close waited for the final reply";
        // The session goes on; the final reply that may still come cannot be taken for another's.
        EXPECT_EQ(session->SendCommand("NOOP").Code, std::optional<std::string>("200"));
    }
}

}  // namespace
}  // namespace launchercore
