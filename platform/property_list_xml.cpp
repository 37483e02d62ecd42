// The XML form of property lists: reader and writer.

#include "platform/detail/property_list_p.h"
#include "platform/property_list.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cmath>
#include <limits>

namespace qv::PropertyList {

namespace {

// Converts between XML property lists and QVariant trees. XmlReader pulls tokens from a
// QXmlStreamReader and recurses through readValue for dictionaries and arrays, while XmlWriter
// walks a QVariant in the same way and streams elements into a byte array. Both count depth from 0
// at the root and refuse to go past MaxDepth, so a tree that the writer accepts is not too deep
// for the reader. When readValue or writeValue returns false, m_error has been set, and the public
// read() or write() returns it.
class XmlReader {
public:
    XmlReader(const QByteArray& data, const QString& sourceName)
        : m_xml(data)
        , m_source(sourceName)
    {
    }

    // Accepts the value either inside <plist> or as the root element itself.
    Result<QVariant> read()
    {
        if (!m_xml.readNextStartElement())
            return fail(QStringLiteral("no property list element"));
        QVariant root;
        if (m_xml.name() == u"plist") {
            // False can mean an end tag or a syntax error. fail() sorts that out by preferring the
            // parser's own message, so the text given here covers just the first case.
            if (!m_xml.readNextStartElement())
                return fail(QStringLiteral("empty <plist> element"));
            if (!readValue(root, 0))
                return *m_error;
            // readValue has stopped on the value's end tag, so a further start tag here is a
            // sibling. Otherwise this call moves on to </plist>.
            if (m_xml.readNextStartElement())
                return fail(QStringLiteral("more than one value in <plist>"));
        } else if (!readValue(root, 0)) {
            return *m_error;
        }
        // Whatever follows the root must be well-formed too, or the file is damaged.
        while (!m_xml.atEnd() && !m_xml.hasError()) {
            m_xml.readNext();
            if (m_xml.isStartElement())
                return fail(QStringLiteral("content after the root element"));
        }
        // An early end of the document is let through: the value has been read in full by now.
        // Other syntax errors still reject the file.
        if (m_xml.hasError() && m_xml.error() != QXmlStreamReader::PrematureEndOfDocumentError)
            return fail(m_xml.errorString());
        return root;
    }

private:
    // Takes line and column from the stream reader's current position, so it must be called before
    // reading on.
    Error fail(const QString& message)
    {
        // An XML syntax error is the more precise report when there is one.
        const QString text = m_xml.hasError() ? m_xml.errorString() : message;
        m_error = detail::malformedAt(m_source, m_xml.lineNumber(), m_xml.columnNumber(), text);
        return *m_error;
    }

    bool failed(const QString& message)
    {
        fail(message);
        return false;
    }

    // Reads the text of a leaf element; the reader ends on its end tag.
    bool readText(QString& text)
    {
        // A child element inside a leaf makes the stream reader raise an error, so the check below
        // catches both bad syntax and nested markup.
        text = m_xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        return !m_xml.hasError() || failed(m_xml.errorString());
    }

