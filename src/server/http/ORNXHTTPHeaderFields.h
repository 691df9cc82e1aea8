// An ordered list of HTTP header fields whose names compare without regard to case, as HTTP
// field names do. set() replaces an existing field of the same name in place; add() keeps
// duplicates (requests may repeat a field).
#pragma once
#include <QByteArray>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

class ORNXHTTPHeaderFields {
public:
    using Field = std::pair<QString, QString>;

    void set(const QString& name, const QString& value);
    void add(const QString& name, const QString& value);
    void remove(const QString& name);
    // The first field of that name.
    std::optional<QString> value(const QString& name) const;
    bool contains(const QString& name) const { return value(name).has_value(); }
    int count(const QString& name) const;
    const std::vector<Field>& fields() const { return fields_; }
    bool isEmpty() const { return fields_.empty(); }
    // "Name: value\r\n" for every field, in order.
    QByteArray serialize() const;

private:
    std::vector<Field> fields_;
};
