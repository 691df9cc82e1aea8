#include "capture/AudioDriverManager.h"

#include "ORNXCommon/ORNXLog.h"

AudioDriverManager& AudioDriverManager::sharedInstance()
{
    static auto* instance = new AudioDriverManager();  // never destroyed, like every service singleton
    return *instance;
}

AudioDriverManager::AudioDriverManager() = default;
AudioDriverManager::~AudioDriverManager() = default;

// The device switching and the driver list come with the audio pipeline; until then the
// manager reports no driver and changes nothing.
void AudioDriverManager::changeAudioDriverToPreviousStart()
{
    ORNXLog(this, QStringLiteral("Restore the original system sound output device"));
}

void AudioDriverManager::loadAudioDriversListFromCache() {}
void AudioDriverManager::updateAudioDriversListFromServer() {}
bool AudioDriverManager::isAudioDriverInstalled() const
{
    return false;
}
bool AudioDriverManager::isValidAudioDriverInstalled() const
{
    return false;
}
QString AudioDriverManager::supportPageURLBestAudioDriver() const
{
    return QString();
}
