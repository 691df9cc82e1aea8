#include "capture/AudioDriverManager.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSysInfo>
#include <QUrlQuery>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <tuple>
#include <utility>

#include "ORNXCommon/ORNXEndpoints.h"
#include "ORNXCommon/ORNXFetcher.h"
#include "ORNXCommon/ORNXLog.h"
#include "capture/PulseAudioConnection.h"
#include "capture/PulseAudioControl.h"
#include "platform/Paths.h"
#include "platform/Settings.h"

namespace {

const QString kOriginalAudioDeviceKey = QStringLiteral("originalAudioDevice");
const QString kEnableAudioKey = QStringLiteral("enableAudio");
const QString kDriversListFile = QStringLiteral("audiodrivers_ORNX.json");
const QString kTmpDriversListFile = QStringLiteral("tmp_audiodrivers.json");
// A support URL shorter than this is a placeholder, not a page.
constexpr int kMinSupportURLLength = 6;

orv::Mutex providerMutex;
std::function<QString()>& supportDirectoryProvider()
{
    static std::function<QString()> provider;
    return provider;
}

QString deviceName()
{
    return QString::fromLatin1(AudioDriverManager::kDeviceName);
}

bool hasSink(const std::optional<std::vector<PulseAudioControl::Sink>>& sinks, const QString& name)
{
    return sinks && std::any_of(sinks->begin(), sinks->end(), [&](const auto& s) { return s.name == name; });
}

// What a call that got no connection answers: nothing listens there (no server runs), or the
// server did not answer in time.
AudioDriverManager::DriverAnswer unanswered()
{
    return PulseAudioConnection::lastOpenWasRefused() ? AudioDriverManager::DriverAnswer::NoServer
                                                      : AudioDriverManager::DriverAnswer::NoAnswer;
}

// Whether one of `sinks` is a virtual device of ours, whatever its name (it is known by the
// description people see).
bool hasVirtualDevice(const std::vector<PulseAudioControl::Sink>& sinks)
{
    return std::any_of(sinks.begin(), sinks.end(),
                       [](const auto& s) { return s.description == deviceName(); });
}

// Whether `sinkName` is one of `sinks` and a virtual device of ours.
bool isVirtualDevice(const std::vector<PulseAudioControl::Sink>& sinks, const QString& sinkName)
{
    return std::any_of(sinks.begin(), sinks.end(),
                       [&](const auto& s) { return s.name == sinkName && s.description == deviceName(); });
}

// Said when the output the virtual device replaced was the virtual device itself.
QString dontRestoreLine()
{
    return QStringLiteral("Don't restore the system sound output, because \"%1\" was originally selected")
        .arg(deviceName());
}

}  // namespace

AudioDriverManager& AudioDriverManager::sharedInstance()
{
    static auto* instance = [] {
        auto* manager = new AudioDriverManager();  // never destroyed, like every service singleton
        manager->loadAudioDriversListFromCache();
        manager->updateAudioDriversListFromServer();
        return manager;
    }();
    return *instance;
}

AudioDriverManager::AudioDriverManager()
{
    state_.with([](State& s) { s.osVersion = QSysInfo::productVersion(); });
}

AudioDriverManager::~AudioDriverManager() = default;

void AudioDriverManager::setApplicationSupportDirectoryProvider(std::function<QString()> provider)
{
    orv::MutexLock lock(providerMutex);
    supportDirectoryProvider() = std::move(provider);
}

void AudioDriverManager::setCurrentOSVersion(const QString& version)
{
    state_.with([&](State& s) { s.osVersion = version; });
}

// --- The device

bool AudioDriverManager::isAudioDeviceOrvantDriver(const QString& sinkName) const
{
    auto control = PulseAudioControl::connect();
    const auto sinks = control ? control->sinks() : std::nullopt;
    return sinks && isVirtualDevice(*sinks, sinkName);
}

AudioDriverManager::DriverAnswer AudioDriverManager::audioDriverInstalled() const
{
    auto control = PulseAudioControl::connect();
    if (!control) return unanswered();
    const auto sinks = control->sinks();
    if (!sinks) return DriverAnswer::NoAnswer;
    return hasVirtualDevice(*sinks) ? DriverAnswer::Yes : DriverAnswer::No;
}

