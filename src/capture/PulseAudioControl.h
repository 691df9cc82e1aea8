// The sound server's devices as the virtual audio device manager needs them: the output
// devices (sinks) with their names, descriptions, volume and mute; the capture devices
// (sources, among them each sink's monitor); the default output; loading a module. Every call
// is synchronous with a time limit and answers "failed" (false or none) when the server does
// not answer.
#pragma once
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class PulseAudioConnection;

class PulseAudioControl {
public:
    struct Sink {
        QString name;
        QString description;
        uint32_t index = 0;
        QString monitorSource;
        QString uniqueID;    // the "orvantide.uid" property, empty when absent
        double volume = -1;  // average of the channels, 1.0 = 100 %; -1 when unknown
        bool mute = false;
        uint32_t ownerModule = UINT32_MAX;  // the module that made it; UINT32_MAX for none
    };
    struct Source {
        QString name;
        QString description;
        uint32_t monitorOfSink = UINT32_MAX;  // the sink it monitors; UINT32_MAX for none
    };

    // None when no sound server answers (logged unless `logFailure` is false).
    static std::unique_ptr<PulseAudioControl> connect(bool logFailure = true);
    // Whether a sound server answers now; nothing is logged (for asking again and again while
    // it is away).
    static bool isServerAvailable();
    ~PulseAudioControl();

    std::optional<std::vector<Sink>> sinks();
    std::optional<std::vector<Source>> sources();
    std::optional<QString> defaultSinkName();
    bool setDefaultSink(const QString& name);
    // The module's index, none when it failed to load.
    std::optional<uint32_t> loadModule(const QString& name, const QString& arguments);
    // Whether the server answered the last loadModule() (a refusal is an answer, a call that
    // ran out of time is none: the server may still carry the load out when it goes on).
    bool lastLoadAnswered() const { return lastLoadAnswered_; }
    bool unloadModule(uint32_t index);
    bool setSinkMute(const QString& name, bool mute);
    bool setSourceMute(const QString& name, bool mute);
    // Sets every channel to `level` (1.0 = 100 %).
    bool setSinkVolume(const QString& name, double level);
    bool setSourceVolume(const QString& name, double level);

    // The property that carries a virtual device's unique identifier on its sink.
    static constexpr const char* kUniqueIDProperty = "orvantide.uid";

private:
    explicit PulseAudioControl(std::unique_ptr<PulseAudioConnection> connection);
    std::unique_ptr<PulseAudioConnection> connection_;
    bool lastLoadAnswered_ = false;
};
