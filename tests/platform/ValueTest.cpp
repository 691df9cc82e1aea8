#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSize>
#include <limits>
#include <utility>
#include <vector>

#include "QtPrinters.h"
#include "platform/Value.h"
#include "support/ChildProcess.h"
#include "support/RunLoop.h"

namespace {

// Every kind of element a property list holds, with the edges of each.
QVariantMap sampleValue()
{
    QVariantMap nested{{QStringLiteral("b"), QVariantList{true, QString()}}};
    return QVariantMap{
        {QStringLiteral("string"), QStringLiteral("h\u00e9llo <&> \u2713 ]]>")},
        {QStringLiteral("empty string"), QString()},
        {QStringLiteral("negative"), qint64(-5)},
        {QStringLiteral("int64 max"), std::numeric_limits<qint64>::max()},
        {QStringLiteral("int64 min"), std::numeric_limits<qint64>::min()},
        {QStringLiteral("uint64 max"), std::numeric_limits<quint64>::max()},
        {QStringLiteral("real"), 3.25},
        {QStringLiteral("true"), true},
        {QStringLiteral("false"), false},
        {QStringLiteral("data"), QByteArray("\x00\x01\xff<", 4)},
        {QStringLiteral("empty data"), QByteArray()},
        {QStringLiteral("date"), QDateTime(QDate(2024, 3, 1), QTime(12, 34, 56, 789), Qt::UTC)},
        {QStringLiteral("old date"), QDateTime(QDate(1950, 7, 4), QTime(1, 2, 3), Qt::UTC)},
        {QStringLiteral("array"),
         QVariantList{qint64(1), QStringLiteral("two"), QVariantList{}, QVariantMap{}}},
        {QStringLiteral("nested"), QVariantMap{{QStringLiteral("a"), nested}}},
        {QStringLiteral("key with \u00fcnicode"), qint64(0)},
    };
}

// Equal values of equal types all the way down (QVariant's == compares numbers across types).
::testing::AssertionResult sameTyped(const QVariant& a, const QVariant& b,
                                     const QString& path = QStringLiteral("/"))
{
    if (a.typeId() != b.typeId())
        return ::testing::AssertionFailure()
               << path.toStdString() << ": type " << a.typeName() << " vs " << b.typeName();
    if (a.typeId() == QMetaType::QVariantMap) {
        const QVariantMap ma = a.toMap(), mb = b.toMap();
        if (ma.keys() != mb.keys())
            return ::testing::AssertionFailure() << path.toStdString() << ": keys differ";
        for (auto it = ma.begin(); it != ma.end(); ++it)
            if (auto r = sameTyped(it.value(), mb.value(it.key()), path + it.key() + QLatin1Char('/')); !r)
                return r;
        return ::testing::AssertionSuccess();
    }
    if (a.typeId() == QMetaType::QVariantList) {
        const QVariantList la = a.toList(), lb = b.toList();
        if (la.size() != lb.size())
            return ::testing::AssertionFailure() << path.toStdString() << ": sizes differ";
        for (int i = 0; i < la.size(); ++i)
            if (auto r = sameTyped(la[i], lb[i], path + QString::number(i) + QLatin1Char('/')); !r) return r;
        return ::testing::AssertionSuccess();
    }
    if (a != b)
        return ::testing::AssertionFailure() << path.toStdString() << ": " << a.toString().toStdString()
                                             << " vs " << b.toString().toStdString();
    return ::testing::AssertionSuccess();
}

// Runs a peer tool; returns its standard output, or nullopt when it failed.
std::optional<QByteArray> runPeer(const QString& program, const QStringList& args,
                                  const QByteArray& input = {})
{
    const auto result = testing_support::ChildProcess::run(program, args, input);
    if (!result.finished || result.exitCode != 0) {
        ADD_FAILURE() << program.toStdString() << " failed: " << result.err.toStdString();
        return std::nullopt;
    }
    return result.out;
}

int fileMode(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

struct FormatCase {
    orv::Plist::Format format;
    const char* name;
};

void PrintTo(const FormatCase& c, std::ostream* os)
{
    *os << c.name;
}

class PlistRoundTrip : public ::testing::TestWithParam<FormatCase> {};

TEST_P(PlistRoundTrip, ValueSurvivesOurOwnReaderAndPlistutil)
{
    const QVariantMap value = sampleValue();
    const QString dir = testing_support::makeTempDir();
    const QString path = dir + QStringLiteral("/sample.plist");
    QString error;
    ASSERT_TRUE(
        orv::Plist::writeFile(path, value, GetParam().format, QFile::ReadOwner | QFile::WriteOwner, &error))
        << error.toStdString();
    EXPECT_EQ(fileMode(path), 0600);
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden).size(), 1);  // no temporary left behind

