#include "cast/ChromecastDevice.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QUrl>
#include <cstdio>

#include "ORNXCommon/ORNXFetcher.h"
#include "ORNXCommon/ORNXLog.h"
#include "ORNXCommon/XMLReader.h"
#include "cast/ChromecastController.h"
#include "cast/OCDevice.h"
#include "platform/MainThread.h"
#include "platform/SerialQueue.h"

namespace {
const QString kDefaultName = QStringLiteral("ChromeCast");
const QString kDefaultManufacturer = QStringLiteral("AndroidTV");

// The trimmed "text" of an element of the description, when it is a string.
std::optional<QString> elementText(const QVariantMap& device, const QString& element)
{
    const QVariant text = device.value(element).toMap().value(QStringLiteral("text"));
    if (text.typeId() != QMetaType::QString) return std::nullopt;
    return text.toString().trimmed();
}

void fetch(const QString& url, int64_t timeoutNs, std::function<void(const ORNXFetchResult&)> finished)
{
    ORNXFetchRequest request;
    request.request = QNetworkRequest(QUrl(url));
    request.request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    ORNXFetchPolicy policy;
    policy.httpsOnly = false;  // a Cast device serves its description over plain http
    policy.followRedirects = false;
    policy.maxBytes = ChromecastDevice::kMaxDescriptionBytes;
    policy.timeoutNs = timeoutNs;
    ORNXFetcher::Handlers handlers;
    handlers.finished = std::move(finished);
    ORNXFetcher::start(request, policy, std::move(handlers), ChromecastDevice::workQueue().context());
}
}  // namespace

orv::SerialQueue& ChromecastDevice::workQueue()
{
    // Never destroyed: heartbeats may still be under way while the process exits. Its thread
    // ends with the application object, within the bound of that end.
    static auto* queue = [] {
        auto* made = new orv::SerialQueue(QStringLiteral("cast.devices"));
        made->endWithApplication();
        return made;
    }();
    return *queue;
}

std::shared_ptr<ChromecastDevice> ChromecastDevice::create(
    const std::shared_ptr<const OCDevice>& record, const std::weak_ptr<ChromecastController>& controller)
{
    return std::shared_ptr<ChromecastDevice>(new ChromecastDevice(record, controller));
}

ChromecastDevice::ChromecastDevice(const std::shared_ptr<const OCDevice>& record,
                                   const std::weak_ptr<ChromecastController>& controller)
    : record_(record), controller_(controller)
{
    setAlias(kAlias);
}

ChromecastDevice::~ChromecastDevice() = default;

QVariantMap ChromecastDevice::dlnaDictionary() const
{
    return dlnaDictionary_.snapshot();
}

ChromecastDevice::Text ChromecastDevice::host() const
{
    return ipAddress();
}

ChromecastDevice::Text ChromecastDevice::ipAddress() const
{
    if (!record_) return std::nullopt;
    return record_->ipAddress();
}

QString ChromecastDevice::descriptionURL() const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(record_ ? record_->ipAddress() : QString());
    url.setPort(kDescriptionPort);
    url.setPath(kDescriptionPath);
    return url.toString();
}

ChromecastDevice::DescriptionFields ChromecastDevice::fieldsFromDescription(const QVariantMap& device)
{
    DescriptionFields fields;
    fields.friendlyName = elementText(device, QStringLiteral("friendlyName")).value_or(kDefaultName);
    fields.modelName = elementText(device, QStringLiteral("modelName")).value_or(kDefaultName);
    const QString manufacturer = elementText(device, QStringLiteral("manufacturer")).value_or(QString());
    fields.manufacturer = manufacturer.contains(QLatin1String("google"), Qt::CaseInsensitive) ||
                                  manufacturer.contains(QLatin1String("chromecast"), Qt::CaseInsensitive)
                              ? manufacturer
                              : kDefaultManufacturer;
    if (const auto udn = elementText(device, QStringLiteral("UDN")))
        fields.uuid = QString(*udn).remove(QStringLiteral("uuid:")).trimmed();
    return fields;
}

