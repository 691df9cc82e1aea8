#include <gtest/gtest.h>

#include <QThread>

#include "CommonTestPrinters.h"
#include "ORNXCommon/ORNXNetworking.h"
#include "support/RunLoop.h"

namespace {

TEST(ORNXNetworkingTest, TheNetworkThreadRunsItsOwnEventLoop)
{
    QThread* thread = ORNXNetworking::networkThread();
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(thread->objectName(), QStringLiteral("Orvantide Network Thread"));
    ASSERT_NE(ORNXNetworking::networkRunLoop(), nullptr);
    EXPECT_EQ(ORNXNetworking::networkRunLoop()->thread(), thread);
    QThread* ranOn = nullptr;
    ORNXNetworking::performOnNetworkThreadAndWait([&] { ranOn = QThread::currentThread(); });
    EXPECT_EQ(ranOn, thread);
    EXPECT_FALSE(ORNXNetworking::isNetworkThread());

    ORNXNetworking::instance().start();
    EXPECT_TRUE(ORNXNetworking::instance().isStarted());
    ORNXNetworking::instance().start();  // a second start does nothing
    EXPECT_EQ(&ORNXNetworking::instance(), &ORNXNetworking::instance());
}

TEST(ORNXNetworkingTest, NetworkThreadRecordsItsCallStack)
{
    bool delivered = false;
    QString stack;
    ORNXNetworking::getNetworkThreadCallstack(
        [&](const QString& text) {
            delivered = true;
            stack = text;
        },
        50'000'000);
    ASSERT_TRUE(testing_support::runUntil([&] { return delivered; }));
    EXPECT_FALSE(stack.isEmpty());
    EXPECT_LE(stack.count(QLatin1Char('\n')), 128);
}

}  // namespace
