// Resource choice: resource order, best resource, DLNA image size classes, MIME containers.
#include <gtest/gtest.h>

#include "ORNXModel/ORNXMediaFiltering.h"
#include "ORNXModel/renderers/ORNXPlayerDevice.h"
#include "platform/Settings.h"
#include "support/RowName.h"
#include "support/RunLoop.h"

namespace {

ORNXMediaItemResourceRef resource(int64_t width, int64_t height, int64_t bitrate, const char* codec = "0/0/0",
                                  const char* profile = nullptr, int64_t size = 0)
{
    auto res = ORNXMediaItemResource::create();
    res->setWidth(width);
    res->setHeight(height);
    res->setBitrate(bitrate);
    res->setCodec(QString::fromLatin1(codec));
    if (profile) res->setDLNA_PN(QString::fromLatin1(profile));
    res->setSize(size);
    return res;
}

ORNXMediaItemResourceList tagged(std::initializer_list<const char*> profiles)
{
    ORNXMediaItemResourceList list;
    for (const char* profile : profiles) list.append(resource(0, 0, 0, "0/0/0", profile));
    return list;
}

class ResourceChoice : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings_ = std::make_unique<orv::Settings>(testing_support::makeTempDir() + "/standard.plist");
        registry_ = std::make_unique<ORNXMediaFiltering>(*settings_);
    }
    std::unique_ptr<orv::Settings> settings_;
    std::unique_ptr<ORNXMediaFiltering> registry_;
};

TEST_F(ResourceChoice, ResourceOrderPrefersSizeThenLowBitrateThenCodecCodes)
{
    const auto hd = resource(1920, 1080, 9000), sd = resource(1280, 720, 100);
    EXPECT_EQ(ORNXMediaFiltering::sortedInResourceOrder({sd, hd}), ORNXMediaItemResourceList({hd, sd}));
    const auto cheap = resource(1280, 720, 50);
    EXPECT_EQ(ORNXMediaFiltering::sortedInResourceOrder({sd, cheap}).first(), cheap);
    const auto container1 = resource(10, 10, 5, "0/0/1"), video1 = resource(10, 10, 5, "1/0/0");
    const auto plain = resource(10, 10, 5, "2/2/2");
    EXPECT_EQ(ORNXMediaFiltering::sortedInResourceOrder({plain, video1, container1}),
              ORNXMediaItemResourceList({container1, video1, plain}));
}

TEST_F(ResourceChoice, BestResourceFollowsTheRegisteredCodecs)
{
    const auto hd = resource(1920, 1080, 1, "5/5/5"), sd = resource(640, 480, 1, "6/6/6");
    EXPECT_EQ(registry_->bestResource({sd, hd}), hd);  // nothing registered: first in order
    EXPECT_EQ(registry_->bestResource({}), nullptr);

    class Player : public ORNXPlayerDevice {
    public:
        explicit Player(ORNXCodecList codecs) : codecs_(std::move(codecs)) {}
        std::optional<QString> name() const override { return "P"; }
        std::optional<QString> uuid() const override { return "P"; }
        ORNXCodecList supportedCodecs() const override { return codecs_; }
        std::optional<QStringList> supportedContainers() const override { return std::nullopt; }
        std::optional<QStringList> supportedProtocols() const override { return std::nullopt; }
        int32_t deviceType() const override { return 2; }
        QVariant protocolInfo() const override { return {}; }
        ORNXCodecList codecs_;
    };
    auto player = std::make_shared<Player>(ORNXCodec::codecsArrayWithArray({"6/6/6"}));
    registry_->registerPlayerDevice(player);
    EXPECT_EQ(registry_->bestResource({sd, hd}), sd);
    EXPECT_EQ(ORNXMediaFiltering::bestResource({sd, hd}, player), sd);
    EXPECT_EQ(registry_->bestResource({hd}), nullptr);  // registered codecs, none matching
    EXPECT_EQ(ORNXMediaFiltering::bestResource({hd}, nullptr), nullptr);
    player->codecs_.clear();
    EXPECT_EQ(ORNXMediaFiltering::bestResource({sd, hd}, player), hd);  // no codecs: the first in order
}

struct SizeCase {
    const char* expected;
    std::vector<const char*> profiles;
    int64_t index;
};

void PrintTo(const SizeCase& c, std::ostream* os)
{
    *os << '"' << c.expected << "\" -> " << c.index;
}

class DLNASize : public ResourceChoice, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(DLNASize, CascadesDownToSmallerClasses)
{
    const SizeCase& c = GetParam();
    ORNXMediaItemResourceList list;
    for (const char* profile : c.profiles) list.append(resource(0, 0, 0, "0/0/0", profile));
    EXPECT_EQ(registry_->indexOfResource(list, QString::fromLatin1(c.expected)), c.index);
}