std::optional<std::vector<std::pair<QString, QString>>> AudioDriverManager::captureDeviceIDs(
    PulseAudioControl& control) const
{
    // A monitor's identifier is the one its sink carries; any other source is known by its name.
    const auto sources = control.sources();
    const auto sinks = control.sinks();
    if (!sources || !sinks) return std::nullopt;
    std::vector<std::pair<QString, QString>> ids;
    for (const auto& source : *sources) {
        QString id = source.name;
        for (const auto& sink : *sinks)
            if (sink.index == source.monitorOfSink && !sink.uniqueID.isEmpty()) id = sink.uniqueID;
        ids.emplace_back(source.name, id);
    }
    return ids;
}

AudioDriverManager::DriverAnswer AudioDriverManager::validAudioDriverInstalled() const
{
    auto control = PulseAudioControl::connect();
    if (!control) return unanswered();
    const auto sinks = control->sinks();
    if (!sinks) return DriverAnswer::NoAnswer;
    if (!hasVirtualDevice(*sinks)) return DriverAnswer::No;
    const auto valid = validDrivers();
    if (!valid) return DriverAnswer::No;
    const auto ids = captureDeviceIDs(*control);
    if (!ids) return DriverAnswer::NoAnswer;
    for (const QVariant& entry : *valid) {
        const QString uid = entry.toMap().value(QStringLiteral("uniqueID")).toString();
        if (uid.isEmpty()) continue;
        for (const auto& [source, id] : *ids)
            if (id == uid) return DriverAnswer::Yes;
    }
    return DriverAnswer::No;
}

AudioDriverManager::DriverAnswer AudioDriverManager::systemAudioEnabled()
{
    if (!orv::Settings::standard().boolValue(kEnableAudioKey)) return DriverAnswer::No;
    const DriverAnswer installed = audioDriverInstalled();
    if (isUnanswered(installed)) return installed;
    if (installed == DriverAnswer::No) {
        const DriverAnswer loaded = loadVirtualDevice();
        if (loaded != DriverAnswer::Yes) return loaded;
    }
    return validAudioDriverInstalled();
}

bool AudioDriverManager::isInstalledAudioDriverVersion(int32_t major, int32_t minor) const
{
    const auto ids = audioDriverIDs();
    return ids && holdsAudioDriverVersion(*ids, major, minor);
}

std::optional<QStringList> AudioDriverManager::audioDriverIDs() const
{
    auto control = PulseAudioControl::connect();
    const auto ids = control ? captureDeviceIDs(*control) : std::nullopt;
    if (!ids) return std::nullopt;
    QStringList list;
    for (const auto& [source, id] : *ids) list << id;
    return list;
}

bool AudioDriverManager::holdsAudioDriverVersion(const QStringList& ids, int32_t major, int32_t minor)
{
    QStringList wanted;
    if (major == 0)
        wanted = {QLatin1String(kUniqueIDv2_3)};
    else if (major == 2 && minor == 3)
        wanted = {QLatin1String(kUniqueIDv2_3)};
    else if (major == 2 && minor == 2)
        wanted = {QLatin1String(kUniqueIDv2_2)};
    else if (major == 2 && minor == 1)
        wanted = {QLatin1String(kUniqueIDv2_1)};
    else if (major == 2 && minor == 0)
        wanted = {QLatin1String(kUniqueIDv2_0)};
    else if (major == 1)
        wanted = {QLatin1String(kUniqueIDv1_0)};
    else if (major == -1)
        wanted = {QLatin1String(kUniqueIDv1_0), QLatin1String(kUniqueIDv2_0), QLatin1String(kUniqueIDv2_1),
                  QLatin1String(kUniqueIDv2_2), QLatin1String(kUniqueIDv2_3)};
    else
        return false;
    return std::any_of(ids.begin(), ids.end(), [&](const QString& id) { return wanted.contains(id); });
}

