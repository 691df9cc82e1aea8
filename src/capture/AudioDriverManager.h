// The virtual audio device manager. The virtual device is a null sink of the sound server
// (PulseAudio, or PipeWire through pipewire-pulse), "orvantide_audio", described as
// "Orvantide Audio"; its monitor is the capture device whose sound goes into the stream. The
// manager loads the sink when it is missing, switches the default output to it while a session
// streams sound and back afterwards (the user's output survives a crash in the setting
// "originalAudioDevice", a sink name), makes it audible, and keeps the list of known drivers
// (built in, cached in the application-support folder, refreshed from a download location
// that is a setting, empty by default).
//
// Audio device ids are sink names here; an empty name stands for none. Device calls are
// synchronous with a time limit (PulseAudioControl) and may run on any thread.
#pragma once
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <optional>

#include "capture/SystemAudioOutputRestorer.h"
#include "platform/Guarded.h"

class PulseAudioControl;

class AudioDriverManager : public QObject {
    Q_OBJECT
public:
    // The one manager, created on first use; its creation loads the cached driver list and
    // fetches the list from the server.
    static AudioDriverManager& sharedInstance();
    // A manager of its own (tests): nothing loaded, nothing fetched.
    AudioDriverManager();
    ~AudioDriverManager() override;

    static constexpr const char* kDeviceName = "Orvantide Audio";
    static constexpr const char* kSinkName = "orvantide_audio";
    // The unique identifiers of the driver versions; the sink this manager loads carries the latest.
    static constexpr const char* kUniqueIDv1_0 = "OrvantideEngine:0";
    static constexpr const char* kUniqueIDv2_0 = "OrvantideDevice_UID";
    static constexpr const char* kUniqueIDv2_1 = "net.orvant.audiodriver_v2_1";
    static constexpr const char* kUniqueIDv2_2 = "net.orvant.audiodriver_v2_2";
    static constexpr const char* kUniqueIDv2_3 = "net.orvant.audiodriver_v2_3";
    // Settings: the driver list's location (https) and the base of the driver download page.
    static constexpr const char* kDriversListURLSetting = "ORNXAudioDriversListURL";
    static constexpr const char* kDriverDownloadURLSetting = "ORNXAudioDriverDownloadURL";
    // The level the virtual device is raised to when it is quieter.
    static constexpr double kAudibleLevel = 0.5;

    // The folder for the driver-list cache (the application's support folder); the application
    // installs it at start. Without one no cache is read or written.
    static void setApplicationSupportDirectoryProvider(std::function<QString()> provider);
    // The running system's version as the driver list's bounds compare it (tests set their own).
    void setCurrentOSVersion(const QString& version);

    // --- The device
    // What the sound server answered of the virtual device. A server that does not answer
    // within a call's time limit (stopped, hung, restarting) gave no answer, and NoServer is
    // one where nothing listens (no socket, or the connection refused: none runs, or one is
    // restarting right now): neither is ever taken for "the device is missing", so nothing is
    // loaded and no driver help shown.
    enum class DriverAnswer { Yes, No, NoAnswer, NoServer };
    static bool isUnanswered(DriverAnswer answer)
    {
        return answer == DriverAnswer::NoAnswer || answer == DriverAnswer::NoServer;
    }

    bool isAudioDeviceOrvantDriver(const QString& sinkName) const;
    DriverAnswer audioDriverInstalled() const;
    // Installed, and a valid driver entry names a capture device that exists.
    DriverAnswer validAudioDriverInstalled() const;
    // "enableAudio" is set and a valid driver is installed; the sink is loaded first when sound
    // is wanted and the server answered that it is missing. No when the setting is off.
    DriverAnswer systemAudioEnabled();
    // The same, where no answer counts as "no" (the caller acts only on "yes").
    bool isAudioDriverInstalled() const { return audioDriverInstalled() == DriverAnswer::Yes; }
    bool isValidAudioDriverInstalled() const { return validAudioDriverInstalled() == DriverAnswer::Yes; }
    bool isSystemAudioEnabled() { return systemAudioEnabled() == DriverAnswer::Yes; }
    bool isGeneratingSilentAudioStream() { return !isSystemAudioEnabled(); }
    // (0, any): the latest; (2,3) (2,2) (2,1) (2,0) (1, any); (-1, any): any of them.
    bool isInstalledAudioDriverVersion(int32_t major, int32_t minor) const;
    // The unique identifiers of the capture devices there, asked once for all the versions;
    // none when the server did not answer.
    std::optional<QStringList> audioDriverIDs() const;
    // Whether `ids` hold the version (arguments as isInstalledAudioDriverVersion()).
    static bool holdsAudioDriverVersion(const QStringList& ids, int32_t major, int32_t minor);
    // The capture device (a source name) of the virtual device, none when there is none.
    std::optional<QString> currentAVCaptureDevice() const;
    // Loads the null sink unless it is there already (a load whose answer timed out may have
    // been carried out once the server went on): Yes when it exists afterwards, No when the
    // server refused the load.
    DriverAnswer loadVirtualDevice();

    // --- The system output
    // A sink name that stands for no output of the user's: the default a server reports
    // before it has chosen one, or the placeholder sink it makes while it has no output.
    static bool isPlaceholderOutput(const QString& sinkName);