INSTANTIATE_TEST_SUITE_P(
    Tags, DLNASize,
    ::testing::Values(SizeCase{"MED", {"JPEG_TN", "JPEG_SM"}, 1}, SizeCase{"LRG", {"JPEG_TN", "JPEG_LRG"}, 1},
                      SizeCase{"TN", {"JPEG_LRG", "JPEG_MED"}, 0},  // nothing at or below TN: 0
                      SizeCase{"SM", {"JPEG_LRG", "PNG_SM"}, 1},
                      SizeCase{"HUGE", {"JPEG_TN", "JPEG_HUGE"}, 0},
                      SizeCase{"", {"JPEG_med", "JPEG_TN", "x_lrg_ico"}, 2},  // LRG anywhere, any case, first
                      SizeCase{"", {"JPEG_TN", "JPEG_MED"}, 1}, SizeCase{"", {"JPEG_TN"}, 0},
                      SizeCase{"LRG", {"JPEG_LRG_ICO", "JPEG_LRG"}, 1}),  // three parts carry no tag
    testing_support::RowName());

TEST_F(ResourceChoice, WithoutProfilesTheSmallestPositiveSizeWins)
{
    ORNXMediaItemResourceList list = {
        resource(0, 0, 0, "0/0/0", nullptr, 0), resource(0, 0, 0, "0/0/0", nullptr, 900),
        resource(0, 0, 0, "0/0/0", nullptr, 300), resource(0, 0, 0, "0/0/0", nullptr, 300)};
    EXPECT_EQ(registry_->indexOfResource(list, QStringLiteral("MED")), 2);
    EXPECT_EQ(registry_->indexOfResource({resource(0, 0, 0)}, QStringLiteral("MED")), 0);
    EXPECT_EQ(registry_->findResource(list), list.at(2));
}

TEST_F(ResourceChoice, MissingTagsAndEmptyListsAreRefused)
{
    EXPECT_EQ(registry_->indexOfResource(tagged({"JPEG_TN"}), std::nullopt), -1);
    EXPECT_EQ(registry_->indexOfResource({}, QStringLiteral("TN")), -1);
    EXPECT_EQ(registry_->findResourceIndexWithDLNASize(tagged({"JPEG_TN"}), std::nullopt), -1);
    EXPECT_EQ(registry_->findResourceIndexWithDLNASize({}, QStringLiteral("TN")), -1);
    EXPECT_EQ(registry_->findResourceWithDLNASize(tagged({"JPEG_SM"}), QStringLiteral("TN")), nullptr);
    EXPECT_EQ(registry_->findResource({}, QStringLiteral("LRG")), nullptr);

    ORNXMediaItem empty;  // the item's own lookup on no resources
    EXPECT_EQ(empty.findResourceWithDLNASize(QStringLiteral("TN")), nullptr);
}

TEST_F(ResourceChoice, LocalMediaServerPhotoPlaysItsLargeRendition)
{
    ORNXMediaItem photo;
    photo.setAppType(ORNXAppTypeLocalMediaServer);
    photo.setMediaType(ORNXMediaTypePhoto);
    for (const auto& res : tagged({"JPEG_TN", "JPEG_LRG", "JPEG_SM"})) photo.addResource(res);
    EXPECT_EQ(photo.mainResource()->DLNA_PN(), QStringLiteral("JPEG_LRG"));
    EXPECT_EQ(photo.iDeviceBestResource(), 1);
}

TEST(ORNXMediaFilteringContainers, ContainerForMimeType)
{
    const std::pair<const char*, const char*> cases[] = {
        {"video/mp4", "mp4"}, {"AUDIO/MPEG", "mp3"},           {"video/QuickTime", "mov"},
        {"textplain", ""},    {"audio/L16;rate=44100", "L16"}, {"video/x-matroska", "x-matroska"}};
    for (const auto& [mime, container] : cases)
        EXPECT_EQ(ORNXMediaFiltering::ContainerForMimeType(QString::fromLatin1(mime)),
                  QString::fromLatin1(container))
            << mime;
}

TEST(ORNXMediaFilteringContainers, CodecForExtensionFallsBackToTheAnyCodec)
{
    ORNXMediaFiltering& shared = ORNXMediaFiltering::sharedORNXMediaFiltering();
    const auto saved = shared.containersList();
    EXPECT_EQ(ORNXMediaFiltering::CodecForExtension("mp4"), ORNXCodec::anyCodec());
    shared.setContainersList(QMap<QString, ORNXCodecRef>{{"MP4", ORNXCodec::codecWithServerString("1/2/1")}});
    EXPECT_EQ(ORNXMediaFiltering::CodecForExtension("mp4"), ORNXCodec::codecWithServerString("1/2/1"));
    EXPECT_EQ(ORNXMediaFiltering::CodecForExtension("mkv"), ORNXCodec::anyCodec());
    shared.setContainersList(saved);
}

}  // namespace
