#include "ORNXModel/MediaItems/ORNXMediaPlayList.h"

#include <QRandomGenerator>

#include "ORNXCommon/ORNXLog.h"
#include "ORNXModel/MediaItems/ORNXPlaylistMediaItem.h"
#include "ORNXModel/renderers/ORNXPlayerDevice.h"

std::shared_ptr<ORNXMediaPlayList> ORNXMediaPlayList::create(
    int32_t playlistType, std::shared_ptr<ORNXPlayerDevice> device,
    std::weak_ptr<ORNXMediaPlaylistDelegate> delegate)
{
    auto playlist = create();
    playlist->playlistType_ = playlistType;
    playlist->playOnDevice_ = device && device->deviceType() == 1 ? 0 : 1;
    playlist->playerDevice_ = std::move(device);
    playlist->delegate_ = std::move(delegate);
    playlist->autoplay_ = AutoplayNext;
    playlist->seekAtStart_ = false;
    playlist->showLoadingViews_ = true;
    playlist->youTubeQuality_ = 1;
    playlist->mediaRepeat_ = 0;
    return playlist;
}

std::shared_ptr<ORNXMediaPlayList> ORNXMediaPlayList::createWithPlayOnDevice(
    int32_t playlistType, int32_t playOnDevice, std::weak_ptr<ORNXMediaPlaylistDelegate> delegate)
{
    auto playlist = create(playlistType, nullptr, std::move(delegate));
    playlist->playOnDevice_ = playOnDevice;
    playlist->filterFor_ = playlist->playerDeviceType();
    return playlist;
}

int32_t ORNXMediaPlayList::playerDeviceType() const
{
    if (playOnDevice_ == 0) return 1;
    if (playOnDevice_ == 1) return 2;
    return 3;
}

bool ORNXMediaPlayList::mediaItemOfPlaylistType(const ORNXMediaItem& item) const
{
    switch (playlistType_) {
        case PlaylistAll:
            return true;
        case PlaylistAudio:
            return item.isAudio();
        case PlaylistPhoto:
            return item.isPhoto();
        case PlaylistVideo:
            return item.isVideo();
        default:
            return false;
    }
}

void ORNXMediaPlayList::removeAllItems()
{
    currentMediaItem_.reset();
    ORNXMediaItemList::removeAllItems();
}

// ---- filling

void ORNXMediaPlayList::setMediaPlaylist(const ORNXMediaItemListProto* list)
{
    if (!list) {
        ORNXLog(this, QStringLiteral("MediaPlaylist:setMediaPlaylist: mediaItemList NIL!"));
        return;
    }
    if (list->count() == 0) {
        ORNXLog(this, QStringLiteral("MediaPlaylist:setMediaPlaylist: mediaItemList EMPTY!"));
        return;
    }
    removeAllItems();
    filterFor_ = list->filterFor();
    filterBy_ = list->filterBy();
    originalList_ = list->mediaItemList();
    const int64_t sourceCurrent = list->currentMediaIndex();
    currentMediaIndex_ = sourceCurrent;

    const uint64_t count = list->count();
    for (uint64_t i = 0; i < count; ++i) {
        const ORNXMediaItemRef item = list->itemAtIndex(static_cast<int64_t>(i));
        if (!item || !mediaItemOfPlaylistType(*item)) continue;
        auto copy = ORNXPlaylistMediaItem::createWithMediaItem(*item);
        if (!copy->mediaItemResourceList().isEmpty()) internalList_.append(copy);
        if (static_cast<int64_t>(i) == sourceCurrent) currentMediaIndex_ = internalList_.size() - 1;
    }
    ORNXLog(this,
            QStringLiteral("[ORNXMediaPlayList setMediaPlaylist (%1:%2)] new playlist contains %3 objects")
                .arg(QLatin1String(__FILE_NAME__))
                .arg(__LINE__)
                .arg(internalList_.size()));
    setPlayListShuffle(false);
}

void ORNXMediaPlayList::addMedaItem(const ORNXMediaItemRef& item, int32_t itemIndex)
{
    (void)itemIndex;
    if (!item) return;
    if (mediaItemOfPlaylistType(*item)) {
        auto copy = ORNXPlaylistMediaItem::createWithMediaItem(*item);
        if (!copy->mediaItemResourceList().isEmpty()) internalList_.append(copy);
    }
    if (currentMediaItem_ && currentMediaItem_->isLikeMediaItem(*item))
        currentMediaIndex_ = internalList_.size() - 1;
}