    // XML dates carry whole seconds; binary ones keep the milliseconds.
    QVariantMap inSeconds = value;
    inSeconds[QStringLiteral("date")] = QDateTime(QDate(2024, 3, 1), QTime(12, 34, 56), Qt::UTC);
    const QVariantMap& expectedBack = GetParam().format == orv::Plist::Format::Xml ? inSeconds : value;
    const auto back = orv::Plist::readFile(path, &error);
    ASSERT_TRUE(back) << error.toStdString();
    EXPECT_TRUE(sameTyped(*back, expectedBack));

    // plistutil converts our file to the other format; we read its output back.
    const QString other =
        GetParam().format == orv::Plist::Format::Xml ? QStringLiteral("bin") : QStringLiteral("xml");
    const auto converted = runPeer(QStringLiteral("plistutil"), {"-i", path, "-o", "-", "-f", other});
    ASSERT_TRUE(converted);
    if (other == QLatin1String("xml")) {
        EXPECT_TRUE(converted->contains("<integer>-9223372036854775808</integer>"));
        EXPECT_TRUE(converted->contains("<integer>18446744073709551615</integer>"));
        EXPECT_TRUE(converted->contains("<date>2024-03-01T12:34:56Z</date>"));
    } else {
        EXPECT_TRUE(converted->startsWith("bplist00"));
    }
    const auto fromPeer = orv::Plist::parse(*converted, &error);
    ASSERT_TRUE(fromPeer) << error.toStdString();
    EXPECT_TRUE(sameTyped(*fromPeer, inSeconds));
}

TEST_P(PlistRoundTrip, PythonPlistlibReadsOurListAndWritesOneWeRead)
{
    // An independent implementation: Python's plistlib loads our list and writes it back in
    // the other format.
    const bool xml = GetParam().format == orv::Plist::Format::Xml;
    const QByteArray ours = orv::Plist::serialize(sampleValue(), GetParam().format);
    const QString script = QStringLiteral(
                               "import plistlib, sys\n"
                               "value = plistlib.loads(sys.stdin.buffer.read())\n"
                               "sys.stdout.buffer.write(plistlib.dumps(value, fmt=plistlib.%1))\n")
                               .arg(xml ? QStringLiteral("FMT_BINARY") : QStringLiteral("FMT_XML"));
    const auto theirs = runPeer(QStringLiteral("/usr/bin/python3"), {"-c", script}, ours);
    ASSERT_TRUE(theirs);
    EXPECT_EQ(theirs->startsWith("bplist00"), xml);
    QString error;
    const auto back = orv::Plist::parse(*theirs, &error);
    ASSERT_TRUE(back) << error.toStdString();
    QVariantMap expected = sampleValue();
    // Whole seconds once the date passed through XML on either side.
    expected[QStringLiteral("date")] = QDateTime(QDate(2024, 3, 1), QTime(12, 34, 56), Qt::UTC);
    EXPECT_TRUE(sameTyped(*back, expected));
}

