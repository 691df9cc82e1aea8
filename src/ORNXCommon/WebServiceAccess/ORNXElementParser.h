// A parser of one XML element, in a tree of element parsers that a response document walks
// through: each element start asks the current parser which parser takes the child (itself,
// another one, or none to stop), characters collect in the current parser, and an element end
// hands the finished child to its parent.
//
// Element names are local names (namespace prefixes removed). Documents with a DTD are refused,
// and a parse stops at an element nested deeper than 256 levels.
#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QVariant>
#include <memory>

class ORNXElementParser : public std::enable_shared_from_this<ORNXElementParser> {
public:
    using Attributes = QMap<QString, QString>;

    ORNXElementParser() = default;
    virtual ~ORNXElementParser() = default;
    // A new parser of the class.
    template <class Parser = ORNXElementParser>
    static std::shared_ptr<Parser> parser()
    {
        return std::make_shared<Parser>();
    }

    enum class ParseResult {
        Complete,   // the whole document was read
        Stopped,    // a parser refused an element (or nesting went too deep); the rest is unread
        Malformed,  // not XML, cut short, or carrying a DTD
    };
    // Parses `data` synchronously with this parser at the root.
    ParseResult parseXML(const QByteArray& data);

    // Hooks for subclasses.
    // The parser of a child element; nothing stops the parse (default: the generic parser).
    virtual std::shared_ptr<ORNXElementParser> parserForElementName(const QString& name,
                                                                    const Attributes& attributes);
    virtual void newElement() {}
    // The element's text (default: keeps the collected text as characters()).
    virtual QString didEndElement();
    virtual void didParseChildElement(ORNXElementParser& child) {}
    // The element's value (default: characters(); invalid when the element had no text).
    virtual QVariant parsedObject() const;

    const QString& elementName() const { return elementName_; }
    const Attributes& attributes() const { return attributes_; }
    ORNXElementParser* parent() const { return parent_; }
    // The element's text after its end; null when it had none.
    const QString& characters() const { return characters_; }

    static bool boolFromString(const QString& text) { return text == QLatin1String("true"); }
    // "yyyy-MM-dd'T'HH:mm:ss.SSS'Z'" in UTC; invalid when it does not match.
    static QDateTime dateFromString(const QString& text);
    // The short date form ("M/d/yy") in UTC.
    static QDateTime dateFromShortString(const QString& text);

private:
    friend class ORNXElementWalk;
    void beginElement(const QString& name, const Attributes& attributes, ORNXElementParser* parent);
    void appendCharacters(QStringView text) { collected_ += text; }

    QString elementName_;
    Attributes attributes_;
    ORNXElementParser* parent_ = nullptr;  // not owned: the parser of the enclosing element
    std::shared_ptr<ORNXElementParser> genericParser_;
    QString collected_;
    QString characters_;
};