std::optional<QString> AudioDriverManager::currentAVCaptureDevice() const
{
    QStringList known = {QLatin1String(kUniqueIDv1_0), QLatin1String(kUniqueIDv2_0),
                         QLatin1String(kUniqueIDv2_1), QLatin1String(kUniqueIDv2_2),
                         QLatin1String(kUniqueIDv2_3)};
    if (const auto list = driversList())
        for (const QVariant& entry : *list) {
            const QString uid = entry.toMap().value(QStringLiteral("uniqueID")).toString();
            if (!uid.isEmpty()) known << uid;
        }
    auto control = PulseAudioControl::connect();
    const auto ids = control ? captureDeviceIDs(*control) : std::nullopt;
    if (!ids) return std::nullopt;
    for (const auto& [source, id] : *ids)
        if (known.contains(id)) return source;
    return std::nullopt;
}

AudioDriverManager::DriverAnswer AudioDriverManager::loadVirtualDevice()
{
    auto control = PulseAudioControl::connect();
    if (!control) return unanswered();
    const auto sinks = control->sinks();
    if (!sinks) return DriverAnswer::NoAnswer;
    if (hasSink(sinks, QLatin1String(kSinkName))) {
        ORNXLog(this, QStringLiteral("The sound output device \"%1\" is loaded already").arg(deviceName()));
        return DriverAnswer::Yes;
    }
    // Sink names cannot hold spaces; the description is what people see.
    const QString arguments =
        QStringLiteral("sink_name=%1 sink_properties='device.description=\"%2\" %3=%4'")
            .arg(QLatin1String(kSinkName), deviceName(), QLatin1String(PulseAudioControl::kUniqueIDProperty),
                 QLatin1String(kUniqueIDv2_3));
    const auto before = control->defaultSinkName();
    if (!before || !control->loadModule(QStringLiteral("module-null-sink"), arguments)) {
        // A server that stopped answering may still carry the load out later: the next load
        // finds the sink there.
        const bool answers = before && control->lastLoadAnswered();
        ORNXLog(this, QStringLiteral("ERROR: cannot load the sound output device \"%1\"%2")
                          .arg(deviceName(),
                               answers ? QString() : QStringLiteral(": the sound server does not answer")));
        return answers ? DriverAnswer::No : DriverAnswer::NoAnswer;
    }
    state_.with([&](State& s) { s.defaultBeforeLoad = *before; });
    ORNXLog(this, QStringLiteral("Loaded the sound output device \"%1\"").arg(deviceName()));
    return DriverAnswer::Yes;
}

// --- The system output

namespace {

// Names that stand for no output of the user's. "@DEFAULT_SINK@" is what pipewire-pulse reports
// as the default before its session manager has chosen one. "auto_null" ("Dummy Output") is
// the sink a server makes while it has no other, so that sound can play somewhere: PulseAudio's
// module-always-sink and pipewire-pulse's fallback sink (and WirePlumber's script of that name)
// all name it so, and take it away once another sink appears. Its other properties tell it
// apart on neither server (PulseAudio translates its description; our null sink and the
// user's null sinks carry the same class and factory), so the name is what counts.
const QStringList kPlaceholderOutputs = {QStringLiteral("@DEFAULT_SINK@"), QStringLiteral("auto_null")};

// How long the server gets to choose another default once our device has gone: PulseAudio
// chooses at once, PipeWire's session manager (WirePlumber) within a moment (a second on a
// machine at a load of 40). The process's end waits a little longer than this for it.
constexpr int kServerChoiceWaitMs = 2000;
constexpr int kServerChoicePollMs = 20;

}  // namespace

bool AudioDriverManager::isPlaceholderOutput(const QString& sinkName)
{
    return kPlaceholderOutputs.contains(sinkName);
}

