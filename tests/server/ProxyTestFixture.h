// The server of ServerTestFixture and a media proxy beside it, listening on 127.0.0.1 (any
// free port).
#pragma once
#include <QPointer>
#include <QThread>
#include <memory>

#include "platform/SerialQueue.h"
#include "server/ServerTestFixture.h"
#include "server/proxy/ORNXProxyService.h"
#include "support/RunLoop.h"

class ProxyTestFixture : public ServerTestFixture {
protected:
    void SetUp() override
    {
        ServerTestFixture::SetUp();
        proxy_ = ORNXProxyService::create();
        proxy_->setListenAddress(QHostAddress::LocalHost);
        proxy_->setPortRange(0, 0);
        ASSERT_TRUE(proxy_->start());
    }
    void TearDown() override
    {
        // A connection's last task may still hold the service; it then hands its queue to the
        // main thread to end, which must happen before the test (and the process) is over.
        const QPointer<QThread> queueThread = proxy_->queue().thread();
        proxy_.reset();
        EXPECT_TRUE(testing_support::runUntil([&] { return queueThread.isNull(); }, 20000));
        ServerTestFixture::TearDown();
    }

    std::shared_ptr<ORNXProxyService> proxy_;
};
