// The bulletin choice: the once-a-day gate, each test of a bulletin, the priority order and
// the page for the user's languages.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QTimeZone>
#include <QUrlQuery>

#include "app/core/BulletinChooser.h"

namespace {

const QDateTime kNow(QDate(2026, 6, 15), QTime(12, 0));  // local time

QByteArray listOf(const QVariantList& bulletins)
{
    return QJsonDocument::fromVariant(QVariantMap{{QStringLiteral("bulletins"), bulletins}}).toJson();
}

BulletinChooser::Context context()
{
    BulletinChooser::Context c;
    c.bundleIdentifier = QStringLiteral("net.orvant.Orvantide");
    c.osVersion = {10, 13, 6};
    c.now = kNow;
    return c;
}

QVariant chosenID(const QVariantList& bulletins, const BulletinChooser::Context& c = context())
{
    const auto chosen = BulletinChooser::bulletinToShow(listOf(bulletins), c);
    return chosen ? chosen->value(QStringLiteral("bulletinID")) : QVariant();
}

TEST(BulletinChooserTest, TheListIsFetchedADayAfterTheLastBulletin)
{
    const std::vector<std::pair<std::optional<QDateTime>, bool>> cases = {
        {std::nullopt, true},
        {kNow.addSecs(-23 * 3600), false},
        {kNow.addSecs(-24 * 3600 + 1), false},
        {kNow.addSecs(-24 * 3600), true},
        {kNow.addDays(-30), true},
    };
    for (const auto& [last, due] : cases) EXPECT_EQ(BulletinChooser::isDue(last, kNow), due);

    const QUrl url =
        BulletinChooser::downloadURL(QUrl(QStringLiteral("https://news.example/bulletin.json")),
                                     QDateTime(QDate(2001, 1, 1), QTime(0, 1, 40), QTimeZone::utc()));
    EXPECT_EQ(url.toString(), QStringLiteral("https://news.example/bulletin.json?nocache=100"));
}

TEST(BulletinChooserTest, EachTestOfABulletin)
{
    const QString today = kNow.date().toString(Qt::ISODate);
    const QString tomorrow = kNow.date().addDays(1).toString(Qt::ISODate);
    struct Case {
        const char* name;
        QVariantMap bulletin;
        bool shown;
    };
    const Case cases[] = {
        {"no conditions", {}, true},
        {"our bundle id", {{"bundle_ids", QVariantList{"x", "net.orvant.Orvantide"}}}, true},
        {"other bundle ids", {{"bundle_ids", QVariantList{"x"}}}, false},
        {"empty bundle ids", {{"bundle_ids", QVariantList{}}}, false},
        {"bundle ids not a list", {{"bundle_ids", "net.orvant.Orvantide"}}, false},
        {"newer system", {{"minOSversion", "10.14"}}, false},
        {"same system", {{"minOSversion", "10.13.6"}}, true},
        {"older system", {{"minOSversion", "10.12"}}, true},
        {"one part passes", {{"minOSversion", "99"}}, true},
        {"four parts pass", {{"minOSversion", "99.14.1.2"}}, true},
        {"version not a text", {{"minOSversion", 11}}, false},
        {"from today", {{"from", today}}, true},
        {"from tomorrow", {{"from", tomorrow}}, false},
        {"to today", {{"to", today}}, false},
        {"to tomorrow", {{"to", tomorrow}}, true},
        {"unreadable dates pass", {{"from", "soon"}, {"to", "later"}}, true},
        {"show once, not shown yet", {{"show_once", true}, {"bulletinID", 8}}, true},
        {"show once, shown", {{"show_once", true}, {"bulletinID", 7}}, false},
        {"shown before but not show-once", {{"bulletinID", 7}}, true},
        {"show once without id", {{"show_once", true}}, true},
    };
    BulletinChooser::Context c = context();
    c.alreadyShown = {7};
    for (const auto& test : cases) {
        QVariantMap bulletin = test.bulletin;
        bulletin.insert(QStringLiteral("priority"), 1);
        EXPECT_EQ(BulletinChooser::bulletinToShow(listOf({bulletin}), c).has_value(), test.shown)
            << test.name;
    }
}

TEST(BulletinChooserTest, LowestPriorityFirstThenFileOrder)
{
    const QVariantList bulletins = {
        QVariantMap{{"bulletinID", "first"}, {"priority", 1}},
        QVariantMap{{"bulletinID", "second"}, {"priority", 2}},
        QVariantMap{{"bulletinID", "third"}, {"priority", 1}},
    };
    EXPECT_EQ(chosenID(bulletins), QVariant("first"));
    EXPECT_EQ(
        chosenID({QVariantMap{{"bulletinID", "none"}}, QVariantMap{{"bulletinID", "two"}, {"priority", 2}}}),
        QVariant("two"))
        << "a bulletin without priority comes after the numbered ones";
}

TEST(BulletinChooserTest, MalformedListsShowNothing)
{
    const BulletinChooser::Context c = context();
    for (const QByteArray& data : {QByteArray(), QByteArray("{"), QByteArray("[1,2]"),
                                   QByteArray("{\"news\":[]}"), QByteArray("{\"bulletins\":{}}"),
                                   QByteArray("{\"bulletins\":[1,\"x\"]}"), QByteArray("{\"bulletins\":[]}")})
        EXPECT_FALSE(BulletinChooser::bulletinToShow(data, c)) << data.constData();
}

TEST(BulletinChooserTest, PageForTheUsersLanguages)
{
    auto source = [](const QVariant& language, const char* location) {
        QVariantMap s{{QStringLiteral("location"), QString::fromLatin1(location)}};
        if (language.isValid()) s.insert(QStringLiteral("language"), language);
        return s;
    };
    struct Case {
        QVariantList sources;
        QStringList languages;
        const char* page;  // "" for none
    };
    const Case cases[] = {
        {{source("en", "https://a/"), source("de", "https://b/")}, {"de-DE", "en-US"}, "https://b/"},
        {{source({}, "https://d/"), source("fr", "https://f/")}, {"en-US"}, "https://d/"},
        {{source("EN", "https://a/")}, {"en-GB"}, "https://a/"},
        {{source("fr", "https://f/")}, {"en-US"}, ""},
        {{}, {"en-US"}, ""},
        {{source("en", "https://a/"), source({}, "https://d/")}, {"en-US"}, "https://a/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BulletinChooser::urlToShow({{QStringLiteral("sources"), c.sources}}, c.languages),
                  QUrl(QString::fromLatin1(c.page)))
            << c.page;
}

}  // namespace
