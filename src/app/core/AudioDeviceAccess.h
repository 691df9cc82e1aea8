// Permission to record from the virtual audio device. A plain Linux desktop asks no consent
// for recording, so the application's object always answers "authorized"; a desktop that
// does ask (or a test) installs its own through setShared().
#pragma once
#include <functional>
#include <memory>

class AudioDeviceAccess {
public:
    enum Status : int { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

    virtual ~AudioDeviceAccess() = default;
    virtual Status status() const { return Authorized; }
    // Asks the user; `completion` gets the answer, on any thread.
    virtual void requestAccess(std::function<void(bool granted)> completion) { completion(true); }
    // Opens the place where the user grants the permission afterwards.
    virtual void openSettings() {}

    static std::shared_ptr<AudioDeviceAccess> shared();
    static void setShared(std::shared_ptr<AudioDeviceAccess> access);
};
