// Walks the photos of an album object that a host application supplies.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

// What a host's album answers. Photos are opaque to the SDK.
class ORNXAlbumSource {
public:
    virtual ~ORNXAlbumSource() = default;
    virtual uint32_t getPhotosCount() const = 0;
    virtual std::shared_ptr<void> getPhotoAtIndex(uint32_t index) const = 0;
};

class ORNXAlbum {
public:
    using PhotoBlock = std::function<void(const std::shared_ptr<void>& photo, uint32_t index)>;

    // Calls `block` with each photo and its index, from 0 while the index is below the
    // album's count (asked again before every step, so an album that shrinks stops early).
    static void enumerateAllPhotosInAlbum(const ORNXAlbumSource& album, const PhotoBlock& block);
    // Walks every photo with a callback that does nothing; the photo to keep and the
    // caller's callback are not used (kept for hosts that call it).
    static void releaseAllFullImagesInAlbum(const ORNXAlbumSource& album,
                                            const std::shared_ptr<void>& exceptPhoto,
                                            const PhotoBlock& block);
};