bool AudioDriverManager::configureSystemAudioOutputDevice(OutputSwitch kind, bool* unanswered)
{
    if (unanswered) *unanswered = false;
    auto noAnswer = [&] {
        ORNXLog(this,
                QStringLiteral("WARNING: cannot switch the system sound output to \"%1\": the sound server "
                               "does not answer")
                    .arg(deviceName()));
        if (unanswered) *unanswered = true;
        return false;
    };
    auto control = PulseAudioControl::connect();
    const std::optional<QString> defaultNow = control ? control->defaultSinkName() : std::nullopt;
    // Without the default the server has now, the output a switch replaces is unknown:
    // nothing is asked of it or changed until it answers.
    if (!defaultNow) return noAnswer();
    QString current = *defaultNow;
    auto& settings = orv::Settings::standard();
    const QString remembered = settings.stringValue(kOriginalAudioDeviceKey);
    bool ours = !current.isEmpty() && isAudioDeviceOrvantDriver(current);
    const auto beforeLoad =
        state_.with([](State& s) { return std::exchange(s.defaultBeforeLoad, std::nullopt); });
    if (ours && beforeLoad && (beforeLoad->isEmpty() || isPlaceholderOutput(*beforeLoad))) {
        // The server had no output of the user's when we loaded our device, and took it as
        // the first sink that came: the user chose nothing, and it stands in for no output.
        current = *beforeLoad;
        ours = false;
    }
    if (ours) {
        ORNXLog(this, QStringLiteral("The device \"%1\" is already selected as the system sound output")
                          .arg(deviceName()));
        makeDeviceAudible(*control, current, kAudibleLevel);
        // The output to give back later is the one remembered from an earlier switch, if any.
        if (kind == OutputSwitch::AtStart)
            state_.with([&](State& s) {
                s.startRead = true;
                s.originalAudioDevice = remembered;
                s.replacedNoOutput = false;
            });
        return true;
    }
    if (kind == OutputSwitch::AtStart) {
        const auto sinks = control->sinks();
        QString original = current;
        if (!hasSink(sinks, original) || isPlaceholderOutput(original)) {
            // A default that names no output of the user's (none; a server that has just
            // started and not chosen one yet; its placeholder while it has no output) replaces
            // nothing: the output remembered from an earlier switch, if any, is still the user's.
            original = remembered;
        } else if (!remembered.isEmpty()) {
            // An output owed by an earlier run stays the one to give back when it is not there
            // now (not back yet, or gone) or when its give-back failed (the server stood still
            // or refused): the default is then no choice of the user's.
            const char* why = nullptr;
            if (!hasSink(sinks, remembered))
                why = "is not there";
            else if (state_.with([&](State& s) { return s.failedGiveBack == remembered; }))
                why = "was not given back";
            if (why) {
                ORNXLog(this,
                        QStringLiteral("The original system sound output device \"%1\" %2: it stays the "
                                       "one to restore")
                            .arg(remembered, QLatin1String(why)));
                original = remembered;
            }
        }
        state_.with([&](State& s) {
            s.startRead = true;
            s.originalAudioDevice = original;
            s.replacedNoOutput = original.isEmpty();
        });
        settings.setValue(kOriginalAudioDeviceKey, original);
        settings.synchronize();  // a crash during the session must not lose the user's output
    }
    auto findVirtual = [&]() -> QString {
        const auto now = control->sinks();
        if (now)
            for (const auto& sink : *now)
                if (sink.description == deviceName()) return sink.name;
        return {};
    };
    QString target = findVirtual();
    if (target.isEmpty()) {
        const DriverAnswer loaded = loadVirtualDevice();
        if (loaded == DriverAnswer::NoAnswer) return noAnswer();
        if (loaded == DriverAnswer::Yes) target = findVirtual();
    }
    state_.with([](State& s) { s.defaultBeforeLoad.reset(); });  // the default read above is older
    if (target.isEmpty()) {
        ORNXLog(this, QStringLiteral("ERROR: Sound output device \"%1\" is not found!").arg(deviceName()));
        return false;
    }
    if (!control->setDefaultSink(target)) {
        ORNXLog(
            this,
            QStringLiteral("ERROR: cannot set the system sound output device to \"%1\"!").arg(deviceName()));
        return false;
    }
    ORNXLog(this, QStringLiteral("Set the system sound output device to \"%1\"").arg(deviceName()));
    makeDeviceAudible(*control, target, kAudibleLevel);
    return true;
}

