#include "ORNXModel/ORNXAlbum.h"

void ORNXAlbum::enumerateAllPhotosInAlbum(const ORNXAlbumSource& album, const PhotoBlock& block)
{
    for (uint32_t index = 0; index < album.getPhotosCount(); ++index) {
        std::shared_ptr<void> photo = album.getPhotoAtIndex(index);
        if (block) block(photo, index);
    }
}

void ORNXAlbum::releaseAllFullImagesInAlbum(const ORNXAlbumSource& album,
                                            const std::shared_ptr<void>& exceptPhoto, const PhotoBlock& block)
{
    (void)exceptPhoto;
    (void)block;
    enumerateAllPhotosInAlbum(album, [](const std::shared_ptr<void>&, uint32_t) {});
}