    // The reader stands on the start tag of a value; on success it ends on that value's end tag.
    bool readValue(QVariant& out, int depth)
    {
        // Tested before descending, which bounds the recursion for deeply nested input.
        if (depth > MaxDepth)
            return failed(QStringLiteral("nesting deeper than %1 levels").arg(MaxDepth));
        const QStringView name = m_xml.name();
        if (name == u"dict")
            return readDict(out, depth);
        if (name == u"array")
            return readArray(out, depth);
        if (name == u"true" || name == u"false") {
            // name is a view into the stream reader's current token. Take the answer before
            // readText moves the reader on and the view goes stale.
            const bool value = name == u"true";
            QString text;
            if (!readText(text))
                return false;
            // White space is tolerated, so <true> </true> reads like <true/>.
            if (!text.trimmed().isEmpty())
                return failed(QStringLiteral("text inside <%1/>").arg(value ? u"true" : u"false"));
            out = value;
            return true;
        }
        // A copy for the same reason: the comparisons and the message below must not depend on a
        // token that has been left behind.
        const QString tag = name.toString();
        QString text;
        if (tag == u"string") {
            if (!readText(text))
                return false;
            // An empty element is an empty string, not a missing one.
            out = text.isNull() ? QStringLiteral("") : text;
            return true;
        }
        if (tag == u"integer") {
            if (!readText(text))
                return false;
            // The parse helpers do not record errors themselves; failed() supplies one when they
            // return false. The message quotes the text untrimmed.
            return parseInteger(text.trimmed(), out) || failed(QStringLiteral("bad integer \"%1\"").arg(text));
        }
        if (tag == u"real") {
            if (!readText(text))
                return false;
            return parseReal(text.trimmed(), out) || failed(QStringLiteral("bad real \"%1\"").arg(text));
        }
        if (tag == u"date") {
            if (!readText(text))
                return false;
            // The writer passes its dates through storableDate as well, so both directions apply
            // the same limits.
            const std::optional<QDateTime> date
                = detail::storableDate(QDateTime::fromString(text.trimmed(), Qt::ISODate));
            if (!date)
                return failed(QStringLiteral("bad date \"%1\"").arg(text));
            out = *date;
            return true;
        }
        if (tag == u"data") {
            if (!readText(text))
                return false;
            QByteArray base64 = text.toLatin1();
            // Base64 in property lists is usually wrapped and indented. The strict decoding below
            // would abort on that white space, so it is removed first.
            base64.removeIf([](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
            auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded)
                return failed(QStringLiteral("bad base64 in <data>"));
            out = *decoded;
            return true;
        }
        return failed(QStringLiteral("unknown element <%1>").arg(tag));
    }

    // Reads strict pairs of <key> and value until </dict>. Each step leaves the reader on the end
    // tag of what it read, which is what lets readNextStartElement find the next sibling. Text
    // between the elements is skipped without an error.
    bool readDict(QVariant& out, int depth)
    {
        QVariantMap map;
        while (m_xml.readNextStartElement()) {
            if (m_xml.name() != u"key")
                return failed(QStringLiteral("expected <key> in <dict>, found <%1>").arg(m_xml.name()));
            QString key;
            if (!readText(key))
                return false;
            // Reaching </dict> here means that the last key has no value.
            if (!m_xml.readNextStartElement())
                return failed(
                    m_xml.hasError() ? m_xml.errorString() : QStringLiteral("<key>%1</key> without a value").arg(key));
            QVariant value;
            if (!readValue(value, depth + 1))
                return false;
            // When a key occurs twice, the later value wins.
            map.insert(key, value);
        }
        // The loop also ends when the reader fails, so without this check a truncated dictionary
        // would be returned as complete.
        if (m_xml.hasError())
            return failed(m_xml.errorString());
        out = map;
        return true;
    }

    bool readArray(QVariant& out, int depth)
    {
        QVariantList list;
        while (m_xml.readNextStartElement()) {
            QVariant value;
            if (!readValue(value, depth + 1))
                return false;
            list.append(value);
        }
        // As in readDict, false from the loop condition may mean an error instead of </array>.
        if (m_xml.hasError())
            return failed(m_xml.errorString());
        out = list;
        return true;
    }

    // Tries signed 64 bits first and falls back to unsigned, so the stored type depends on the
    // size: 5 becomes a qint64, while 18446744073709551615 overflows that and becomes a quint64.
    // The 0x prefix is cut off by hand and the rest read in base 16. Leaves out unset on failure.
    static bool parseInteger(const QString& text, QVariant& out)
    {
        bool ok = false;
        const bool hex = text.startsWith(u"0x") || text.startsWith(u"0X");
        const QString digits = hex ? text.mid(2) : text;
        const qint64 value = digits.toLongLong(&ok, hex ? 16 : 10);
        if (ok) {
            out = value;
            return true;
        }
        const quint64 big = digits.toULongLong(&ok, hex ? 16 : 10);
        if (ok)
            out = big;
        return ok;
    }

    static bool parseReal(const QString& text, QVariant& out)
    {
        const QString lower = text.toLower();
        constexpr double inf = std::numeric_limits<double>::infinity();
        if (lower == u"nan") {
            out = std::numeric_limits<double>::quiet_NaN();
            return true;
        }
        if (lower == u"inf" || lower == u"+inf" || lower == u"infinity" || lower == u"+infinity") {
            out = inf;
            return true;
        }
        if (lower == u"-inf" || lower == u"-infinity") {
            out = -inf;
            return true;
        }
        bool ok = false;
        const double value = text.toDouble(&ok);
        if (ok)
            out = value;
        return ok;
    }

    QXmlStreamReader m_xml;
    QString m_source;
    std::optional<Error> m_error;
};

// XML 1.0 cannot carry most control characters nor unpaired surrogates, even escaped.
bool isXmlText(const QString& s)
{
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s.at(i).unicode();
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            return false;
        if (c == 0xFFFE || c == 0xFFFF)
            return false;
        // A high surrogate must be followed by a low one, and the pair is then stepped over as a
        // whole: D83D DE00 passes. A low surrogate met on its own is therefore unpaired.
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 >= s.size() || !QChar::isLowSurrogate(s.at(i + 1).unicode()))
                return false;
            ++i;
        } else if (QChar::isLowSurrogate(c)) {
            return false;
        }
    }
    return true;
}

