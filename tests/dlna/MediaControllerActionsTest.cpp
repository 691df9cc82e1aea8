// The bridge's action road on a fake sender: each answer reaches the task that sent the
// action, and only that task, whatever state the task and the answer are in.
#include <gtest/gtest.h>

#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "ORNXModel/renderers/ORNXRendererWorkarounds.h"
#include "RecordingTask.h"
#include "dlna/ORNXMediaController.h"
#include "dlna/ORNXUPnPCtrlPoint.h"
#include "fakes/FakeRendererController.h"

namespace {

class MediaControllerActions : public ::testing::Test {
protected:
    void SetUp() override
    {
        bridge = std::make_unique<ORNXMediaController>(
            ORNXUPnPCtrlPoint::create(),
            [this](const ORNXUPnPActionCall& action, std::function<void(ORNXUPnPActionCall&)> done) {
                sent.push_back({action, std::move(done)});
                return true;
            });
        renderer = std::make_shared<ORNXUPnPDeviceData>();
        renderer->uuid = QStringLiteral("tv-1");
        renderer->deviceType = QStringLiteral("urn:schemas-upnp-org:device:MediaRenderer:1");
        for (const char* type :
             {"urn:schemas-upnp-org:service:AVTransport:1", "urn:schemas-upnp-org:service:RenderingControl:1",
              "urn:schemas-upnp-org:service:ConnectionManager:1"}) {
            ORNXUPnPService service;
            service.serviceType = QLatin1String(type);
            service.controlURL = QUrl(QStringLiteral("http://10.77.0.2:49152/control"));
            renderer->services.push_back(service);
        }
        ORNXUPnPStateVariable volume;
        volume.name = QStringLiteral("Volume");
        volume.rangeMaximum = 100;
        renderer->services[1].stateVariables.push_back(volume);
    }
    // Answers the last action sent with that result, error and outputs.
    void answer(int result, int errorCode = 0, const QString& errorDescription = {},
                const ORNXUPnPActionCall::Arguments& outputs = {})
    {
        ASSERT_FALSE(sent.empty());
        auto [action, done] = std::move(sent.back());
        sent.pop_back();
        action.result = result;
        action.errorCode = errorCode;
        action.errorDescription = errorDescription;
        action.outputs = outputs;
        done(action);
    }

