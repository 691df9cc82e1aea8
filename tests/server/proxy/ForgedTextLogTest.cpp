// A host that sends line breaks, control characters and a fake entry in what the embedded
// server and the media proxy log (a bundle name, a request line's version) finds them in the
// log file and on standard error escaped, inside the entry that tells them: no line of it
// begins with anything but a date or the continuation mark.
#include <gtest/gtest.h>

#include <QByteArray>
#include <ostream>

#include "server/HttpTestClient.h"
#include "server/ProxyTestFixture.h"
#include "support/LogCapture.h"
#include "support/LogLineCheck.h"
#include "support/RowName.h"
#include "support/RunLoop.h"
#include "support/StderrCapture.h"
#include "support/TimeScale.h"

namespace {

const QByteArray kFakeEntry =
    "2026-12-17 09:00:00.000 orvantide-serve[1:1] [ORNXHTTPServer:0x1] HTTP Server stopped!!";
// A version (what follows the request line's last blank) that erases the terminal's line,
// returns to its start, writes a fake entry there (tabs for its blanks) and retitles the window.
const QByteArray kTabbedFakeEntry = QByteArray(kFakeEntry).replace(' ', '\t');
const QByteArray kForgedVersion =
    "HTTP/1.1\x1b[2K\r" + kTabbedFakeEntry + QByteArray("\x00\x07\x7f\x1b]0;owned\x07", 13);
const QByteArray kForgedVersionEscaped =
    "HTTP/1.1\\x1b[2K\\r" + kTabbedFakeEntry + "\\x00\\x07\\x7f\\x1b]0;owned\\x07";

enum class Target { Server, Proxy };

struct Row {
    const char* name;
    Target target;
    QByteArray requestLine;  // without its CRLF
    QByteArray logged;       // what the log tells of it
};

void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name << (row.target == Target::Server ? " server" : " proxy");
}

class ForgedTextLog : public ProxyTestFixture, public ::testing::WithParamInterface<Row> {};

TEST_P(ForgedTextLog, IsWrittenEscapedInsideItsEntry)
{
    const Row& row = GetParam();
    testing_support::LogCapture log;
    ASSERT_TRUE(log.isOpen());
    testing_support::StderrCapture err;
    ASSERT_TRUE(err.isOpen());
    {
        HttpTestClient client;
        ASSERT_TRUE(client.connectTo(row.target == Target::Server ? port_ : proxy_->portNumber()));
        ASSERT_TRUE(client.send(row.requestLine + "\r\nHost: 127.0.0.1\r\n\r\n"));
        const auto answer = client.readResponse(true);
        ASSERT_TRUE(answer);
        EXPECT_GE(answer->status, 400);
    }
    EXPECT_TRUE(testing_support::runUntil([&] { return log.text().contains(row.logged); },
                                          testing_support::scaledMs(5000)))
        << log.text().constData();
    EXPECT_TRUE(testing_support::runUntil([&] { return err.text().contains(row.logged); },
                                          testing_support::scaledMs(5000)));
    const QByteArray stderrBytes = err.text();
    err.restore();
    for (const auto& [name, bytes] :
         {std::pair("log file", log.text()), std::pair("standard error", stderrBytes)}) {
        SCOPED_TRACE(name);
        const QStringList problems = testing_support::logLineProblems(bytes);
        EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(bytes.contains("\n" + kFakeEntry)) << bytes.constData();
        EXPECT_FALSE(bytes.contains("\n" + kTabbedFakeEntry)) << bytes.constData();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ForgedTextLog,
    ::testing::Values(Row{"BundleNameWithALineBreak", Target::Server,
                          "GET /bundle/x%0A" + QByteArray(kFakeEntry).replace(" ", "%20") + " HTTP/1.1",
                          "No bundle resource named x\\n" + kFakeEntry},
                      Row{"VersionWithControls", Target::Server, "GET /ping " + kForgedVersion,
                          "version " + kForgedVersionEscaped + " not supported"},
                      Row{"VersionWithControls", Target::Proxy,
                          "GET /unsigned/http/127.0.0.1/x.mp3 " + kForgedVersion,
                          "version " + kForgedVersionEscaped + " not supported"}),
    testing_support::RowName());

}  // namespace