// Uses the spellings that parseReal reads back. Finite values get the fewest digits that still
// restore the same double, so 0.1 is written as 0.1.
QString formatReal(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("+infinity") : QStringLiteral("-infinity");
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// Streams into the caller's byte array, which must outlive the writer.
class XmlWriter {
public:
    explicit XmlWriter(QByteArray* out)
        : m_xml(out)
    {
        m_xml.setAutoFormatting(true);
        // A negative indent means tabs, here one for each level.
        m_xml.setAutoFormattingIndent(-1);
    }

    // Output is produced as the tree is walked, so after an error the byte array holds an
    // incomplete document that the caller must discard.
    Result<void> write(const QVariant& root)
    {
        m_xml.writeStartDocument();
        m_xml.writeDTD(QStringLiteral("<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">"));
        m_xml.writeStartElement(QStringLiteral("plist"));
        m_xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
        if (!writeValue(root, QStringLiteral("root"), 0))
            return *m_error;
        m_xml.writeEndElement();
        m_xml.writeEndDocument();
        return {};
    }

private:
    // The path names the offending value inside the tree, for example root.items[2].name, since
    // there is no source line to point to. Returns false so that callers can return it directly.
    bool unsupported(const QString& path, const QString& why)
    {
        m_error = Error { ErrorDomain, Unsupported, QStringLiteral("%1: %2").arg(path, why) };
        return false;
    }

    bool writeString(const QString& tag, const QString& text, const QString& path)
    {
        // Checked before anything is written, because the stream writer would not give an error
        // that names the value.
        if (!isXmlText(text))
            return unsupported(path, QStringLiteral("text holds characters that XML cannot carry"));
        if (!text.contains(QLatin1Char('\r'))) {
            m_xml.writeTextElement(tag, text);
            return true;
        }
        // A reader turns a raw carriage return into a line feed; only a character reference keeps it.
        m_xml.writeStartElement(tag);
        // "a\rb" splits into "a" and "b" and is written as a&#13;b. A lone "\r" gives two empty
        // parts, hence just the reference.
        const QStringList parts = text.split(QLatin1Char('\r'));
        for (qsizetype i = 0; i < parts.size(); ++i) {
            if (i > 0)
                m_xml.writeEntityReference(QStringLiteral("#13"));
            if (!parts[i].isEmpty())
                m_xml.writeCharacters(parts[i]);
        }
        m_xml.writeEndElement();
        return true;
    }

    // Chooses the element from the variant's exact type; nothing is converted to a string as a
    // fallback. The path serves error messages only.
    bool writeValue(const QVariant& value, const QString& path, int depth)
    {
        if (depth > MaxDepth)
            return unsupported(path, QStringLiteral("nesting deeper than %1 levels").arg(MaxDepth));
        switch (value.typeId()) {
        case QMetaType::QVariantMap:
            return writeDict(value.toMap(), path, depth);
        case QMetaType::QVariantHash:
            // Hashes become a map first, so that both kinds share writeDict.
            return writeDict(detail::dictionaryOf(value.toHash()), path, depth);
        case QMetaType::QVariantList:
        case QMetaType::QStringList: {
            const QVariantList list = value.toList();
            if (list.isEmpty()) {
                m_xml.writeEmptyElement(QStringLiteral("array"));
                return true;
            }
            m_xml.writeStartElement(QStringLiteral("array"));
            for (qsizetype i = 0; i < list.size(); ++i) {
                if (!writeValue(list.at(i), path + QLatin1Char('[') + QString::number(i) + QLatin1Char(']'), depth + 1))
                    return false;
            }
            m_xml.writeEndElement();
            return true;
        }
        case QMetaType::QString:
            return writeString(QStringLiteral("string"), value.toString(), path);
        case QMetaType::Bool:
            m_xml.writeEmptyElement(value.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
            return true;
        case QMetaType::Int:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
            m_xml.writeTextElement(QStringLiteral("integer"), QString::number(value.toLongLong()));
            return true;
        // Kept apart from the signed types: read as signed, 18446744073709551615 would be written
        // as -1.
        case QMetaType::UInt:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
        case QMetaType::UShort:
            m_xml.writeTextElement(QStringLiteral("integer"), QString::number(value.toULongLong()));
            return true;
        case QMetaType::Double:
        // A float is widened to double first, so 0.1f is written with the digits of that double,
        // 0.10000000149011612.
        case QMetaType::Float:
            m_xml.writeTextElement(QStringLiteral("real"), formatReal(value.toDouble()));
            return true;
        case QMetaType::QDateTime: {
            const QDateTime date = value.toDateTime();
            if (!date.isValid())
                return unsupported(path, QStringLiteral("invalid date"));
            const std::optional<QDateTime> storable = detail::storableDate(date);
            if (!storable)
                return unsupported(path, QStringLiteral("date outside the years 1 to 9999"));
            // This format has whole seconds; fractions of a second are not written.
            m_xml.writeTextElement(QStringLiteral("date"), storable->toString(Qt::ISODate));
            return true;
        }
        case QMetaType::QByteArray:
            m_xml.writeTextElement(QStringLiteral("data"), QString::fromLatin1(value.toByteArray().toBase64()));
            return true;
        // An invalid QVariant also ends up here and gets its own message, because it has no type
        // name worth showing.
        default:
            return unsupported(path,
                value.isValid() ? QStringLiteral("values of type %1 have no property-list form")
                                      .arg(QLatin1String(value.typeName()))
                                : QStringLiteral("empty value"));
        }
    }

    // QVariantMap iterates in key order, so equal dictionaries give the same output whatever order
    // they were filled in.
    bool writeDict(const QVariantMap& map, const QString& path, int depth)
    {
        if (map.isEmpty()) {
            m_xml.writeEmptyElement(QStringLiteral("dict"));
            return true;
        }
        m_xml.writeStartElement(QStringLiteral("dict"));
        for (auto it = map.begin(); it != map.end(); ++it) {
            const QString childPath = path + QLatin1Char('.') + it.key();
            // Keys go through writeString too, so one with characters that XML cannot carry is
            // refused, and a carriage return in a key survives.
            if (!writeString(QStringLiteral("key"), it.key(), childPath) || !writeValue(*it, childPath, depth + 1))
                return false;
        }
        m_xml.writeEndElement();
        return true;
    }

    QXmlStreamWriter m_xml;
    std::optional<Error> m_error;
};

} // namespace

Result<QVariant> parseXml(const QByteArray& data, const QString& sourceName)
{
    return XmlReader(data, sourceName).read();
}

// The root may be a single value as well as a dictionary or array. On failure the partly written
// bytes are dropped and just the error is returned.
Result<QByteArray> toXml(const QVariant& value)
{
    QByteArray out;
    XmlWriter writer(&out);
    if (auto written = writer.write(value); !written)
        return written.error();
    return out;
}

} // namespace qv::PropertyList