void ChromecastDevice::fetchPlayerDetails(DetailsCompletion completion)
{
    if (!record_ || record_->ipAddress().isEmpty()) return;
    const std::weak_ptr<ChromecastDevice> weak =
        std::static_pointer_cast<ChromecastDevice>(shared_from_this());
    fetch(descriptionURL(), kDescriptionTimeoutNs, [weak, completion](const ORNXFetchResult& result) {
        const auto self = weak.lock();
        if (!self) return;
        const auto description = result.error ? std::nullopt : XMLReader::dictionaryForXMLData(result.body);
        if (!description || description->isEmpty()) {
            if (completion) completion(self, true);
            return;
        }
        ORNXSystemLog(QStringLiteral("Dictionary : %1")
                          .arg(QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(*description))
                                                     .toJson(QJsonDocument::Compact))));
        const QVariantMap device =
            description->value(QStringLiteral("root")).toMap().value(QStringLiteral("device")).toMap();
        if (device.size() <= 1) return;
        self->dlnaDictionary_.set(device);
        const DescriptionFields fields = fieldsFromDescription(device);
        self->setFriendlyName(fields.friendlyName);
        self->setModelName(fields.modelName);
        self->setManufacturer(fields.manufacturer);
        self->setUuid(fields.uuid);
        self->setHost(self->record_->ipAddress());
        self->heartBeat();
        if (completion) orv::MainThread::post([self, completion] { completion(self, false); });
    });
}

void ChromecastDevice::heartBeat()
{
    if (heartbeatStopped_.load()) return;
    if (!record_ || record_->ipAddress().isEmpty()) {
        heartBeatFinished(false, {});
        return;
    }
    const std::weak_ptr<ChromecastDevice> weak =
        std::static_pointer_cast<ChromecastDevice>(shared_from_this());
    fetch(descriptionURL(), kHeartbeatTimeoutNs, [weak](const ORNXFetchResult& result) {
        if (const auto self = weak.lock())
            self->heartBeatFinished(!result.error && !result.body.isEmpty(), result.body);
    });
}

void ChromecastDevice::heartBeatFinished(bool answered, const QByteArray& body)
{
    struct Count {
        std::atomic<int64_t>& checks;
        ~Count() { ++checks; }
    } count{heartBeatChecks_};
    if (heartbeatStopped_.load()) return;
    const bool offline = !record_ || record_->ipAddress().isEmpty();
    if (answered)
        heartBeatFailureCount_.store(0);
    else
        ++heartBeatFailureCount_;
    // An answer that is not XML still proves the device is there.
    const bool parsed = XMLReader::dictionaryForXMLData(body).has_value();
    if (offline || (!parsed && heartBeatFailureCount_.load() >= kOfflineFailureCount)) {
        heartbeatStopped_.store(true);
        if (const auto controller = controller_.lock()) controller->deviceDidGoOffline(record_);
        return;
    }
    const std::weak_ptr<ChromecastDevice> weak =
        std::static_pointer_cast<ChromecastDevice>(shared_from_this());
    workQueue().after(kHeartbeatIntervalNs, [weak] {
        if (const auto self = weak.lock()) self->heartBeat();
    });
}

bool ChromecastDevice::sendAppInformationUpdate(const QVariantMap& information)
{
    QVariantMap update = information;
    update.insert(QStringLiteral("action"), QStringLiteral("appupdate"));
    for (auto it = update.cbegin(); it != update.cend(); ++it) {
        if (!it.value().isNull() && QJsonValue::fromVariant(it.value()).isNull()) {
            ORNXLog(
                this,
                QStringLiteral("Got an error: the value of \"%1\" cannot be written as JSON").arg(it.key()));
            return false;
        }
    }
    const QString json =
        QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(update)).toJson(QJsonDocument::Compact));
    ORNXLog(this, QStringLiteral("Chromecast :: sendAppInformationUpdate : %1").arg(json));
    if (const auto controller = controller_.lock()) controller->sendAppDetails(json);
    return true;
}
