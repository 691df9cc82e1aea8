// The tables of one applied capability list. Built whole, then swapped in as one unit by
// the capability database; never changed afterwards, so readers share them freely.
#pragma once
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <map>
#include <memory>
#include <optional>

#include "ORNXModel/renderers/ORNXRegexPatternTable.h"

class ORNXRendererCapabilityList;
class ORNXRendererSequences;
class ORNXRendererWorkarounds;
class ORNXRendererResponseTimeouts;
struct ORNXCapabilityListDocument;

class ORNXCapabilityTables {
public:
    // Keeps only the "Aliases" pairs whose alias is in supportedAliases when that is not empty.
    ORNXCapabilityTables(const ORNXCapabilityListDocument& document, const QStringList& supportedAliases);
    // Empty tables (nothing applied yet).
    ORNXCapabilityTables();
    ~ORNXCapabilityTables();

    std::optional<QString> version;
    QVariantMap aliasesMap;
    ORNXRegexPatternTable aliases;  // pattern -> alias text
    QVariantMap aliasesByManufacturerMap;
    ORNXRegexPatternTable aliasesByManufacturer;  // pattern -> (manufacturer -> alias)
    QVariantMap sequenceDescriptions;
    std::map<QString, std::shared_ptr<const ORNXRendererCapabilityList>> rendererCapabilityLists;
    std::map<QString, std::shared_ptr<const ORNXRendererSequences>> rendererSequenceLists;
    std::map<QString, std::shared_ptr<const ORNXRendererWorkarounds>> rendererWorkaroundsLists;
    std::map<QString, std::shared_ptr<const ORNXRendererResponseTimeouts>> actionResponseTimeouts;
    QVariantMap extensionMappings;
    QVariantMap contentTypeMappings;
    QVariantMap keyValueSettings;
};