    // Whose switch: a capture's start remembers the output the virtual device replaces; a
    // capture's reconnect (the sound server came back during the session) keeps the one its
    // start remembered, which is still the user's whatever the server has chosen meanwhile.
    enum class OutputSwitch { AtStart, AtReconnect };
    // At a start, the output replaced is the default, except that a default that names no
    // output (or a placeholder) replaces nothing, and an output still owed by an earlier run
    // (the setting) that is not there now, or whose give-back just failed, stays the one to
    // give back. Our device as the default is the user's choice, unless the server had no
    // output but its placeholder when we loaded it (it takes the first sink that comes).
    // False with `unanswered` set when the server did not answer (no connection, or no answer
    // to the question of its default or to the load of our device): it is taken as away, and
    // the next switch of the same kind, once it answers, is the one that counts.
    bool configureSystemAudioOutputDevice(OutputSwitch kind = OutputSwitch::AtStart,
                                          bool* unanswered = nullptr);

    // Restored, Failed (the server did not answer, or refused) or OutputMissing (the server
    // answers without the output): what the restorer of the user's output acts on.
    using RestoreResult = SystemAudioOutputRestorer::Outcome;
    // Gives the output the virtual device replaced back. Any result but Restored keeps it
    // remembered (here and in "originalAudioDevice") until a later restore, start or launch
    // gives it back. A start that replaced no output of the user's (the server had none yet)
    // leaves the default to the server's choice among the outputs there now. A capture whose
    // start never switched (the server did not answer it) gives back the output an earlier
    // run left owed, if any: the setting is cleared only once that output is back.
    RestoreResult restoreSystemAudioOutputDevice();
    // Whether the server answers and has the output to give back; nothing is logged.
    bool isOriginalAudioDeviceThere() const;
    // For an output to give back that does not come: when the default output is the virtual
    // device and another output exists (not ours, not a placeholder), the server's own choice
    // among them becomes the default (our device is taken away until the server has chosen,
    // and loaded again after). The output to give back stays remembered. True when the
    // default is not the virtual device afterwards.
    bool leaveSystemAudioOutputToServer();
    // Whether a call of leaveSystemAudioOutputToServer() runs now (the process's end gives it
    // its moment: our device is away until it ends).
    bool isLeavingOutputToServer() const { return leavingToServer_.load(); }
    // Gives back the output an earlier run left owed (the setting); true when none is owed any more.
    bool changeAudioDriverToPreviousStart();
    QString getPreviousAudioDriverID() const;
    // Makes `sinkName` the default output; true when it is. The setting is cleared only then,
    // or when `sinkName` is the virtual device itself (nothing of the user's to give back:
    // the default stays as the server has it).
    bool switchAudioDriver(const QString& sinkName);
    // The output the virtual device replaced; empty for none.
    QString originalAudioDevice() const;

    // --- The driver list
    QString supportPageURLBestAudioDriver() const;
    QString audioDriversListPath() const;
    QString tmpAudioDriversListPath() const;
    void loadAudioDriversListFromCache();
    void updateAudioDriversListFromServer();
    // `completion` gets the body, or none on failure; on the calling thread's event loop.
    void downloadAudioDriversListWithCompletionBlock(
        std::function<void(std::optional<QByteArray>)> completion);
    bool writeToCacheWithJsonFileData(const QByteArray& data);
    static std::optional<QVariantList> driversListFromJSONData(const QByteArray& data);
    static bool driverlistIsEqualTo(const std::optional<QVariantList>& a,
                                    const std::optional<QVariantList>& b);
    std::optional<QVariantList> validDrivers() const;
    std::optional<QVariantMap> bestDriver() const;
    bool isCurrentOSVersionSince(const QVariant& version) const;
    bool isCurrentOSVersionBefore(const QVariant& version) const;
    std::optional<QVariantList> driversList() const;
    void setDriversList(std::optional<QVariantList> list);

private:
    // The unique identifier of each capture device, in the server's order; none when the
    // server did not answer.
    std::optional<std::vector<std::pair<QString, QString>>> captureDeviceIDs(
        PulseAudioControl& control) const;
    void makeDeviceAudible(PulseAudioControl& control, const QString& sinkName, double level);
    RestoreResult giveBack(const QString& sinkName);
    // What restoreSystemAudioOutputDevice() gives back: the output the last start read, or
    // without one the output an earlier run left owed.
    QString outputToGiveBack() const;
    // -1 before, 0 equal, 1 after; none for a bound that does not hold 2 or 3 numbers.
    std::optional<int> compareWithCurrentOS(const QVariant& version) const;

    struct State {
        // A capture's start read the output to give back (the two fields below), and no
        // restore has given it back since.
        bool startRead = false;
        QString originalAudioDevice;
        // The start replaced no output of the user's and none was owed: the virtual device
        // stands in for nothing the user chose.
        bool replacedNoOutput = false;
        // The default output when the virtual device was last loaded, until a switch to it
        // has read it: the server may have made our device the default on its coming.
        std::optional<QString> defaultBeforeLoad;
        // The output whose last give-back the server did not answer or refused.
        QString failedGiveBack;
        std::optional<QVariantList> driversList;
        QString osVersion;
    };
    orv::Guarded<State> state_;
    std::atomic<bool> leavingToServer_{false};
};
