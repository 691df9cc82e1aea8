// Readable gtest output for Qt values in the tests of subsystem 1.
#pragma once
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <ostream>

[[maybe_unused]] static void PrintTo(const QString& value, std::ostream* os)
{
    *os << '"' << value.toStdString() << '"';
}
[[maybe_unused]] static void PrintTo(const QByteArray& value, std::ostream* os)
{
    *os << '"' << value.toStdString() << '"';
}
[[maybe_unused]] static void PrintTo(const QUrl& value, std::ostream* os)
{
    *os << value.toString().toStdString();
}
