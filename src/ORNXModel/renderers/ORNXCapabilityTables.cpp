#include "ORNXModel/renderers/ORNXCapabilityTables.h"

#include "ORNXModel/renderers/ORNXCapabilityListDocument.h"
#include "ORNXModel/renderers/ORNXRendererCapabilityList.h"
#include "ORNXModel/renderers/ORNXRendererResponseTimeouts.h"
#include "ORNXModel/renderers/ORNXRendererSequences.h"
#include "ORNXModel/renderers/ORNXRendererWorkarounds.h"

namespace {

std::vector<std::pair<QString, QVariant>> orderedEntries(const QStringList& order, const QVariantMap& table)
{
    std::vector<std::pair<QString, QVariant>> entries;
    for (const QString& key : order)
        if (table.contains(key)) entries.emplace_back(key, table.value(key));
    return entries;
}

// Builds one rule object per key of a section whose values have the expected type; other
// entries are malformed and skipped.
template <class Rule, class Make>
std::map<QString, std::shared_ptr<const Rule>> rulesOf(const QVariant& section, QMetaType::Type valueType,
                                                       Make make)
{
    std::map<QString, std::shared_ptr<const Rule>> rules;
    const QVariantMap map = section.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        if (it.value().typeId() == valueType) rules.emplace(it.key(), make(it.value()));
    return rules;
}

}  // namespace

ORNXCapabilityTables::ORNXCapabilityTables() = default;
ORNXCapabilityTables::~ORNXCapabilityTables() = default;

ORNXCapabilityTables::ORNXCapabilityTables(const ORNXCapabilityListDocument& document,
                                           const QStringList& supportedAliases)
    : version(document.version()),
      aliasesMap([&] {
          QVariantMap map = document.list.value(QStringLiteral("Aliases")).toMap();
          // An alias is a text; any other value is malformed and dropped.
          map.removeIf([&](const auto& pair) {
              return pair.value().typeId() != QMetaType::QString ||
                     (!supportedAliases.isEmpty() && !supportedAliases.contains(pair.value().toString()));
          });
          return map;
      }()),
      aliases(orderedEntries(document.aliasPatternOrder, aliasesMap)),
      aliasesByManufacturerMap(document.list.value(QStringLiteral("AliasesByManufacturer")).toMap()),
      aliasesByManufacturer(orderedEntries(document.manufacturerPatternOrder, aliasesByManufacturerMap)),
      sequenceDescriptions(document.list.value(QStringLiteral("SequenceDescriptions")).toMap()),
      extensionMappings(document.list.value(QStringLiteral("ExtensionMappings")).toMap()),
      contentTypeMappings(document.list.value(QStringLiteral("ContentTypeMappings")).toMap()),
      keyValueSettings(document.list.value(QStringLiteral("KeyValueSettings")).toMap())
{
    const QVariantMap& list = document.list;
    // Every sequence table refers to the sequence descriptions set above.
    rendererSequenceLists = rulesOf<ORNXRendererSequences>(
        list.value(QStringLiteral("RendererSequences")), QMetaType::QVariantMap, [&](const QVariant& value) {
            return std::make_shared<const ORNXRendererSequences>(value.toMap(), sequenceDescriptions);
        });
    rendererCapabilityLists = rulesOf<ORNXRendererCapabilityList>(
        list.value(QStringLiteral("RendererCapabilities")), QMetaType::QVariantMap,
        [](const QVariant& value) {
            return std::make_shared<const ORNXRendererCapabilityList>(value.toMap());
        });
    rendererWorkaroundsLists = rulesOf<ORNXRendererWorkarounds>(
        list.value(QStringLiteral("RendererWorkarounds")), QMetaType::QVariantList,
        [](const QVariant& value) {
            return std::make_shared<const ORNXRendererWorkarounds>(value.toStringList());
        });
    actionResponseTimeouts = rulesOf<ORNXRendererResponseTimeouts>(
        list.value(QStringLiteral("ActionResponseTimeouts")), QMetaType::QVariantMap,
        [](const QVariant& value) {
            return std::make_shared<const ORNXRendererResponseTimeouts>(value.toMap());
        });
}
