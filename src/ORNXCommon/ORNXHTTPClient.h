// An HTTP client shell offered to host applications; its loads do nothing yet.
#pragma once
#include <QByteArray>
#include <QUrl>
#include <functional>

class ORNXHTTPClient {
public:
    using CompletionBlock = std::function<void(const QByteArray& data, bool ok)>;
    using DataHandler = std::function<void(const QByteArray& data)>;

    // Neither load starts anything and neither block is called.
    void loadURL(const QUrl&, CompletionBlock) {}
    void loadURL(const QUrl&, DataHandler, CompletionBlock) {}
};
