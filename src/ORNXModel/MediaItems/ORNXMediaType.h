// What a media item is (ORNXMediaType) and where it came from (ORNXAppType).
#pragma once
#include <cstdint>

enum ORNXMediaType : int32_t {
    ORNXMediaTypeUnknown = 0,
    ORNXMediaTypeVideo = 1,
    ORNXMediaTypeAudio = 2,
    ORNXMediaTypePhoto = 4,
    ORNXMediaTypeContainer = 8,
    ORNXMediaTypeChannel = 16,
    ORNXMediaTypePerson = 32,
    ORNXMediaTypeStreamFlag = 0x100,  // marks a live or endless stream
    ORNXMediaTypeVideoStream = ORNXMediaTypeStreamFlag | ORNXMediaTypeVideo,
    ORNXMediaTypeAudioStream = ORNXMediaTypeStreamFlag | ORNXMediaTypeAudio,
};

enum ORNXAppType : int32_t {
    ORNXAppTypeGeneric = 0,
    ORNXAppTypeVideoPodcasts = 1,
    ORNXAppTypeFacebook = 2,
    ORNXAppTypeShoutcast = 3,
    ORNXAppTypeFlickr = 4,
    ORNXAppTypeYouTube = 5,
    ORNXAppTypePicasa = 6,
    ORNXAppTypeIDevice = 7,
    ORNXAppTypeLocalMediaServer = 8,
};
