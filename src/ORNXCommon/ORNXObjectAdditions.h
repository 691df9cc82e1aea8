// Type tests over several classes at once.
#pragma once

namespace ORNXObjectAdditions {

// Whether `object` is an instance of any of `Classes` or of a subclass of one of them.
//   isKindOfClassForMultipleClasses<ORNXRendererDevice, ORNXPlayerDevice>(device)
template <class... Classes, class T>
bool isKindOfClassForMultipleClasses(const T* object)
{
    if (!object) return false;
    return ((dynamic_cast<const Classes*>(object) != nullptr) || ...);
}

}  // namespace ORNXObjectAdditions