void ORNXMediaPlayList::rebuildPlayOrder(bool shuffle, const ORNXMediaItemRef& reference)
{
    std::vector<int64_t> pool;
    pool.reserve(static_cast<size_t>(internalList_.size()));
    for (qsizetype i = 0; i < internalList_.size(); ++i) pool.push_back(i);
    playList_.clear();

    // The reference is normally one of the items itself; a look-alike stands in only when
    // the very object is gone (items without object IDs of one type all look alike).
    const bool referencePresent = reference && internalList_.contains(reference);
    auto isReference = [&](int64_t index) {
        const ORNXMediaItemRef& item = internalList_.at(index);
        if (!reference || !item) return false;
        return referencePresent ? item == reference : reference->isLikeMediaItem(*item);
    };
    bool placed = false;
    while (!pool.empty()) {
        size_t pick = 0;
        if (shuffle) pick = QRandomGenerator::global()->generate() % pool.size();
        const int64_t index = pool.at(pick);
        playList_.push_back(index);
        if (isReference(index) && !(referencePresent && placed)) {
            currentMediaIndex_ = static_cast<int64_t>(playList_.size()) - 1;
            placed = true;
        }
        pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(pick));
    }
}

void ORNXMediaPlayList::finishRebuild(const char* operation)
{
    if (!playList_.empty()) {
        currentMediaItem_ = itemAtPosition(currentMediaIndex_);
        return;
    }
    ORNXLog(this, QStringLiteral("MediaPlaylist:%1: playlist indexes EMPTY!").arg(QLatin1String(operation)));
    if (!internalList_.isEmpty()) {
        ORNXLog(this,
                QStringLiteral("MediaPlaylist:%1: playlist items NOT EMPTY").arg(QLatin1String(operation)));
        return;
    }
    currentMediaIndex_ = -1;
    currentMediaItem_.reset();
}

void ORNXMediaPlayList::setPlayListShuffle(bool shuffle)
{
    if (!currentIndexIsSet("setPlayListShuffle")) return;
    shuffle_ = shuffle;
    const ORNXMediaItemRef reference =
        !playList_.empty()
            ? currentMediaItem_
            : (currentMediaIndex_ < internalList_.size() ? itemAtIndex(currentMediaIndex_) : nullptr);
    rebuildPlayOrder(shuffle, reference);
    finishRebuild("setPlayListShuffle");
}

void ORNXMediaPlayList::setAllItems()
{
    if (deviceList_) {
        deviceList_->clear();
        for (const ORNXMediaItemRef& item : internalList_) {
            if (item && mediaItemOfPlaylistType(*item))
                deviceList_->append(ORNXPlaylistMediaItem::createWithMediaItem(*item));
        }
    }
    playList_.clear();
    for (qsizetype i = 0; i < internalList_.size(); ++i) playList_.push_back(i);
    finishRebuild("setAllItems");
}

// ---- navigation

bool ORNXMediaPlayList::currentIndexIsSet(const char* operation) const
{
    if (currentMediaIndex_ != -1) return true;
    ORNXLog(
        this,
        QStringLiteral("MediaPlaylist:%1: _currentMediaIndex NOT SET (-1)!").arg(QLatin1String(operation)));
    return false;
}

ORNXMediaItemRef ORNXMediaPlayList::itemAtPosition(int64_t position) const
{
    if (playList_.empty())
        return position >= 0 && position < internalList_.size() ? internalList_.at(position) : nullptr;
    if (position < 0 || position >= static_cast<int64_t>(playList_.size())) return nullptr;
    return itemAtIndex(playList_.at(static_cast<size_t>(position)));
}

int64_t ORNXMediaPlayList::currentMediaPosition() const
{
    if (!currentIndexIsSet("currentMediaPosition")) return 0;
    // Before the first rebuild the current index is an item index.
    if (playList_.empty()) return currentMediaIndex_;
    if (currentMediaIndex_ < 0 || currentMediaIndex_ >= static_cast<int64_t>(playList_.size())) {
        ORNXLog(this, QStringLiteral(
                          "MediaPlaylist:currentMediaPosition: _currentMediaIndex %1 outside the play order")
                          .arg(currentMediaIndex_));
        return 0;
    }
    return playList_.at(static_cast<size_t>(currentMediaIndex_));
}

int64_t ORNXMediaPlayList::nextMediaIndex() const
{
    if (!currentIndexIsSet("nextMediaIndex")) return -1;
    if (playList_.empty()) return -1;
    const auto last = static_cast<uint64_t>(playList_.size() - 1);
    return static_cast<uint64_t>(currentMediaIndex_) >= last ? 0 : currentMediaIndex_ + 1;
}

int64_t ORNXMediaPlayList::previousMediaIndex() const
{
    if (!currentIndexIsSet("previousMediaIndex")) return -1;
    if (currentMediaIndex_ > 0 && currentMediaIndex_ <= static_cast<int64_t>(playList_.size()))
        return currentMediaIndex_ - 1;
    return static_cast<int64_t>(playList_.size()) - 1;
}

