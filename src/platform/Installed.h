// One process-wide value that a higher layer installs at start-up for a lower layer to read:
// an interface's implementation or a provider function.
//
//   std::shared_ptr<DeviceManager> DeviceManager::installed()
//   { return orv::Installed<std::shared_ptr<DeviceManager>>::get(); }
//
// `Tag` tells apart two slots of one value type (two provider functions of the same shape).
// The slot is never destroyed: threads may still read it while the process exits. A read
// copies the value under the lock; an install releases the old value outside it.
#pragma once
#include <utility>

#include "platform/Guarded.h"

namespace orv {

template <class T, class Tag = T>
class Installed {
public:
    static T get() { return slot().snapshot(); }
    static void set(T value) { slot().set(std::move(value)); }

private:
    static Guarded<T>& slot()
    {
        static auto* installed = new Guarded<T>();
        return *installed;
    }
};

}  // namespace orv
