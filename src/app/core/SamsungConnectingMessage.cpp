#include "app/core/SamsungConnectingMessage.h"

#include "ORNXCommon/ORNXLog.h"
#include "app/core/DeviceAlertTexts.h"
#include "platform/Check.h"

namespace {
// Published transport states (ORNXDeviceTransportState).
constexpr int32_t kPlaying = 1;
constexpr int32_t kStopped = 3;
constexpr int32_t kTransitioning = 4;

// Each caller keeps its own log budget.
void log(const QString& text, ORNXLogSite site = ORNXLogSite::current())
{
    ORNXLogClass("MainViewController", text, false, site);
}
}  // namespace

SamsungConnectingMessage::SamsungConnectingMessage(orv::TaskRunner& runner, Hooks hooks)
    : runner_(runner), hooks_(std::move(hooks))
{
}

SamsungConnectingMessage::~SamsungConnectingMessage()
{
    *alive_ = false;
}

void SamsungConnectingMessage::transportStateChanged(int32_t state, bool samsungDevice,
                                                     const std::optional<QString>& productCap)
{
    ORNX_DCHECK_ON(runner_);
    if (state == kTransitioning && samsungDevice) {
        log(QStringLiteral("sdkInstance.transportState == StateTransitioning"));
        isInTransitioningState_ = true;
        toggleSwitch_ = 0;
        const uint64_t generation = ++timerGeneration_;  // cancels a timer scheduled before
        timerStored_ = true;
        std::weak_ptr<bool> alive = alive_;
        runner_.postDelayed(DeviceAlertTexts::connectingMessageDelayNs(productCap),
                            [this, alive, generation] {
                                const auto living = alive.lock();
                                if (!living || !*living || generation != timerGeneration_) return;
                                toggleConnectingMessage();
                            });
    }
    if ((state == kPlaying || state == kStopped) && samsungDevice && prevTransportState_ != state)
        invalidateConnectionMessageTimer();
    if (samsungDevice && prevTransportState_ != state) prevTransportState_ = state;
}

void SamsungConnectingMessage::toggleConnectingMessage()
{
    ORNX_DCHECK_ON(runner_);
    if (toggleSwitch_ != 0) {
        toggleSwitch_ = 0;
        return;
    }
    if (hooks_.hasCurrentDevice()) {
        std::weak_ptr<bool> alive = alive_;
        hooks_.showAlert(DeviceAlertTexts::connectingMessage(isContinueClicked_), [this, alive](int code) {
            const auto living = alive.lock();
            if (!living || !*living) return;
            if (code == AlertSpec::kFirstButtonCode && isInTransitioningState_) {
                toggleSwitch_ = 0;
                isContinueClicked_ = true;
                toggleConnectingMessage();
            } else {
                hooks_.refreshMainSubview();
            }
        });
    }
    toggleSwitch_ = 1;
}

void SamsungConnectingMessage::invalidateConnectionMessageTimer()
{
    ORNX_DCHECK_ON(runner_);
    log(QStringLiteral("invalidateConnectionMessageTimer called"));
    if (timerStored_) {
        ++timerGeneration_;
        timerStored_ = false;
        hooks_.refreshMainSubview();
    }
    isInTransitioningState_ = false;
    toggleSwitch_ = 1;
    isContinueClicked_ = false;
}