ORNXMediaItemRef ORNXMediaPlayList::nextMediaItem() const
{
    if (!currentIndexIsSet("nextMediaItem")) return nullptr;
    const int64_t position = nextMediaIndex();
    if (position < 0 || position >= static_cast<int64_t>(playList_.size())) return nullptr;
    return itemAtIndex(playList_.at(static_cast<size_t>(position)));
}

ORNXMediaItemRef ORNXMediaPlayList::previousMediaItem() const
{
    if (!currentIndexIsSet("previousMediaItem")) return nullptr;
    const int64_t position = previousMediaIndex();
    if (position < 0 || position >= static_cast<int64_t>(playList_.size())) return nullptr;
    return itemAtIndex(playList_.at(static_cast<size_t>(position)));
}

void ORNXMediaPlayList::moveTo(int64_t position)
{
    currentTrackPosition_ = 0;
    currentMediaIndex_ = position;
    currentMediaItem_ = itemAtIndex(currentMediaPosition());
}

void ORNXMediaPlayList::setNext()
{
    if (!currentIndexIsSet("setNext")) return;
    const int64_t position = nextMediaIndex();
    if (position < 0) return;
    moveTo(position);
}

void ORNXMediaPlayList::setPrevious()
{
    if (!currentIndexIsSet("setPrevious")) return;
    const int64_t position = previousMediaIndex();
    if (position < 0) return;
    moveTo(position);
}

void ORNXMediaPlayList::setAtIndex(int64_t position)
{
    if (!currentIndexIsSet("setAtIndex")) return;
    if (position < 0 || position >= static_cast<int64_t>(playList_.size())) {
        ORNXLog(this,
                QStringLiteral("MediaPlaylist:setAtIndex: position %1 outside the play order").arg(position));
        return;
    }
    moveTo(position);
}

void ORNXMediaPlayList::setLastOk()
{
    if (!currentIndexIsSet("setLastOk")) return;
    currentMediaIndex_ = lastMediaItemIndex_;
}

// ---- hand-over

void ORNXMediaPlayList::prepareCurrentItem()
{
    if (currentMediaItem_) {
        prepareMediaItem(currentMediaItem_);
        return;
    }
    ORNXLog(this, QStringLiteral("MediaPlaylist: _currentMediaItem NIL! NOT PREPARING!"));
    itemReadyAndOk(nullptr, false);
}

void ORNXMediaPlayList::prepareNext()
{
    if (!currentMediaItem_) {
        ORNXLog(this, QStringLiteral("MediaPlaylist:prepareNext: _currentMediaItem NIL! NOT PREPARING!"));
        itemReadyAndOk(nullptr, false);
        return;
    }
    if (currentMediaIndex_ == -1) {
        ORNXLog(this, QStringLiteral("MediaPlaylist:prepareNext: _currentMediaIndex NOT SET (-1)!"));
        itemReadyAndOk(currentMediaItem_, false);
        return;
    }
    const ORNXMediaItemRef next = nextMediaItem();
    if (!next || next == currentMediaItem_) return;
    prepareMediaItem(next);
}

void ORNXMediaPlayList::preparePrevious()
{
    if (!currentMediaItem_) {
        ORNXLog(this, QStringLiteral("MediaPlaylist:preparePrevious: _currentMediaItem NIL! NOT PREPARING!"));
        itemReadyAndOk(nullptr, false);
        return;
    }
    if (currentMediaIndex_ == -1) {
        ORNXLog(this, QStringLiteral("MediaPlaylist:preparePrevious: _currentMediaIndex NOT SET (-1)!"));
        itemReadyAndOk(currentMediaItem_, false);
        return;
    }
    const ORNXMediaItemRef previous = previousMediaItem();
    if (!previous || previous == currentMediaItem_) return;
    prepareMediaItem(previous);
}

void ORNXMediaPlayList::prepareMediaItem(const ORNXMediaItemRef& item)
{
    if (!item) {
        itemReadyAndOk(nullptr, false);
        return;
    }
    ORNXLog(this, QStringLiteral("PREPARING: %1 %2, %3")
                      .arg(ORNXMediaItem::stringFromAppType(item->appType()), item->mediaTypeString(),
                           item->title().value_or(QStringLiteral("(null)"))));
    itemReadyAndOk(item, true);
}

void ORNXMediaPlayList::itemReadyAndOk(const ORNXMediaItemRef& item, bool ok)
{
    if (ok) lastMediaItemIndex_ = currentMediaIndex_;
    if (item) item->setPlaybackOptions(playbackOptions_);
    if (const std::shared_ptr<ORNXMediaPlaylistDelegate> delegate = delegate_.lock())
        delegate->playlistItemReady(item, ok);
}

void ORNXMediaPlayList::finishAndInvalidateTasks(bool invalidate)
{
    (void)invalidate;
    delegate_.reset();
}
