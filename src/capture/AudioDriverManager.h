// The virtual audio device manager: knows the virtual audio output device (a PulseAudio null
// sink here), its driver list, and switches the system output to it and back.
#pragma once
#include <QObject>
#include <QString>
#include <memory>

class AudioDriverManager : public QObject {
    Q_OBJECT
public:
    // The one manager, created on first use; its creation loads the cached driver list and
    // fetches the list from the server.
    static AudioDriverManager& sharedInstance();
    ~AudioDriverManager() override;

    // Makes the output device stored under "originalAudioDevice" the default output again,
    // then stores 0 there.
    virtual void changeAudioDriverToPreviousStart();
    // Reads the driver list from the cache in the application-support folder, else the bundle.
    virtual void loadAudioDriversListFromCache();
    // Downloads the driver list asynchronously; returns at once.
    virtual void updateAudioDriversListFromServer();
    // An output device of the virtual driver exists.
    virtual bool isAudioDriverInstalled() const;
    // The driver is installed and a capture source exists for one of the valid versions.
    virtual bool isValidAudioDriverInstalled() const;
    // The support page of the best driver, else the driver download page (a setting).
    virtual QString supportPageURLBestAudioDriver() const;

protected:
    AudioDriverManager();
};