void AudioDriverManager::makeDeviceAudible(PulseAudioControl& control, const QString& sinkName, double level)
{
    // The monitor is the device's input side, the sink its output side.
    const auto sinks = control.sinks();
    if (!sinks) return;
    const PulseAudioControl::Sink* sink = nullptr;
    for (const auto& s : *sinks)
        if (s.name == sinkName) sink = &s;
    if (!sink) return;
    if (control.setSourceMute(sink->monitorSource, false)) control.setSinkMute(sink->name, false);
    if (sink->volume < level) {
        if (control.setSourceVolume(sink->monitorSource, level)) control.setSinkVolume(sink->name, level);
    }
}

AudioDriverManager::RestoreResult AudioDriverManager::restoreSystemAudioOutputDevice()
{
    const auto [startRead, original, replacedNoOutput] = state_.read(
        [](const State& s) { return std::tuple(s.startRead, s.originalAudioDevice, s.replacedNoOutput); });
    if (!startRead) {
        // No start read the default since the last give-back (the server answered none): the
        // output switched nothing, and an output an earlier run left owed is still owed.
        const QString owed = getPreviousAudioDriverID();
        return owed.isEmpty() ? RestoreResult::Restored : giveBack(owed);
    }
    RestoreResult result = RestoreResult::Restored;
    if (!original.isEmpty()) {
        result = giveBack(original);
    } else if (replacedNoOutput) {
        // The virtual device took the place of no output: the user's speakers that came
        // during the session, if any, are the server's choice now.
        ORNXLog(this,
                QStringLiteral("The system sound output was none of the user's at the start: it is left "
                               "to the sound server"));
        leaveSystemAudioOutputToServer();
    } else {
        // Our device was the default when the start switched, with nothing owed: the setting
        // holds nothing of the user's, and stays as it is.
        ORNXLog(this, dontRestoreLine());
    }
    if (result == RestoreResult::Restored)
        state_.with([](State& s) {
            s.startRead = false;
            s.originalAudioDevice.clear();
            s.replacedNoOutput = false;
        });
    return result;
}

QString AudioDriverManager::outputToGiveBack() const
{
    const auto [startRead, original] =
        state_.read([](const State& s) { return std::pair(s.startRead, s.originalAudioDevice); });
    return startRead ? original : getPreviousAudioDriverID();
}

bool AudioDriverManager::isOriginalAudioDeviceThere() const
{
    const QString original = outputToGiveBack();
    auto control = PulseAudioControl::connect(false);
    return control && hasSink(control->sinks(), original);
}

bool AudioDriverManager::leaveSystemAudioOutputToServer()
{
    leavingToServer_.store(true);
    const auto ended = qScopeGuard([this] { leavingToServer_.store(false); });
    const QString original = outputToGiveBack();
    auto control = PulseAudioControl::connect();
    const auto sinks = control ? control->sinks() : std::nullopt;
    const auto current = control ? control->defaultSinkName() : std::nullopt;
    if (!sinks || !current) return false;
    auto ours = [](const PulseAudioControl::Sink& s) { return s.description == deviceName(); };
    const auto virtualDevice = std::find_if(sinks->begin(), sinks->end(),
                                            [&](const auto& s) { return s.name == *current && ours(s); });
    if (virtualDevice == sinks->end()) return true;  // the output is not on our device (any more)
    QStringList others;
    for (const auto& sink : *sinks)
        if (!ours(sink) && !isPlaceholderOutput(sink.name)) others << sink.name;
    if (others.isEmpty()) {
        if (original.isEmpty())
            ORNXLog(this,
                    QStringLiteral("No other system sound output is there: the system sound output stays "
                                   "on \"%1\"")
                        .arg(deviceName()));
        else
            ORNXLog(this,
                    QStringLiteral("The original system sound output device \"%1\" is not there, nor any "
                                   "other: the system sound output stays on \"%2\"; \"%1\" is restored "
                                   "at the next start")
                        .arg(original, deviceName()));
        return false;
    }
    // The server chooses a default among the others only once ours is no candidate any more
    // (each prefers the default set last, as long as it exists): our device goes for a moment,
    // and the streams playing into it move with the default.
    if (virtualDevice->ownerModule == UINT32_MAX || !control->unloadModule(virtualDevice->ownerModule)) {
        ORNXLog(this, QStringLiteral("ERROR: cannot leave the system sound output to the sound server"));
        return false;
    }
    QString chosen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kServerChoiceWaitMs);
    for (;;) {
        const auto now = control->defaultSinkName();
        if (!now) break;
        if (others.contains(*now)) {
            chosen = *now;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(kServerChoicePollMs));
    }
    // Set once more, it stays the default when our device is there again; at the next start
    // the user's own output goes back in its place, once it is there.
    const bool left = !chosen.isEmpty() && control->setDefaultSink(chosen);
    control.reset();
    loadVirtualDevice();
    if (!left) {
        ORNXLog(this, QStringLiteral("ERROR: the sound server chose no other system sound output"));
        return false;
    }
    if (original.isEmpty())
        ORNXLog(this,
                QStringLiteral("The sound server's choice \"%1\" takes the system sound output").arg(chosen));
    else
        ORNXLog(this, QStringLiteral("The original system sound output device \"%1\" did not come: the sound "
                                     "server's choice \"%2\" takes the system sound output; \"%1\" is "
                                     "restored at the next start")
                          .arg(original, chosen));
    return true;
}

