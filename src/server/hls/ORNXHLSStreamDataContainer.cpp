#include "server/hls/ORNXHLSStreamDataContainer.h"

#include <QUuid>

#include "platform/Clock.h"

ORNXHLSStreamDataContainer::ORNXHLSStreamDataContainer(const QByteArray& data, double duration, bool initial)
    : theData_(data),
      duration_(duration),
      key_(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()),
      createDate_(orv::wallNow()),
      initial_(initial)
{
}
