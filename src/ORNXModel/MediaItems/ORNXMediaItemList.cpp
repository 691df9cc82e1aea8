#include "ORNXModel/MediaItems/ORNXMediaItemList.h"

#include "ORNXCommon/ORNXLog.h"
#include "ORNXModel/ORNXArchiveCoding.h"

namespace {
// Archive keys; hosts of the SDK may hold archives written with them.
const QString kInternalListKey = QStringLiteral("internalListKey");
const QString kCurrentMediaIndexKey = QStringLiteral("currentMediaIndexKey");
const QString kFilterByKey = QStringLiteral("filterByKey");
const QString kFilterForKey = QStringLiteral("filterForKey");

QString describeItems(const ORNXMediaItemArray& items)
{
    QStringList parts;
    for (const ORNXMediaItemRef& item : items)
        parts.append(item ? item->description() : QStringLiteral("(null)"));
    return u'(' + parts.join(QLatin1String(", ")) + u')';
}

bool matches(const ORNXMediaItemRef& item, const QString& objectID, int32_t appType)
{
    return item && item->objectID() == objectID && item->appType() == appType;
}
}  // namespace

std::shared_ptr<ORNXMediaItemList> ORNXMediaItemList::createWithMediaItemList(
    const ORNXMediaItemListProto& other)
{
    auto list = create();
    const uint64_t count = other.count();
    for (uint64_t i = 0; i < count; ++i) {
        if (ORNXMediaItemRef item = other.itemAtIndex(static_cast<int64_t>(i)))
            list->internalList_.append(item);
    }
    return list;
}

QVariantMap ORNXMediaItemList::encode() const
{
    QVariantList items;
    for (const ORNXMediaItemRef& item : internalList_) {
        if (item) items.append(item->encode());
    }
    return {{kInternalListKey, items},
            {kCurrentMediaIndexKey, qint64(currentMediaIndex_)},
            {kFilterByKey, qint64(filterBy_)},
            {kFilterForKey, qint64(filterFor_)}};
}

std::shared_ptr<ORNXMediaItemList> ORNXMediaItemList::decode(const orv::Value& archived)
{
    using namespace ORNXArchiveCoding;
    const QVariantMap archive = archived.toMap();
    auto list = create();
    for (const QVariant& entry : archive.value(kInternalListKey).toList()) {
        if (entry.typeId() == QMetaType::QVariantMap)
            list->internalList_.append(ORNXMediaItem::decode(entry));
    }
    list->currentMediaIndex_ = integer(archive, kCurrentMediaIndexKey);
    list->filterBy_ = static_cast<int32_t>(integer(archive, kFilterByKey));
    list->filterFor_ = static_cast<int32_t>(integer(archive, kFilterForKey));
    return list;
}

ORNXMediaItemRef ORNXMediaItemList::itemAtIndex(int64_t index) const
{
    if (index < 0 || index >= internalList_.size()) {
        ORNXLog(this,
                QStringLiteral("MediaItemList:itemAtIndex: index %1 beyond bounds of array _internalList")
                    .arg(index));
        return nullptr;
    }
    return internalList_.at(index);
}

bool ORNXMediaItemList::setDeviceMediaItemList(const std::optional<ORNXMediaItemArray>& items)
{
    deviceList_ = items;
    return true;
}

bool ORNXMediaItemList::setSearchMediaItemList(const std::optional<ORNXMediaItemArray>& items)
{
    searchList_ = items;
    return true;
}

ORNXMediaItemRef ORNXMediaItemList::lastItem() const
{
    return internalList_.isEmpty() ? nullptr : internalList_.last();
}

int64_t ORNXMediaItemList::addItem(const ORNXMediaItemRef& item, bool andToDeviceList)
{
    if (!item) {
        ORNXLog(this, QStringLiteral(
                          "[ORNXMediaItemList addItem:andToDeviceList: (%1:%2)] attempt to add nil object!")
                          .arg(QLatin1String(__FILE_NAME__))
                          .arg(__LINE__));
        return -1;
    }
    internalList_.append(item);
    if (andToDeviceList && deviceList_) deviceList_->append(item);
    return internalList_.size() - 1;
}

void ORNXMediaItemList::insertItem(const ORNXMediaItemRef& item, int64_t index)
{
    if (index < 0 || index >= internalList_.size()) {
        ORNXLog(this,
                QStringLiteral(
                    "ORNXMediaItemList:insertItemAtIndex: index %1 beyond bounds of array _internalList")
                    .arg(index));
        return;
    }
    if (!item) return;
    internalList_.insert(index, item);
}