bool AudioDriverManager::changeAudioDriverToPreviousStart()
{
    const QString previous = getPreviousAudioDriverID();
    return previous.isEmpty() || switchAudioDriver(previous);
}

QString AudioDriverManager::getPreviousAudioDriverID() const
{
    return orv::Settings::standard().stringValue(kOriginalAudioDeviceKey);
}

bool AudioDriverManager::switchAudioDriver(const QString& sinkName)
{
    return giveBack(sinkName) == RestoreResult::Restored;
}

AudioDriverManager::RestoreResult AudioDriverManager::giveBack(const QString& sinkName)
{
    auto control = PulseAudioControl::connect();
    const auto sinks = control ? control->sinks() : std::nullopt;
    if (sinkName == QLatin1String(kSinkName) || (sinks && isVirtualDevice(*sinks, sinkName))) {
        // The output remembered is the virtual device itself: nothing of the user's to give
        // back, and the default stays as the server has it.
        ORNXLog(this, dontRestoreLine());
    } else {
        ORNXLog(this, QStringLiteral("Restore the original system sound output device"));
        if (sinks && !hasSink(sinks, sinkName)) {
            // Not there yet (a device the session manager brings up after the server), or gone:
            // it stays remembered, here and in the settings, until it has been given back.
            ORNXLog(this, QStringLiteral("The original system sound output device \"%1\" is not there (yet)")
                              .arg(sinkName));
            return RestoreResult::OutputMissing;
        }
        if (!sinks || !control->setDefaultSink(sinkName)) {
            // The user's output stays remembered, here and in the settings (for a later run),
            // until it has been given back.
            ORNXLog(this, QStringLiteral("ERROR: cannot restore the original system sound output device!"));
            state_.with([&](State& s) { s.failedGiveBack = sinkName; });
            return RestoreResult::Failed;
        }
    }
    state_.with([](State& s) { s.failedGiveBack.clear(); });
    orv::Settings::standard().setValue(kOriginalAudioDeviceKey, QString());
    orv::Settings::standard().synchronize();
    return RestoreResult::Restored;
}

QString AudioDriverManager::originalAudioDevice() const
{
    return state_.read([](const State& s) { return s.originalAudioDevice; });
}

// --- The driver list

QString AudioDriverManager::supportPageURLBestAudioDriver() const
{
    if (const auto best = bestDriver()) {
        const QString url = best->value(QStringLiteral("supportURL")).toString();
        // A page from a downloaded list is opened only over https.
        if (url.size() >= kMinSupportURLLength && QUrl(url).scheme() == QLatin1String("https")) return url;
    }
    const QUrl base =
        ORNXEndpoints::secureEndpoint(kDriverDownloadURLSetting, QStringLiteral("audio driver download"));
    if (base.isEmpty()) return QString();
    QString text = base.toString();
    while (text.endsWith(QLatin1Char('/'))) text.chop(1);
    return text + QStringLiteral("/download-audio-driver/");
}

