#include "ORNXModel/renderers/ORNXCapabilityListDocument.h"

#include <plist/plist.h>

#include <QSet>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace {

const QString kAliasesKey = QStringLiteral("Aliases");
const QString kAliasesByManufacturerKey = QStringLiteral("AliasesByManufacturer");

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

PlistPtr parseNode(const QByteArray& data)
{
    if (data.isEmpty() || data.size() > std::numeric_limits<int32_t>::max()) return nullptr;
    plist_t root = nullptr;
    plist_from_memory(data.constData(), uint32_t(data.size()), &root);
    return PlistPtr(root);
}

// The keys of a dictionary node in the order the list holds them.
QStringList orderedKeys(plist_t dict)
{
    QStringList keys;
    if (!dict || plist_get_node_type(dict) != PLIST_DICT) return keys;
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(dict, &iter);
    if (!iter) return keys;
    for (;;) {
        char* key = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(dict, iter, &key, &item);
        if (!item) {
            free(key);
            break;
        }
        keys.append(QString::fromUtf8(key ? key : ""));
        free(key);
    }
    free(iter);
    return keys;
}

// Text reads as it is written back: bytes that are not UTF-8 turn into replacement characters.
bool isUtf8(const char* text, qsizetype length)
{
    const QByteArrayView bytes(text, length);
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

// True when every string and key below `node` is UTF-8. Other text is read with replacement
// characters, while libplist writes it back cut short at the first bad byte: a list holding
// it would be used in one form and stored in another. The tree was bounded when the list was
// first parsed, so the recursion is too.
bool holdsOnlyUtf8(plist_t node)
{
    switch (plist_get_node_type(node)) {
        case PLIST_STRING: {
            uint64_t length = 0;
            const char* text = plist_get_string_ptr(node, &length);
            return !text || isUtf8(text, qsizetype(length));
        }
        case PLIST_ARRAY: {
            plist_array_iter iter = nullptr;
            plist_array_new_iter(node, &iter);
            if (!iter) return true;
            bool valid = true;
            for (;;) {
                plist_t item = nullptr;
                plist_array_next_item(node, iter, &item);
                if (!item) break;
                if (!holdsOnlyUtf8(item)) {
                    valid = false;
                    break;
                }
            }
            free(iter);
            return valid;
        }
        case PLIST_DICT: {
            plist_dict_iter iter = nullptr;
            plist_dict_new_iter(node, &iter);
            if (!iter) return true;
            bool valid = true;
            for (;;) {
                char* key = nullptr;
                plist_t item = nullptr;
                plist_dict_next_item(node, iter, &key, &item);
                const bool keyValid = !key || isUtf8(key, qsizetype(strlen(key)));
                free(key);
                if (!item) break;
                if (!keyValid || !holdsOnlyUtf8(item)) {
                    valid = false;
                    break;
                }
            }
            free(iter);
            return valid;
        }
        default:
            return true;
    }
}

// The keys of the parsed table in the list's order; keys the order does not know (none
// in practice) follow in the table's own order.
QStringList mergedOrder(const QStringList& order, const QVariant& table)
{
    const QVariantMap map = table.toMap();
    QStringList keys;
    keys.reserve(map.size());
    QSet<QString> taken;
    taken.reserve(map.size());
    for (const QString& key : order)
        if (map.contains(key) && !taken.contains(key)) {
            taken.insert(key);
            keys.append(key);
        }
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        if (!taken.contains(it.key())) keys.append(it.key());
    return keys;
}

}  // namespace

std::optional<ORNXCapabilityListDocument> ORNXCapabilityListDocument::fromData(const QByteArray& data,
                                                                               QString* error)
{
    const auto parsed = orv::Plist::parse(data, error);
    if (!parsed) return std::nullopt;
    if (parsed->typeId() != QMetaType::QVariantMap) {
        if (error) *error = QStringLiteral("the property list's root is not a dictionary");
        return std::nullopt;
    }
    const PlistPtr root = parseNode(data);
    const plist_t rootNode = root.get();
    if (rootNode && !holdsOnlyUtf8(rootNode)) {
        if (error) *error = QStringLiteral("the property list holds text that is not UTF-8");
        return std::nullopt;
    }
    ORNXCapabilityListDocument document;
    document.list = parsed->toMap();
    document.source = data;
    document.aliasPatternOrder =
        mergedOrder(rootNode ? orderedKeys(plist_dict_get_item(rootNode, "Aliases")) : QStringList(),
                    document.list.value(kAliasesKey));
    document.manufacturerPatternOrder = mergedOrder(
        rootNode ? orderedKeys(plist_dict_get_item(rootNode, "AliasesByManufacturer")) : QStringList(),
        document.list.value(kAliasesByManufacturerKey));
    return document;
}

ORNXCapabilityListDocument ORNXCapabilityListDocument::fromMap(const QVariantMap& list)
{
    ORNXCapabilityListDocument document;
    document.list = list;
    document.aliasPatternOrder = mergedOrder({}, list.value(kAliasesKey));
    document.manufacturerPatternOrder = mergedOrder({}, list.value(kAliasesByManufacturerKey));
    return document;
}

std::optional<QString> ORNXCapabilityListDocument::version() const
{
    const QVariant value = list.value(QStringLiteral("version"));
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    return value.toString();
}

QByteArray ORNXCapabilityListDocument::serialized(orv::Plist::Format format) const
{
    if (const PlistPtr root = parseNode(source)) {
        char* bytes = nullptr;
        uint32_t length = 0;
        if (format == orv::Plist::Format::Binary)
            plist_to_bin(root.get(), &bytes, &length);
        else
            plist_to_xml(root.get(), &bytes, &length);
        if (bytes) {
            QByteArray result(bytes, qsizetype(length));
            if (format == orv::Plist::Format::Binary)
                plist_to_bin_free(bytes);
            else
                plist_to_xml_free(bytes);
            return result;
        }
    }
    return orv::Plist::serialize(list, format);
}
