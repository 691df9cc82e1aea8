// The rules that give a DLNA renderer its alias (the device vocabulary of the whole
// system) from the fields of its description and the capability list's pattern tables.
//
// Comparisons: "equals" is exact and case-sensitive, and a missing field equals nothing
// (not even the empty text); "contains" ignores case and is false for a missing field.
#pragma once
#include <QString>
#include <QStringList>
#include <optional>

class ORNXRendererDevice;
class ORNXCapabilityTables;

class ORNXRendererAliasRules {
public:
    // Web addresses that makers write into their renderers' descriptions, compared as whole texts.
    static inline const QString kHisenseURL = QStringLiteral("http://www.hisense.com");
    static inline const QString kTCLURL = QStringLiteral("http://www.tcl.com");
    static inline const QString kAccessURL = QStringLiteral("http://www.access-company.com/");
    // The maker of the renderer software that reports the model name "mediaCTRL".
    static inline const QString kMediaCtrlURL = QStringLiteral("http://www.mediactrl.com");
    static inline const QString kMStarURL = QStringLiteral("www.mstarsemi.com");
    static inline const QString kLGURL = QStringLiteral("http://www.lge.com");
    static inline const QString kLGURLWithSlash = QStringLiteral("http://www.lge.com/");
    static inline const QString kSonyURL = QStringLiteral("http://www.sony.net/");

    // The alias by the rules, in their order. The description rules store the alias they
    // find in the device and go on; the pattern tables and fallbacks only return theirs.
    static std::optional<QString> aliasForRendererDevice(ORNXRendererDevice& device,
                                                         const ORNXCapabilityTables& tables);
    // The model name the pattern tables are matched against ("NMR" for Philips sets, ...).
    static std::optional<QString> modelNameForRendererDevice(const ORNXRendererDevice& device);
    // Aliases a device keeps untouched.
    static QStringList validAliasses();
    // The receiver-app aliases of the Fire TV family.
    static QStringList fireTVAliases();
};
