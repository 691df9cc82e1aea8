// Where the receiver-app support lists come from (https settings only) and what of a
// downloaded body counts as a list.
#include <gtest/gtest.h>

#include "platform/Settings.h"
#include "support/RunLoop.h"
#include "tvclients/TVClientTestPrinters.h"
#include "tvclients/receiverapp/NativeAppSupportList.h"
#include "tvclients/samsung/SAMSUNGWSFinder.h"

namespace {

struct URLCase {
    const char* name;
    const char* setting;  // nullptr: unset
    const char* url;      // empty: nothing is fetched
};

class SupportListURL : public ::testing::TestWithParam<URLCase> {};

TEST_P(SupportListURL, ComesFromAnHttpsSettingOnly)
{
    testing_support::makeTempDir(true);
    const auto& c = GetParam();
    if (c.setting)
        orv::Settings::standard().setValue(QString::fromLatin1(SAMSUNGWSFinder::kSupportListURLSetting),
                                           QString::fromLatin1(c.setting));
    const QUrl url = NativeAppSupportList::listURL(SAMSUNGWSFinder::kSupportListURLSetting,
                                                   SAMSUNGWSFinder::kSupportListFile);
    EXPECT_EQ(url.toString(), QString::fromLatin1(c.url));
}

INSTANTIATE_TEST_SUITE_P(
    Table, SupportListURL,
    ::testing::Values(URLCase{"Unset", nullptr, ""},
                      URLCase{"Https", "https://lists.example.com/tv",
                              "https://lists.example.com/tv/samsungNativeAppSupportList_MAC_v2.json"},
                      URLCase{"HttpsWithSlash", "https://lists.example.com/tv/",
                              "https://lists.example.com/tv/samsungNativeAppSupportList_MAC_v2.json"},
                      URLCase{"PlainHttpRefused", "http://lists.example.com/tv", ""},
                      URLCase{"FileRefused", "file:///etc", ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct BodyCase {
    const char* name;
    const char* body;
    std::optional<QVariantList> list;
};

class SupportListBody : public ::testing::TestWithParam<BodyCase> {};

TEST_P(SupportListBody, OnlyAJSONArrayIsAList)
{
    const auto& c = GetParam();
    const auto list =
        NativeAppSupportList::parse(QByteArray(c.body), {"download", "Samsung", "supportedYear"});
    EXPECT_EQ(list, c.list);
}

INSTANTIATE_TEST_SUITE_P(Table, SupportListBody,
                         ::testing::Values(BodyCase{"Array", R"(["Y2019","Y2020"])",
                                                    QVariantList{"Y2019", "Y2020"}},
                                           BodyCase{"Mixed", R"(["4.0",5])", QVariantList{"4.0", 5.0}},
                                           BodyCase{"Empty", "[]", QVariantList{}},
                                           BodyCase{"Object", R"({"years":["Y2019"]})", std::nullopt},
                                           BodyCase{"NotJSON", "<html>Not found</html>", std::nullopt},
                                           BodyCase{"Nothing", "", std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