INSTANTIATE_TEST_SUITE_P(Formats, PlistRoundTrip,
                         ::testing::Values(FormatCase{orv::Plist::Format::Xml, "Xml"},
                                           FormatCase{orv::Plist::Format::Binary, "Binary"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Plist, ReadsAnXmlListAsOtherToolsWriteIt)
{
    const QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>version</key>
	<string>2.5</string>
	<key>Timeouts</key>
	<dict><key>Seek</key><integer>15</integer><key>Ratio</key><real>0.5</real></dict>
	<key>Aliases</key>
	<array><string>A &amp; B</string><true/><false/></array>
	<key>Blob</key>
	<data>
	AAEC/w==
	</data>
	<key>When</key>
	<date>2001-01-01T00:00:10Z</date>
	<!-- markup in comments and character data is text: <array> </dict> -->
	<key>Raw</key>
	<string><![CDATA[<dict> & </array>]]></string>
</dict>
</plist>
)";
    const auto value = orv::Plist::parse(xml);
    ASSERT_TRUE(value);
    const QVariantMap expected{
        {QStringLiteral("version"), QStringLiteral("2.5")},
        {QStringLiteral("Timeouts"),
         QVariantMap{{QStringLiteral("Seek"), qint64(15)}, {QStringLiteral("Ratio"), 0.5}}},
        {QStringLiteral("Aliases"), QVariantList{QStringLiteral("A & B"), true, false}},
        {QStringLiteral("Blob"), QByteArray("\x00\x01\x02\xff", 4)},
        {QStringLiteral("When"), QDateTime(QDate(2001, 1, 1), QTime(0, 0, 10), Qt::UTC)},
        {QStringLiteral("Raw"), QStringLiteral("<dict> & </array>")},
    };
    EXPECT_TRUE(sameTyped(*value, expected));
}

TEST(Plist, ReadsLongArraysAndDictionariesInOrder)
{
    // Long enough that reading an array item by item from its start would take seconds.
    constexpr int kCount = 40'000;
    QVariantList array;
    QVariantMap dict;
    for (int i = 0; i < kCount; ++i) {
        array.append(i % 2 ? QVariant(qint64(i)) : QVariant(QStringLiteral("item %1").arg(i)));
        dict.insert(QStringLiteral("key %1").arg(i), qint64(i));
    }
    const QVariantMap value{{QStringLiteral("array"), array}, {QStringLiteral("dict"), dict}};
    for (auto format : {orv::Plist::Format::Binary, orv::Plist::Format::Xml}) {
        QString error;
        const auto back = orv::Plist::parse(orv::Plist::serialize(value, format), &error);
        ASSERT_TRUE(back) << error.toStdString();
        EXPECT_TRUE(sameTyped(*back, value));
    }
}

TEST(Plist, RefusesValuesWithoutAPropertyListForm)
{
    const QVariant cases[] = {
        QVariant(),
        QVariant::fromValue(nullptr),
        QVariantMap{{QStringLiteral("k"), QVariant()}},
        QVariantList{QVariant::fromValue(QSize(1, 2))},
        QDateTime(QDate(2100, 1, 1), QTime(0, 0), Qt::UTC),  // beyond 32-bit seconds from 2001
    };
    for (const QVariant& value : cases) {
        EXPECT_TRUE(orv::Plist::serialize(value, orv::Plist::Format::Xml).isEmpty()) << value.typeName();
        EXPECT_TRUE(orv::Plist::serialize(value, orv::Plist::Format::Binary).isEmpty()) << value.typeName();
        EXPECT_FALSE(orv::Plist::writeFile(testing_support::makeTempDir() + QStringLiteral("/x.plist"), value,
                                      orv::Plist::Format::Xml));
    }
}

TEST(Plist, RefusesMalformedInput)
{
    const QByteArray binary = orv::Plist::serialize(sampleValue(), orv::Plist::Format::Binary);
    const QByteArray xml = orv::Plist::serialize(sampleValue(), orv::Plist::Format::Xml);
    ASSERT_FALSE(binary.isEmpty());
    QByteArray badOffsets = binary;
    // The trailer's last 8 bytes are the offset of the offset table: point it past the end.
    for (int i = badOffsets.size() - 8; i < badOffsets.size(); ++i) badOffsets[i] = '\x7f';
    const QByteArray cases[] = {
        QByteArray(),
        QByteArray("not a plist"),
        QByteArray("bplist00"),
        binary.left(binary.size() / 2),
        binary.left(binary.size() - 1),
        badOffsets,
        xml.left(xml.size() / 2),
        QByteArray("<?xml version=\"1.0\"?><plist><dict><string>no key</string></dict></plist>"),
        QByteArray("<plist><array><string>unclosed</array></plist>"),
        QByteArray("{\"json\": true}"),
    };
    for (const QByteArray& data : cases) {
        QString error;
        EXPECT_FALSE(orv::Plist::parse(data, &error)) << data.left(60).toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_FALSE(orv::Plist::readFile(QStringLiteral("/nonexistent/file.plist")));
}

TEST(Plist, RefusesBinaryKeysWithNulInsteadOfAborting)
{
    // libplist 2.2 asserts on such keys; damaged or hostile data must only be refused.
    for (const QString& key : {QStringLiteral("ab"), QStringLiteral("\u00e4b")}) {  // ASCII and UTF-16 keys
        QByteArray data = orv::Plist::serialize(QVariantMap{{key, qint64(1)}}, orv::Plist::Format::Binary);
        const QByteArray tail = key.at(0).unicode() < 128 ? QByteArray("ab")
                                                          : QByteArray(
                                                                "\x00\xe4\x00"
                                                                "b",
                                                                4);
        const int at = data.indexOf(tail);
        ASSERT_GE(at, 0);
        data[at + tail.size() - 1] = '\0';
        QString error;
        EXPECT_FALSE(orv::Plist::parse(data, &error));
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(Plist, SurvivesDeepNestingAndRandomDamage)
{
    // Nesting far beyond any real list is refused without exhausting the stack.
    QByteArray deep = "<?xml version=\"1.0\"?><plist>";
    for (int i = 0; i < 5000; ++i) deep += "<array>";
    for (int i = 0; i < 5000; ++i) deep += "</array>";
    deep += "</plist>";
    EXPECT_FALSE(orv::Plist::parse(deep));

    // Damaged copies of good lists must parse or be refused, never crash.
    const QByteArray originals[] = {orv::Plist::serialize(sampleValue(), orv::Plist::Format::Binary),
                                    orv::Plist::serialize(sampleValue(), orv::Plist::Format::Xml)};
    QRandomGenerator random(20240301);  // fixed seed: a failure reproduces
    for (const QByteArray& original : originals) {
        for (int round = 0; round < 3000; ++round) {
            QByteArray damaged = original;
            const int edits = 1 + int(random.bounded(4));
            for (int e = 0; e < edits; ++e)
                damaged[int(random.bounded(damaged.size()))] = char(random.bounded(256));
            if (random.bounded(4) == 0) damaged.truncate(int(random.bounded(damaged.size())));
            (void)orv::Plist::parse(damaged);
        }
    }
}

// A binary list with one object per entry of `refs`: object i is an array of the objects
// refs[i] names (three-byte references), or, when it names none, the string "x".
QByteArray binaryList(const std::vector<std::vector<uint32_t>>& refs)
{
    QByteArray objects;
    std::vector<uint32_t> offsets;
    for (const auto& children : refs) {
        offsets.push_back(uint32_t(8 + objects.size()));
        if (children.empty()) {
            objects += "\x51x";
            continue;
        }
        objects += char(0xA0 | children.size());  // fewer than 15 children here
        for (uint32_t child : children)
            for (int shift = 16; shift >= 0; shift -= 8) objects += char((child >> shift) & 0xff);
    }
    QByteArray data = "bplist00" + objects;
    const uint64_t table = uint64_t(data.size());
    for (uint32_t offset : offsets)
        for (int shift = 24; shift >= 0; shift -= 8) data += char((offset >> shift) & 0xff);
    QByteArray trailer(32, '\0');
    trailer[6] = 4;  // offset size
    trailer[7] = 3;  // reference size
    for (int i = 0; i < 8; ++i) {
        trailer[8 + i] = char((uint64_t(refs.size()) >> (8 * (7 - i))) & 0xff);
        trailer[24 + i] = char((table >> (8 * (7 - i))) & 0xff);
    }
    return data + trailer;
}

// A binary list whose root array refers `references` times to one data object of `dataBytes`
// bytes (one-byte references, so the list is about `references` + `dataBytes` bytes long).
QByteArray sharedDataList(uint32_t references, uint32_t dataBytes)
{
    auto bigEndian = [](uint64_t value, int width) {
        QByteArray out;
        for (int shift = 8 * (width - 1); shift >= 0; shift -= 8) out += char((value >> shift) & 0xff);
        return out;
    };
    // Counts of 15 and more follow the marker as a four-byte integer object.
    QByteArray data = "bplist00";
    const uint64_t arrayOffset = uint64_t(data.size());
    data += '\xAF';
    data += '\x12' + bigEndian(references, 4);
    data += QByteArray(int(references), '\x01');
    const uint64_t dataOffset = uint64_t(data.size());
    data += '\x4F';
    data += '\x12' + bigEndian(dataBytes, 4);
    data += QByteArray(int(dataBytes), 'd');
    const uint64_t table = uint64_t(data.size());
    data += bigEndian(arrayOffset, 4) + bigEndian(dataOffset, 4);
    QByteArray trailer(6, '\0');
    trailer += char(4);                                                  // offset size
    trailer += char(1);                                                  // reference size
    trailer += bigEndian(2, 8) + bigEndian(0, 8) + bigEndian(table, 8);  // objects, top, table
    return data + trailer;
}

TEST(Plist, RefusesListsThatWouldExhaustTheReaderUnread)
{
    // libplist builds and frees these recursively, once per reference: far deeper nesting
    // than any real list overflows the stack, and containers shared level by level multiply.
    constexpr int kDeep = 300'000;
    QByteArray deepXml = "<?xml version=\"1.0\"?><plist>";
    for (int i = 0; i < kDeep; ++i) deepXml += "<array>";
    const QByteArray unclosedXml = deepXml;
    for (int i = 0; i < kDeep; ++i) deepXml += "</array>";
    deepXml += "</plist>";
    QByteArray deepDicts = "<plist>";
    for (int i = 0; i < kDeep; ++i) deepDicts += "<dict><key>k</key>";

    std::vector<std::vector<uint32_t>> chain(kDeep);
    for (uint32_t i = 0; i + 1 < uint32_t(kDeep); ++i) chain[i] = {i + 1};
    constexpr uint32_t kSharedLevels = 21;  // four million nodes from a few hundred bytes
    std::vector<std::vector<uint32_t>> shared(kSharedLevels + 1);
    for (uint32_t i = 0; i < kSharedLevels; ++i) shared[i] = {i + 1, i + 1};
    std::vector<std::vector<uint32_t>> cycle{{1}, {0}};

    const std::pair<const char*, QByteArray> cases[] = {
        {"deep XML arrays", deepXml},
        {"deep unclosed XML arrays", unclosedXml},
        {"deep XML dictionaries", deepDicts},
        {"deep binary arrays", binaryList(chain)},
        {"shared binary arrays", binaryList(shared)},
        {"binary array holding itself", binaryList(cycle)},
        // 24 KB that would expand to 80 MB of data.
        {"shared binary data", sharedDataList(20'000, 4'000)},
    };
    for (const auto& [name, data] : cases) {
        QString error;
        EXPECT_FALSE(orv::Plist::parse(data, &error)) << name;
        EXPECT_FALSE(error.isEmpty()) << name;
    }

    // Within the limits the same shapes still read.
    QVariant nested = QStringLiteral("x");
    for (int i = 0; i < 200; ++i) nested = QVariantList{nested};
    for (auto format : {orv::Plist::Format::Xml, orv::Plist::Format::Binary}) {
        const auto back = orv::Plist::parse(orv::Plist::serialize(nested, format));
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, nested);
    }
    shared.erase(shared.begin(), shared.begin() + 12);  // about a thousand nodes
    for (auto& children : shared)
        for (uint32_t& child : children) child -= 12;
    EXPECT_TRUE(orv::Plist::parse(binaryList(shared)));
    const auto sharedData = orv::Plist::parse(sharedDataList(1'000, 4'000));  // 4 MB
    ASSERT_TRUE(sharedData);
    ASSERT_EQ(sharedData->toList().size(), 1'000);
    EXPECT_EQ(sharedData->toList().back(), QByteArray(4'000, 'd'));
}

TEST(Json, ParsesAndWritesValues)
{
    const auto value = orv::Json::parse(R"({"a": [1, 2.5, "x", true, null], "b": {"c": "d"}})");
    ASSERT_TRUE(value);
    const QVariantMap map = value->toMap();
    EXPECT_EQ(map.value(QStringLiteral("a")).toList().size(), 5);
    EXPECT_EQ(map.value(QStringLiteral("b")).toMap().value(QStringLiteral("c")).toString(),
              QStringLiteral("d"));
    const auto back = orv::Json::parse(orv::Json::serialize(*value));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, *value);
    EXPECT_EQ(orv::Json::serialize(QVariantList{1, QStringLiteral("a")}), QByteArray(R"([1,"a"])"));
    EXPECT_EQ(orv::Json::serialize(QStringLiteral("bare")), QByteArray(R"("bare")"));
}

TEST(Json, RefusesMalformedInput)
{
    const QByteArray cases[] = {"", "{", "[1,]", "{\"a\" 1}", "nul", "[\"unterminated]", "\xff\xfe"};
    for (const QByteArray& data : cases) {
        QString error;
        EXPECT_FALSE(orv::Json::parse(data, &error)) << data.toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
}

}  // namespace