QString AudioDriverManager::audioDriversListPath() const
{
    std::function<QString()> provider;
    {
        orv::MutexLock lock(providerMutex);
        provider = supportDirectoryProvider();
    }
    const QString folder = provider ? provider() : QString();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + kDriversListFile;
}

QString AudioDriverManager::tmpAudioDriversListPath() const
{
    const QString path = audioDriversListPath();
    return path.isEmpty() ? QString() : QFileInfo(path).path() + QLatin1Char('/') + kTmpDriversListFile;
}

void AudioDriverManager::loadAudioDriversListFromCache()
{
    const QString cache = audioDriversListPath();
    if (!cache.isEmpty() && QFile::exists(cache)) {
        QFile file(cache);
        if (!file.open(QIODevice::ReadOnly)) {
            ORNXLog(this, QStringLiteral("Failed to read audio driver json data from cache with error: %1")
                              .arg(file.errorString()));
        } else if (auto list = driversListFromJSONData(file.readAll())) {
            setDriversList(std::move(list));
        }
    }
    if (driversList()) return;
    QFile bundled(orv::Paths::bundle() + QLatin1Char('/') + kDriversListFile);
    QByteArray data;
    if (bundled.open(QIODevice::ReadOnly))
        data = bundled.readAll();
    else
        ORNXLog(this, QStringLiteral("Failed to load the bundled file %1").arg(kDriversListFile));
    if (auto list = driversListFromJSONData(data)) setDriversList(std::move(list));
}

void AudioDriverManager::updateAudioDriversListFromServer()
{
    downloadAudioDriversListWithCompletionBlock([this](std::optional<QByteArray> data) {
        if (!data) return;
        const auto downloaded = driversListFromJSONData(*data);
        if (downloaded && !driverlistIsEqualTo(downloaded, driversList()))
            writeToCacheWithJsonFileData(*data);
    });
}

void AudioDriverManager::downloadAudioDriversListWithCompletionBlock(
    std::function<void(std::optional<QByteArray>)> completion)
{
    const QUrl location =
        ORNXEndpoints::secureEndpoint(kDriversListURLSetting, QStringLiteral("audio driver list"));
    QObject* context = ORNXFetcher::callingThreadContext();
    if (location.isEmpty() || !context) {
        if (completion) completion(std::nullopt);
        return;
    }
    // A time stamp keeps caches on the way from answering with an old copy.
    QUrl url = location;
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("dummy"),
                       QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss")));
    url.setQuery(query);
    ORNXFetchRequest request;
    request.request.setUrl(url);
    ORNXFetcher::Handlers handlers;
    handlers.finished = [this, location, completion](const ORNXFetchResult& result) {
        if (result.error) {
            ORNXLog(this, QStringLiteral("ERROR: Failed to download \"%1\" with error: %2")
                              .arg(location.toString(), result.error->description()));
            if (completion) completion(std::nullopt);
            return;
        }
        if (completion) completion(result.body);
    };
    ORNXFetcher::start(request, ORNXFetchPolicy{}, std::move(handlers), context);
}

bool AudioDriverManager::writeToCacheWithJsonFileData(const QByteArray& data)
{
    const QString cache = audioDriversListPath();
    const QString tmp = tmpAudioDriversListPath();
    if (data.isEmpty() || cache.isEmpty()) return false;
    QFile::remove(tmp);
    QSaveFile tmpFile(tmp);
    if (!tmpFile.open(QIODevice::WriteOnly) || tmpFile.write(data) != data.size() || !tmpFile.commit()) {
        ORNXLog(this, QStringLiteral("Failed to write audio driver json data to cache at: %1").arg(cache));
        return false;
    }
    // rename() replaces the cache in one step, so a reader never sees half a file.
    if (std::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(cache).constData()) != 0) {
        ORNXLog(this, QStringLiteral("Failed to write audio driver json data to cache Error: %1")
                          .arg(QString::fromLocal8Bit(strerror(errno))));
        return false;
    }
    ORNXLog(this, QStringLiteral("Audio driver json data written to cache at: %1").arg(cache));
    return true;
}

