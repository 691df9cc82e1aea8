// Two values returned together by the web service ("orvant.model.Pair"); also read as an
// id and a name.
#pragma once
#include <QMetaType>
#include <QString>
#include <QVariant>

class ORNXPair {
public:
    ORNXPair() = default;
    ORNXPair(QVariant one, QVariant two) : one_(std::move(one)), two_(std::move(two)) {}
    static ORNXPair pairWithOne(const QVariant& one, const QVariant& two) { return ORNXPair(one, two); }
    static ORNXPair initWithId(const QVariant& id, const QVariant& name) { return ORNXPair(id, name); }

    QVariant one() const { return one_; }
    QVariant two() const { return two_; }
    void setOne(const QVariant& one) { one_ = one; }
    void setTwo(const QVariant& two) { two_ = two; }
    QVariant ID() const { return one_; }
    QVariant name() const { return two_; }
    void setID(const QVariant& id) { one_ = id; }
    void setName(const QVariant& name) { two_ = name; }

    // "Pair (<one>, <two>)".
    QString description() const;
    bool operator==(const ORNXPair& other) const { return one_ == other.one_ && two_ == other.two_; }

private:
    QVariant one_;
    QVariant two_;
};

Q_DECLARE_METATYPE(ORNXPair)
