// Reachability answers never wait for a name server. tests/ORNXCommon/silent_name_server_test.sh
// runs these with a name server that never answers (each lookup would wait 30 s there) and
// checks that no name reached it.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "ORNXCommon/ORNXReachability.h"

namespace {

// Far below the silent name server's 30 s, far above any answer that needs no lookup.
constexpr qint64 kNoWaitMs = 5'000;

TEST(ORNXReachability, AnswersFromTheURLAsWrittenWithoutALookup)
{
    struct Row {
        const char* url;
        bool local;
    } rows[] = {
        {"mirror://ourscreen?noHWEncoder=true", false},  // the live screen: no host anywhere
        {"mirror://OurScreen", false},
        {"http://tv-box.lan:8080/movie.mp4", false},  // a name: not looked up
        {"https://media.example/clip.mp4", false},
        {"http://127.0.0.1:8080/x", true},
        {"http://localhost/x", true},
        {"http://[::1]/x", true},
        {"file:///tmp/x.mp4", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        const QUrl url(QString::fromLatin1(row.url));
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(ORNXReachability::isLocalURL(url), row.local);
        EXPECT_EQ(ORNXReachability::isLocalNetworkURL(url), row.local);
        EXPECT_LT(timer.elapsed(), kNoWaitMs) << "the calling thread waited for a name server";
    }
}

}  // namespace