    std::vector<std::pair<ORNXUPnPActionCall, std::function<void(ORNXUPnPActionCall&)>>> sent;
    std::unique_ptr<ORNXMediaController> bridge;
    ORNXUPnPDeviceData::Ptr renderer;
};

TEST_F(MediaControllerActions, AnswersReachTheirTaskByResult)
{
    const struct {
        const char* name;
        int result;
        int errorCode;
        const char* errorDescription;
        QStringList calls;
    } cases[] = {
        {"success", 0, 0, "", {"failures 0", "transport PLAYING OK 1"}},
        {"time-out", ORNXUPnPActionCall::kTimeout, 0, "", {"timeout"}},
        {"device error", -1, 401, "Invalid Action", {"error 401 Invalid Action"}},
        {"failure without code", -1, 0, "", {"error 0 Action GetTransportInfo failed."}},
    };
    for (const auto& c : cases) {
        auto task = std::make_shared<RecordingTask>();
        bridge->GetTransportInfo(renderer, task);
        ASSERT_EQ(sent.size(), 1u) << c.name;
        EXPECT_EQ(sent.back().first.name, QStringLiteral("GetTransportInfo"));
        EXPECT_EQ(sent.back().first.inputs.value(0).second, QStringLiteral("0")) << "instance 0";
        answer(c.result, c.errorCode, QLatin1String(c.errorDescription),
               {{QStringLiteral("CurrentTransportState"), QStringLiteral("PLAYING")},
                {QStringLiteral("CurrentTransportStatus"), QStringLiteral("OK")},
                {QStringLiteral("CurrentSpeed"), QStringLiteral("1")}});
        EXPECT_EQ(task->calls(), c.calls) << c.name;
    }
}

TEST_F(MediaControllerActions, AReleasedTaskHearsNothingAndAnInvalidOneIsTold)
{
    auto task = std::make_shared<RecordingTask>();
    std::weak_ptr<RecordingTask> watch = task;
    bridge->Play(renderer, task);
    task.reset();
    ASSERT_TRUE(watch.expired());
    answer(0);  // must not touch the released task

    auto invalid = std::make_shared<RecordingTask>();
    invalid->valid = false;
    bridge->Play(renderer, invalid);
    answer(0);
    EXPECT_EQ(invalid->calls(), QStringList{QStringLiteral("invalid")});
}

TEST_F(MediaControllerActions, RelCountFixFollowsTheRendererThatSentTheAction)
{
    const ORNXUPnPActionCall::Arguments outputs = {
        {QStringLiteral("Track"), QStringLiteral("1")},
        {QStringLiteral("TrackDuration"), QStringLiteral("0:01:00")},
        {QStringLiteral("RelTime"), QStringLiteral("0:00:30")},
        {QStringLiteral("RelCount"), QStringLiteral("NOT_IMPLEMENTED")}};
    auto device = std::make_shared<ORNXRendererDevice>();
    for (const bool workaround : {true, false}) {
        auto controller = std::make_shared<FakeRendererController>(
            device, workaround ? QStringList{ORNXWorkaroundName::BrokenRelCountPhilipsTV} : QStringList{});
        auto task = std::make_shared<RecordingTask>(controller);
        bridge->GetPositionInfo(renderer, task);
        answer(0, 0, {}, outputs);
        const QString last = task->calls().value(1);
        if (workaround)
            EXPECT_EQ(last, QStringLiteral("position 1  60 30"));
        else
            EXPECT_EQ(last, QStringLiteral("response error GetPositionInfo"));
    }
}

TEST_F(MediaControllerActions, RenderingControlArgumentsAndRefusals)
{
    auto task = std::make_shared<RecordingTask>();
    EXPECT_TRUE(bridge->SetVolume(renderer, task, 0.5f));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent.back().first.inputs,
              (ORNXUPnPActionCall::Arguments{{QStringLiteral("InstanceID"), QStringLiteral("0")},
                                             {QStringLiteral("Channel"), QStringLiteral("Master")},
                                             {QStringLiteral("DesiredVolume"), QStringLiteral("50")}}));
    sent.clear();
    renderer->services[1].stateVariables.clear();
    EXPECT_FALSE(bridge->SetVolume(renderer, task, 0.5f)) << "no Volume range: nothing is sent";
    EXPECT_TRUE(sent.empty());

    bridge->Seek(renderer, task, 3725.9);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent.back().first.inputs.value(2).second, QStringLiteral("01:02:05"));
    EXPECT_EQ(sent.back().first.inputs.value(1).second, QStringLiteral("REL_TIME"));
}

// A renderer admitted while the UPnP library was down (a network that came up late) gets its
// GetProtocolInfo again once the library runs; a device's own refusal is not asked again.
TEST_F(MediaControllerActions, AGetProtocolInfoLostToTheLibraryBeingDownIsAskedAgain)
{
    ASSERT_EQ(bridge->OnDeviceAdded(renderer), 0);
    sent.clear();
    bridge->GetProtocolInfo(renderer, nullptr);
    ASSERT_EQ(sent.size(), 1u);
    sent.back().first.libraryDown = true;
    answer(ORNXUPnPActionCall::kFailure);
    bridge->RetryProtocolInfoAfterLibraryStart();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent.back().first.name, QStringLiteral("GetProtocolInfo"));
    EXPECT_EQ(sent.back().first.deviceUUID, QStringLiteral("tv-1"));

    answer(ORNXUPnPActionCall::kFailure, 401, QStringLiteral("Invalid Action"));
    bridge->RetryProtocolInfoAfterLibraryStart();
    EXPECT_TRUE(sent.empty()) << "the device answered: nothing to ask again";
}

}  // namespace
