#include "platform/Value.h"

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "platform/BinaryPlistCheck.h"
#include "platform/PlatformLog.h"
#include "platform/XmlPlistCheck.h"

namespace orv {

namespace {

// Property lists and JSON documents here are settings, capability lists and caches of at most
// a few megabytes; anything far larger is not one of ours and is refused unread.
constexpr qint64 kMaxDocumentBytes = 64 * 1024 * 1024;
// Deeper nesting than any real document; keeps the recursive conversion within thread stacks.
constexpr int kMaxDepth = 256;
// Seconds between the Unix epoch and the property-list epoch (2001-01-01T00:00:00Z).
constexpr qint64 kPlistEpochOffsetSecs = 978307200;
// Magic at the start of a binary property list.
constexpr char kBinaryMagic[] = "bplist00";

struct PlistDeleter {
    void operator()(void* node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

void setError(QString* error, const QString& text)
{
    if (error) *error = text;
}

// ---- Value to plist -------------------------------------------------------------------------

plist_t newUnsignedNode(quint64 value)
{
    if (value <= quint64(std::numeric_limits<qint64>::max())) return plist_new_uint(value);
    // libplist 2.2 marks an integer as unsigned only when its parser meets one above the
    // signed range; without that mark it writes the bits back as a negative number.
    const QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><integer>" +
                           QByteArray::number(value) + "</integer></plist>";
    plist_t node = nullptr;
    plist_from_xml(xml.constData(), uint32_t(xml.size()), &node);
    return node;
}

plist_t toPlist(const QVariant& value, int depth, QString* error)
{
    if (depth > kMaxDepth) {
        setError(error, QStringLiteral("nesting deeper than %1 levels").arg(kMaxDepth));
        return nullptr;
    }
    switch (value.typeId()) {
        case QMetaType::QVariantMap:
        case QMetaType::QVariantHash: {
            PlistPtr dict(plist_new_dict());
            const QVariantMap map = value.typeId() == QMetaType::QVariantMap ? value.toMap() : [&] {
                QVariantMap m;
                const QVariantHash hash = value.toHash();
                for (auto it = hash.begin(); it != hash.end(); ++it) m.insert(it.key(), it.value());
                return m;
            }();
            for (auto it = map.begin(); it != map.end(); ++it) {
                plist_t item = toPlist(it.value(), depth + 1, error);
                if (!item) return nullptr;
                plist_dict_set_item(dict.get(), it.key().toUtf8().constData(), item);
            }
            return dict.release();
        }
        case QMetaType::QVariantList:
        case QMetaType::QStringList: {
            PlistPtr array(plist_new_array());
            for (const QVariant& element : value.toList()) {
                plist_t item = toPlist(element, depth + 1, error);
                if (!item) return nullptr;
                plist_array_append_item(array.get(), item);
            }
            return array.release();
        }
        case QMetaType::QString:
            return plist_new_string(value.toString().toUtf8().constData());
        case QMetaType::QByteArray: {
            const QByteArray data = value.toByteArray();
            return plist_new_data(data.constData(), uint64_t(data.size()));
        }
        case QMetaType::Bool:
            return plist_new_bool(value.toBool() ? 1 : 0);
        case QMetaType::Int:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::Char:
        case QMetaType::SChar:
            // Stored as the two's complement bits; libplist writes them back signed.
            return plist_new_uint(uint64_t(value.toLongLong()));
        case QMetaType::UInt:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
        case QMetaType::UShort:
        case QMetaType::UChar:
            return newUnsignedNode(value.toULongLong());
        case QMetaType::Double:
        case QMetaType::Float:
            return plist_new_real(value.toDouble());
        case QMetaType::QDate:
        case QMetaType::QDateTime: {
            const QDateTime time = value.typeId() == QMetaType::QDate
                                       ? QDateTime(value.toDate(), QTime(0, 0), Qt::UTC)
                                       : value.toDateTime();
            if (!time.isValid()) {
                setError(error, QStringLiteral("invalid date"));
                return nullptr;
            }
            const qint64 ms = time.toMSecsSinceEpoch() - kPlistEpochOffsetSecs * 1000;
            // libplist 2.2 keeps dates as 32-bit seconds (years 1901 to 2038 around 2001).
            qint64 secs = ms / 1000;
            qint64 msRest = ms % 1000;
            if (msRest < 0) {
                secs -= 1;
                msRest += 1000;
            }
            if (secs < std::numeric_limits<int32_t>::min() || secs > std::numeric_limits<int32_t>::max()) {
                setError(error, QStringLiteral("date out of range: %1").arg(time.toString(Qt::ISODate)));
                return nullptr;
            }
            return plist_new_date(int32_t(secs), int32_t(msRest * 1000));
        }
        default:
            setError(error, QStringLiteral("value of type %1 has no property-list form")
                                .arg(QString::fromLatin1(value.typeName() ? value.typeName() : "invalid")));
            return nullptr;
    }
}

// ---- plist to Value -------------------------------------------------------------------------

// Tells whether an integer node above the signed range was written as unsigned; libplist 2.2
// keeps that mark private, but its XML writer shows it.
bool isMarkedUnsigned(plist_t node)
{
    PlistPtr copy(plist_copy(node));
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(copy.get(), &xml, &length);
    if (!xml) return false;
    const bool negative = QByteArray::fromRawData(xml, int(length)).contains("<integer>-");
    plist_to_xml_free(xml);
    return !negative;
}

std::optional<QVariant> fromPlist(plist_t node, int depth, QString* error)
{
    if (!node) {
        setError(error, QStringLiteral("missing node"));
        return std::nullopt;
    }
    if (depth > kMaxDepth) {
        setError(error, QStringLiteral("nesting deeper than %1 levels").arg(kMaxDepth));
        return std::nullopt;
    }
    switch (plist_get_node_type(node)) {
        case PLIST_DICT: {
            QVariantMap map;
            plist_dict_iter iter = nullptr;
            plist_dict_new_iter(node, &iter);
            if (!iter) return map;
            for (;;) {
                char* key = nullptr;
                plist_t item = nullptr;
                plist_dict_next_item(node, iter, &key, &item);
                if (!item) {
                    const bool danglingKey = key != nullptr;
                    free(key);
                    if (danglingKey) {
                        free(iter);
                        setError(error, QStringLiteral("dictionary key without a value"));
                        return std::nullopt;
                    }
                    break;
                }
                auto converted = fromPlist(item, depth + 1, error);
                const QString name = QString::fromUtf8(key ? key : "");
                free(key);
                if (!converted) {
                    free(iter);
                    return std::nullopt;
                }
                map.insert(name, *converted);
            }
            free(iter);
            return map;
        }
        case PLIST_ARRAY: {
            QVariantList list;
            const uint32_t size = plist_array_get_size(node);
            list.reserve(int(std::min<uint32_t>(size, 1u << 20)));
            // Through the iterator: libplist 2.2 finds an item by index by walking the array
            // from its start, which makes reading a long array quadratic.
            plist_array_iter iter = nullptr;
            plist_array_new_iter(node, &iter);
            if (!iter) return list;
            for (uint32_t i = 0; i < size; ++i) {
                plist_t item = nullptr;
                plist_array_next_item(node, iter, &item);
                auto converted = fromPlist(item, depth + 1, error);
                if (!converted) {
                    free(iter);
                    return std::nullopt;
                }
                list.append(*converted);
            }
            free(iter);
            return list;
        }
        case PLIST_STRING: {
            // Through the pointer and length: the copying getter asserts on embedded NULs.
            uint64_t length = 0;
            const char* text = plist_get_string_ptr(node, &length);
            if (length > uint64_t(kMaxDocumentBytes)) {
                setError(error, QStringLiteral("string element too large"));
                return std::nullopt;
            }
            return text ? QString::fromUtf8(text, qsizetype(length)) : QString();
        }
        case PLIST_BOOLEAN: {
            uint8_t flag = 0;
            plist_get_bool_val(node, &flag);
            return bool(flag);
        }
        case PLIST_UINT: {
            uint64_t bits = 0;
            plist_get_uint_val(node, &bits);
            if (bits > uint64_t(std::numeric_limits<qint64>::max()) && isMarkedUnsigned(node))
                return QVariant::fromValue<quint64>(bits);
            return QVariant::fromValue<qint64>(qint64(bits));
        }
        case PLIST_UID: {
            uint64_t uid = 0;
            plist_get_uid_val(node, &uid);
            return QVariant::fromValue<quint64>(uid);
        }
        case PLIST_REAL: {
            double real = 0;
            plist_get_real_val(node, &real);
            return real;
        }
        case PLIST_DATE: {
            int32_t secs = 0;
            int32_t usecs = 0;
            plist_get_date_val(node, &secs, &usecs);
            const qint64 ms = (kPlistEpochOffsetSecs + qint64(secs)) * 1000 + qint64(usecs) / 1000;
            return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
        }
        case PLIST_DATA: {
            uint64_t length = 0;
            const char* bytes = plist_get_data_ptr(node, &length);
            if (length > uint64_t(kMaxDocumentBytes)) {
                setError(error, QStringLiteral("data element too large"));
                return std::nullopt;
            }
            return QByteArray(bytes ? bytes : "", bytes ? qsizetype(length) : 0);
        }
        default:
            setError(error, QStringLiteral("unknown element"));
            return std::nullopt;
    }
}

bool looksLikeXml(const QByteArray& data)
{
    QByteArray head = data.left(256);
    if (head.startsWith("\xEF\xBB\xBF")) head.remove(0, 3);
    head = head.trimmed();
    return head.startsWith("<?xml") || head.startsWith("<!DOCTYPE") || head.startsWith("<plist");
}

mode_t toMode(QFile::Permissions perms)
{
    mode_t mode = 0;
    if (perms & (QFile::ReadOwner | QFile::ReadUser)) mode |= S_IRUSR;
    if (perms & (QFile::WriteOwner | QFile::WriteUser)) mode |= S_IWUSR;
    if (perms & (QFile::ExeOwner | QFile::ExeUser)) mode |= S_IXUSR;
    if (perms & QFile::ReadGroup) mode |= S_IRGRP;
    if (perms & QFile::WriteGroup) mode |= S_IWGRP;
    if (perms & QFile::ExeGroup) mode |= S_IXGRP;
    if (perms & QFile::ReadOther) mode |= S_IROTH;
    if (perms & QFile::WriteOther) mode |= S_IWOTH;
    if (perms & QFile::ExeOther) mode |= S_IXOTH;
    return mode;
}

}  // namespace

namespace Plist {

std::optional<Value> parse(const QByteArray& data, QString* error)
{
    if (data.isEmpty()) {
        setError(error, QStringLiteral("empty property list"));
        return std::nullopt;
    }
    if (data.size() > kMaxDocumentBytes) {
        setError(error, QStringLiteral("property list of %1 bytes is too large").arg(data.size()));
        return std::nullopt;
    }
    plist_t root = nullptr;
    if (data.startsWith(kBinaryMagic)) {
        QString reason;
        // The tree is bounded before libplist builds it recursively: the root container and
        // kMaxDepth levels below it, as the conversion below accepts.
        if (!BinaryPlistCheck::keysAreSafe(data, &reason) ||
            !BinaryPlistCheck::treeIsBounded(data, kMaxDepth + 1, &reason)) {
            setError(error, reason);
            return std::nullopt;
        }
        plist_from_bin(data.constData(), uint32_t(data.size()), &root);
    } else if (looksLikeXml(data)) {
        QString reason;
        if (!XmlPlistCheck::depthIsWithin(data, kMaxDepth + 1, &reason)) {
            setError(error, reason);
            return std::nullopt;
        }
        plist_from_xml(data.constData(), uint32_t(data.size()), &root);
    } else {
        setError(error, QStringLiteral("not a property list"));
        return std::nullopt;
    }
    if (!root) {
        setError(error, QStringLiteral("malformed property list"));
        return std::nullopt;
    }
    PlistPtr owner(root);
    return fromPlist(root, 0, error);
}

std::optional<Value> readFile(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
        return std::nullopt;
    }
    if (file.size() > kMaxDocumentBytes) {
        setError(error, QStringLiteral("%1 is too large for a property list").arg(path));
        return std::nullopt;
    }
    const QByteArray data = file.read(kMaxDocumentBytes + 1);
    return parse(data, error);
}

QByteArray serialize(const Value& value, Format format)
{
    QString error;
    PlistPtr root(toPlist(value, 0, &error));
    if (!root) {
        platformLog(QStringLiteral("ERROR: cannot write a property list: %1").arg(error));
        return {};
    }
    char* out = nullptr;
    uint32_t length = 0;
    if (format == Format::Binary) {
        plist_to_bin(root.get(), &out, &length);
        QByteArray result(out ? out : "", out ? qsizetype(length) : 0);
        plist_to_bin_free(out);
        return result;
    }
    plist_to_xml(root.get(), &out, &length);
    QByteArray result(out ? out : "", out ? qsizetype(length) : 0);
    plist_to_xml_free(out);
    return result;
}

bool writeFile(const QString& path, const Value& value, Format format, QFile::Permissions perms,
               QString* error)
{
    const QByteArray data = serialize(value, format);
    if (data.isEmpty()) {
        setError(error, QStringLiteral("value has no property-list form"));
        return false;
    }
    return writeFileAtomically(path, data, perms, error);
}

}  // namespace Plist

bool writeFileAtomically(const QString& path, const QByteArray& data, QFile::Permissions perms,
                         QString* error)
{
    const QFileInfo info(path);
    const QByteArray dir = QFile::encodeName(info.absolutePath());
    // mkstemp creates the temporary file 0600, so the content is never readable by others.
    QByteArray pattern = dir + "/." + QFile::encodeName(info.fileName()) + ".XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0) {
        setError(error, QStringLiteral("cannot create a file in %1: %2")
                            .arg(info.absolutePath(), QString::fromLocal8Bit(strerror(errno))));
        return false;
    }
    auto fail = [&](const char* what) {
        const int saved = errno;
        ::close(fd);
        ::unlink(pattern.constData());
        setError(error, QStringLiteral("%1 %2: %3")
                            .arg(QString::fromLatin1(what), path, QString::fromLocal8Bit(strerror(saved))));
        return false;
    };
    qsizetype written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + written, size_t(data.size() - written));
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("cannot write");
        }
        written += n;
    }
    if (::fchmod(fd, toMode(perms)) != 0) return fail("cannot set the permissions of");
    // The data reaches the disk before the rename makes it visible, so a crash leaves the old
    // file or the new one, never a torn one.
    if (::fsync(fd) != 0) return fail("cannot flush");
    if (::close(fd) != 0) {
        ::unlink(pattern.constData());
        setError(error, QStringLiteral("cannot close %1").arg(path));
        return false;
    }
    if (::rename(pattern.constData(), QFile::encodeName(path).constData()) != 0) {
        const int saved = errno;
        ::unlink(pattern.constData());
        setError(error,
                 QStringLiteral("cannot replace %1: %2").arg(path, QString::fromLocal8Bit(strerror(saved))));
        return false;
    }
    return true;
}

namespace Json {

std::optional<Value> parse(const QByteArray& data, QString* error)
{
    if (data.size() > kMaxDocumentBytes) {
        setError(error, QStringLiteral("JSON document of %1 bytes is too large").arg(data.size()));
        return std::nullopt;
    }
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError || document.isNull()) {
        setError(error, QStringLiteral("malformed JSON at offset %1: %2")
                            .arg(parseError.offset)
                            .arg(parseError.errorString()));
        return std::nullopt;
    }
    return document.toVariant();
}

QByteArray serialize(const Value& value, bool compact)
{
    const auto format = compact ? QJsonDocument::Compact : QJsonDocument::Indented;
    const QJsonValue json = QJsonValue::fromVariant(value);
    if (json.isObject()) return QJsonDocument(json.toObject()).toJson(format);
    if (json.isArray()) return QJsonDocument(json.toArray()).toJson(format);
    // A bare scalar: written as the single element of an array, without the brackets.
    QByteArray wrapped = QJsonDocument(QJsonArray{json}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

}  // namespace Json

}  // namespace orv
