#include <gtest/gtest.h>

#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "ORNXModel/renderers/ORNXRendererDeviceDescription.h"
#include "ORNXModel/renderers/ORNXRendererDeviceList.h"

namespace {

std::shared_ptr<ORNXRendererDevice> makeDevice(const QString& name, const QString& uuid,
                                               uint64_t priority = 0)
{
    auto device = std::make_shared<ORNXRendererDevice>();
    device->setFriendlyName(name);
    device->setUuid(uuid);
    device->setPriority(priority);
    return device;
}

QStringList uuids(const ORNXRendererDeviceList& list)
{
    QStringList result;
    list.enumerateUsingBlock(
        [&](const auto& device, int64_t, bool&) { result.append(device->uuid().value()); });
    return result;
}

TEST(ORNXRendererDeviceList, InsertsInFrontOfTheFirstDifferentNameNotAlphabetically)
{
    ORNXRendererDeviceList list;
    EXPECT_EQ(list.addDevice(makeDevice("A", "a")), 0);
    EXPECT_EQ(list.addDevice(makeDevice("B", "b")), 0);
    EXPECT_EQ(uuids(list), QStringList({"b", "a"}));
    // A second "B" goes after the run of devices named "B" at the front.
    EXPECT_EQ(list.addDevice(makeDevice("B", "b2")), 1);
    EXPECT_EQ(uuids(list), QStringList({"b", "b2", "a"}));
    // Higher priority sorts first; a lower one walks past devices of its own name only.
    EXPECT_EQ(list.addDevice(makeDevice("Z", "z", 5)), 0);
    EXPECT_EQ(list.addDevice(makeDevice("Z", "z0", 0)), 1);
    EXPECT_EQ(uuids(list), QStringList({"z", "z0", "b", "b2", "a"}));
}

TEST(ORNXRendererDeviceList, LookupRemovalAndCurrentIndex)
{
    ORNXRendererDeviceList list;
    EXPECT_FALSE(list.setCurrentDeviceIndex(-1));  // no current device yet: no change
    list.addDevice(makeDevice("A", "a"));
    list.addDevice(makeDevice("B", "b"));
    EXPECT_EQ(list.indexOfDeviceWithUUID("a"), 1);
    EXPECT_EQ(list.indexOfDeviceWithUUID("x"), -1);
    EXPECT_EQ(list.deviceAtIndex(2), nullptr);
    EXPECT_EQ(list.deviceAtIndex(-1), nullptr);

    EXPECT_TRUE(list.setCurrentDeviceWithUUID("a"));
    EXPECT_EQ(list.getCurrentDeviceIndex(), 1);
    EXPECT_FALSE(list.setCurrentDeviceIndex(1));  // already current
    EXPECT_FALSE(list.setCurrentDeviceIndex(-2));
    EXPECT_FALSE(list.setCurrentDeviceIndex(2));  // == count
    EXPECT_FALSE(list.setCurrentDeviceWithUUID("x"));
    EXPECT_TRUE(list.setCurrentDeviceIndex(-1));
    EXPECT_TRUE(list.setCurrentDevice(list.deviceAtIndex(0)));

    EXPECT_EQ(list.removeDeviceWithUUID("x"), -1);
    EXPECT_EQ(list.removeDeviceWithUUID("b"), 0);
    EXPECT_EQ(list.getCurrentDeviceIndex(), 0);  // the registry adjusts it, not the list
    EXPECT_FALSE(list.removeDeviceAtIndex(5));   // refused, no exception
    EXPECT_EQ(list.count(), 1u);
    list.clear();
    EXPECT_EQ(list.count(), 0u);
    EXPECT_EQ(list.getCurrentDeviceIndex(), -1);
}

TEST(ORNXRendererDeviceDescription, EmptyModelNumberReadsAsZero)
{
    ORNXRendererDeviceDescription::DeviceData data;
    data.modelNumber = QStringLiteral("");
    ORNXRendererDeviceDescription description(data);
    EXPECT_EQ(description.getModelNumber(), QStringLiteral("0"));
    EXPECT_TRUE(description.supportedFormats().isEmpty());
    description.setSupportedFormats({"http-get:*:video/mp4:*"});
    EXPECT_EQ(description.supportedFormats().size(), 1);
}

}  // namespace
