#include "capture/PulseAudioControl.h"

#include <pulse/pulseaudio.h>

#include "capture/PulseAudioConnection.h"

namespace {

struct SuccessResult {
    bool ok = false;
};

void onSuccess(pa_context*, int success, void* userdata)
{
    static_cast<SuccessResult*>(userdata)->ok = success != 0;
}

QString text(const char* s)
{
    return s ? QString::fromUtf8(s) : QString();
}

pa_cvolume volumeOf(double level, uint8_t channels)
{
    pa_cvolume v;
    pa_cvolume_set(&v, channels ? channels : 2, pa_volume_t(level * PA_VOLUME_NORM + 0.5));
    return v;
}

}  // namespace

PulseAudioControl::PulseAudioControl(std::unique_ptr<PulseAudioConnection> connection)
    : connection_(std::move(connection))
{
}

PulseAudioControl::~PulseAudioControl() = default;

std::unique_ptr<PulseAudioControl> PulseAudioControl::connect(bool logFailure)
{
    auto connection =
        PulseAudioConnection::open(QStringLiteral("Orvantide"), QStringLiteral("OrvantideAudioControl"),
                                   PulseAudioConnection::kDefaultTimeoutMs, logFailure);
    if (!connection) return nullptr;
    return std::unique_ptr<PulseAudioControl>(new PulseAudioControl(std::move(connection)));
}

bool PulseAudioControl::isServerAvailable()
{
    return PulseAudioConnection::open(QStringLiteral("Orvantide"), QStringLiteral("OrvantideAudioControl"),
                                      PulseAudioConnection::kDefaultTimeoutMs, false) != nullptr;
}

std::optional<std::vector<PulseAudioControl::Sink>> PulseAudioControl::sinks()
{
    std::vector<Sink> list;
    auto onSink = [](pa_context*, const pa_sink_info* info, int eol, void* userdata) {
        if (eol || !info) return;
        Sink sink;
        sink.name = text(info->name);
        sink.description = text(info->description);
        sink.index = info->index;
        sink.monitorSource = text(info->monitor_source_name);
        sink.uniqueID = text(pa_proplist_gets(info->proplist, kUniqueIDProperty));
        sink.volume = double(pa_cvolume_avg(&info->volume)) / PA_VOLUME_NORM;
        sink.mute = info->mute != 0;
        sink.ownerModule = info->owner_module;
        static_cast<std::vector<Sink>*>(userdata)->push_back(sink);
    };
    if (!connection_->run([&](pa_context* c) { return pa_context_get_sink_info_list(c, onSink, &list); }))
        return std::nullopt;
    return list;
}

std::optional<std::vector<PulseAudioControl::Source>> PulseAudioControl::sources()
{
    std::vector<Source> list;
    auto onSource = [](pa_context*, const pa_source_info* info, int eol, void* userdata) {
        if (eol || !info) return;
        Source source;
        source.name = text(info->name);
        source.description = text(info->description);
        source.monitorOfSink = info->monitor_of_sink;
        static_cast<std::vector<Source>*>(userdata)->push_back(source);
    };
    if (!connection_->run([&](pa_context* c) { return pa_context_get_source_info_list(c, onSource, &list); }))
        return std::nullopt;
    return list;
}

std::optional<QString> PulseAudioControl::defaultSinkName()
{
    std::optional<QString> name;
    auto onServer = [](pa_context*, const pa_server_info* info, void* userdata) {
        if (info) *static_cast<std::optional<QString>*>(userdata) = text(info->default_sink_name);
    };
    if (!connection_->run([&](pa_context* c) { return pa_context_get_server_info(c, onServer, &name); }))
        return std::nullopt;
    return name;
}

bool PulseAudioControl::setDefaultSink(const QString& name)
{
    SuccessResult result;
    const QByteArray n = name.toUtf8();
    return connection_->run([&](pa_context* c) {
        return pa_context_set_default_sink(c, n.constData(), onSuccess, &result);
    }) && result.ok;
}

std::optional<uint32_t> PulseAudioControl::loadModule(const QString& name, const QString& arguments)
{
    uint32_t index = PA_INVALID_INDEX;
    auto onIndex = [](pa_context*, uint32_t idx, void* userdata) { *static_cast<uint32_t*>(userdata) = idx; };
    const QByteArray n = name.toUtf8();
    const QByteArray a = arguments.toUtf8();
    lastLoadAnswered_ = connection_->run([&](pa_context* c) {
        return pa_context_load_module(c, n.constData(), a.constData(), onIndex, &index);
    });
    if (!lastLoadAnswered_ || index == PA_INVALID_INDEX) return std::nullopt;
    return index;
}

bool PulseAudioControl::unloadModule(uint32_t index)
{
    SuccessResult result;
    return connection_->run([&](pa_context* c) {
        return pa_context_unload_module(c, index, onSuccess, &result);
    }) && result.ok;
}

bool PulseAudioControl::setSinkMute(const QString& name, bool mute)
{
    SuccessResult result;
    const QByteArray n = name.toUtf8();
    return connection_->run([&](pa_context* c) {
        return pa_context_set_sink_mute_by_name(c, n.constData(), mute, onSuccess, &result);
    }) && result.ok;
}

bool PulseAudioControl::setSourceMute(const QString& name, bool mute)
{
    SuccessResult result;
    const QByteArray n = name.toUtf8();
    return connection_->run([&](pa_context* c) {
        return pa_context_set_source_mute_by_name(c, n.constData(), mute, onSuccess, &result);
    }) && result.ok;
}

bool PulseAudioControl::setSinkVolume(const QString& name, double level)
{
    SuccessResult result;
    const QByteArray n = name.toUtf8();
    const pa_cvolume v = volumeOf(level, 2);
    return connection_->run([&](pa_context* c) {
        return pa_context_set_sink_volume_by_name(c, n.constData(), &v, onSuccess, &result);
    }) && result.ok;
}

bool PulseAudioControl::setSourceVolume(const QString& name, double level)
{
    SuccessResult result;
    const QByteArray n = name.toUtf8();
    const pa_cvolume v = volumeOf(level, 2);
    return connection_->run([&](pa_context* c) {
        return pa_context_set_source_volume_by_name(c, n.constData(), &v, onSuccess, &result);
    }) && result.ok;
}
