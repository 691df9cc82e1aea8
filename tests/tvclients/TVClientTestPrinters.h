// Readable gtest output for the Qt values of the TV-client tests.
#pragma once
#include <QByteArray>
#include <QString>
#include <ostream>

[[maybe_unused]] static void PrintTo(const QString& value, std::ostream* os)
{
    *os << '"' << value.toStdString() << '"';
}
[[maybe_unused]] static void PrintTo(const QByteArray& value, std::ostream* os)
{
    *os << '"' << value.toStdString() << '"';
}
