#include <gtest/gtest.h>

#include <vector>

#include "ORNXModel/ORNXAlbum.h"

namespace {

class CountingAlbum : public ORNXAlbumSource {
public:
    explicit CountingAlbum(uint32_t count) : count_(count) {}
    uint32_t getPhotosCount() const override
    {
        ++countQueries;
        return count_;
    }
    std::shared_ptr<void> getPhotoAtIndex(uint32_t index) const override
    {
        return std::make_shared<uint32_t>(index);
    }
    mutable int countQueries = 0;

private:
    uint32_t count_;
};

TEST(ORNXAlbum, VisitsEveryPhotoInOrderAskingTheCountBeforeEachStep)
{
    for (uint32_t count : {0u, 3u}) {
        CountingAlbum album(count);
        std::vector<uint32_t> visited;
        ORNXAlbum::enumerateAllPhotosInAlbum(album, [&](const std::shared_ptr<void>& photo, uint32_t index) {
            EXPECT_EQ(*static_cast<uint32_t*>(photo.get()), index);
            visited.push_back(index);
        });
        std::vector<uint32_t> expected;
        for (uint32_t i = 0; i < count; ++i) expected.push_back(i);
        EXPECT_EQ(visited, expected);
        EXPECT_EQ(album.countQueries, static_cast<int>(count) + 1);
    }
}

TEST(ORNXAlbum, ReleaseWalksTheAlbumWithoutCallingTheCallersBlock)
{
    CountingAlbum album(2);
    bool called = false;
    ORNXAlbum::releaseAllFullImagesInAlbum(album, nullptr,
                                           [&](const std::shared_ptr<void>&, uint32_t) { called = true; });
    EXPECT_FALSE(called);
    EXPECT_EQ(album.countQueries, 3);
}

}  // namespace
