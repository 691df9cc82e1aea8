// The support lists of the maker's receiver apps: a JSON array downloaded once per process
// from the maker's storage, whose base URL is a setting (empty by default: nothing is
// fetched and the list stays unknown). Downloads are https only, the body is capped and no
// redirect leaves https.
#pragma once
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <functional>
#include <optional>

class NativeAppSupportList {
public:
    // A support list is a few dozen short entries; anything near this is not one.
    static constexpr qint64 kMaxBytes = 64 * 1024;

    // The log texts of one list: "<function> : downloaded N bytes", "<function> : <entryWord>
    // [entry]", "Failed to download <brand> Native app support list with error: ...".
    struct LogNames {
        QString function;
        QString brand;
        QString entryWord;
    };
    using Completion = std::function<void(const QVariantList& list)>;

    // "<base of the setting>/<fileName>"; empty when the setting is unset or not https.
    static QUrl listURL(const char* baseSetting, const QString& fileName);
    // Fetches `url` and hands the array to `completion` on the main thread; nothing is handed
    // over when the fetch fails or the answer is no JSON array (each logged).
    static void download(const QUrl& url, const LogNames& names, Completion completion);
    // The array of a downloaded body, logged entry by entry; nullopt (logged) for anything else.
    static std::optional<QVariantList> parse(const QByteArray& body, const LogNames& names);
};