std::optional<QVariantList> AudioDriverManager::driversListFromJSONData(const QByteArray& data)
{
    if (data.isEmpty()) return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (document.isNull()) {
        ORNXLogClass("AudioDriverManager",
                     QStringLiteral("Failed to get or parse the JSON audiodrivers. Parse error: %1")
                         .arg(error.errorString()));
        return std::nullopt;
    }
    // A root that is not an object, or a list that is not an array, counts as missing.
    const QJsonValue list = document.object().value(QStringLiteral("audiodrivers"));
    if (!document.isObject() || !list.isArray()) {
        ORNXLogClass("AudioDriverManager", QStringLiteral("ERROR: No root object in the audiodrivers JSON"));
        return std::nullopt;
    }
    return list.toArray().toVariantList();
}

bool AudioDriverManager::driverlistIsEqualTo(const std::optional<QVariantList>& a,
                                             const std::optional<QVariantList>& b)
{
    if (!a || !b || a->size() != b->size()) return false;
    for (qsizetype i = 0; i < a->size(); ++i) {
        const QVariant& x = a->at(i);
        const QVariant& y = b->at(i);
        if (x.typeId() != QMetaType::QVariantMap || y.typeId() != QMetaType::QVariantMap ||
            x.toMap() != y.toMap())
            return false;
    }
    return true;
}

std::optional<QVariantList> AudioDriverManager::validDrivers() const
{
    const auto list = driversList();
    if (!list) return std::nullopt;
    QVariantList valid;
    for (const QVariant& entry : *list) {
        if (entry.typeId() != QMetaType::QVariantMap) continue;  // entries that are not objects take no part
        const QVariantMap map = entry.toMap();
        if (isCurrentOSVersionSince(map.value(QStringLiteral("minOSversion"))) &&
            isCurrentOSVersionBefore(map.value(QStringLiteral("maxOSversion"))))
            valid << map;
    }
    if (valid.isEmpty()) return std::nullopt;
    std::stable_sort(valid.begin(), valid.end(), [](const QVariant& x, const QVariant& y) {
        return x.toMap().value(QStringLiteral("audiodriverID")).toDouble() >
               y.toMap().value(QStringLiteral("audiodriverID")).toDouble();
    });
    return valid;
}

std::optional<QVariantMap> AudioDriverManager::bestDriver() const
{
    const auto valid = validDrivers();
    if (!valid) return std::nullopt;
    return valid->first().toMap();
}

std::optional<int> AudioDriverManager::compareWithCurrentOS(const QVariant& version) const
{
    // A bound that is missing, not text, or not 2 or 3 numbers holds for every system.
    if (version.typeId() != QMetaType::QString) return std::nullopt;
    const QStringList bound = version.toString().split(QLatin1Char('.'));
    if (bound.size() != 2 && bound.size() != 3) return std::nullopt;
    const QStringList current =
        state_.read([](const State& s) { return s.osVersion; }).split(QLatin1Char('.'));
    for (int i = 0; i < bound.size(); ++i) {
        const uint16_t b = uint16_t(bound[i].toInt());
        const uint16_t c = uint16_t(i < current.size() ? current[i].toInt() : 0);
        if (c != b) return c < b ? -1 : 1;
    }
    return 0;
}

bool AudioDriverManager::isCurrentOSVersionSince(const QVariant& version) const
{
    const auto order = compareWithCurrentOS(version);
    return !order || *order >= 0;
}

bool AudioDriverManager::isCurrentOSVersionBefore(const QVariant& version) const
{
    const auto order = compareWithCurrentOS(version);
    return !order || *order <= 0;
}

std::optional<QVariantList> AudioDriverManager::driversList() const
{
    return state_.read([](const State& s) { return s.driversList; });
}

void AudioDriverManager::setDriversList(std::optional<QVariantList> list)
{
    state_.with([&](State& s) { s.driversList = std::move(list); });
}