void ORNXMediaItemList::removeItemAtIndex(int64_t index)
{
    if (index < 0 || index >= internalList_.size()) {
        ORNXLog(this,
                QStringLiteral(
                    "ORNXMediaItemList:removeItemAtIndex: index %1 beyond bounds of array _internalList")
                    .arg(index));
        return;
    }
    internalList_.removeAt(index);
}

bool ORNXMediaItemList::removeFromList(uint64_t index)
{
    if (index >= static_cast<uint64_t>(internalList_.size())) {
        ORNXLog(this, QStringLiteral(
                          "ORNXMediaItemList:removeFromList: index %1 beyond bounds of array _internalList")
                          .arg(index));
        return false;
    }
    internalList_.removeAt(static_cast<qsizetype>(index));
    return true;
}

void ORNXMediaItemList::removeAllItems()
{
    internalList_.clear();
    if (deviceList_) deviceList_->clear();
    if (searchList_) searchList_->clear();
}

int64_t ORNXMediaItemList::indexOfItem(const ORNXMediaItem& item) const
{
    for (qsizetype i = 0; i < internalList_.size(); ++i) {
        if (internalList_.at(i) && item.isLikeMediaItem(*internalList_.at(i))) return i;
    }
    return -1;
}

ORNXMediaItemRef ORNXMediaItemList::itemWithObjectID(const QString& objectID, int32_t appType) const
{
    for (const ORNXMediaItemRef& item : internalList_) {
        if (item && item->objectID() == objectID) return item;
    }
    ORNXLog(this, QStringLiteral("ORNXMediaItemList:itemWithObjectID: objectID %1 not found (appType: %2)")
                      .arg(objectID, QString::number(appType)));
    return nullptr;
}

int64_t ORNXMediaItemList::removeItemWithObjectID(const QString& objectID, int32_t appType,
                                                  bool removeFromSearch)
{
    int64_t removedAt = -1;
    if (deviceList_) {
        for (qsizetype i = 0; i < deviceList_->size();) {
            if (matches(deviceList_->at(i), objectID, appType)) {
                deviceList_->removeAt(i);
                removedAt = i;
            } else {
                ++i;
            }
        }
    }
    if (removedAt >= 0) {
        for (qsizetype i = std::min<qsizetype>(removedAt, internalList_.size()); i < internalList_.size();) {
            if (matches(internalList_.at(i), objectID, appType))
                internalList_.removeAt(i);
            else
                ++i;
        }
    }
    if (removeFromSearch && searchList_) {
        for (qsizetype i = 0; i < searchList_->size();) {
            if (matches(searchList_->at(i), objectID, appType)) {
                searchList_->removeAt(i);
                removedAt = i;
            } else {
                ++i;
            }
        }
    }
    return removedAt;
}

bool ORNXMediaItemList::swapItemsFrom(uint64_t from, uint64_t to)
{
    const auto count = static_cast<uint64_t>(internalList_.size());
    if (from >= count || to >= count) {
        ORNXLog(this,
                QStringLiteral(
                    "ORNXMediaItemList:swapItemsFrom: index %1 or %2 beyond bounds of array _internalList")
                    .arg(from)
                    .arg(to));
        return false;
    }
    const ORNXMediaItemRef current = currentMediaIndex_ >= 0 && currentMediaIndex_ < internalList_.size()
                                         ? internalList_.at(currentMediaIndex_)
                                         : nullptr;
    const ORNXMediaItemRef moved = internalList_.takeAt(static_cast<qsizetype>(from));
    internalList_.insert(static_cast<qsizetype>(to), moved);
    if (current) currentMediaIndex_ = internalList_.indexOf(current);
    return true;
}

void ORNXMediaItemList::filterMatchingQuery(const std::optional<QString>& queryString,
                                            const ORNXMediaFiltering::MatchMethod& matchMethod)
{
    ORNXMediaFiltering::filterMatchingQuery(*this, queryString, matchMethod);
}

QString ORNXMediaItemList::description() const
{
    if (deviceList_) return QStringLiteral("dev: %1").arg(describeItems(*deviceList_));
    return QStringLiteral("int: %1").arg(describeItems(internalList_));
}
