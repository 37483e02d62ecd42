/*
 * Turns the text of a compound command into a list or dictionary, and such values back into text.
 * Parsing goes on to the next form whenever the result is not a list or dictionary, so a bare
 * string or number is refused even where it parses. Nulls are replaced last, once a form has
 * succeeded.
 */
#include "keybindings/compound_command_code.h"

#include "platform/property_list.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>

namespace qv::CompoundCommandCode {

namespace {

// Rebuilds lists and dictionaries with their elements converted first, so [1, [null]] becomes [1,
// [false]].
QVariant withoutNulls(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::QVariantList: {
        QVariantList list = value.toList();
        for (QVariant& element : list)
            element = withoutNulls(element);
        return list;
    }
    case QMetaType::QVariantMap: {
        QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            it.value() = withoutNulls(it.value());
        return map;
    }
    case QMetaType::Nullptr:
        return false;
    default:
        return value.isNull() && !value.isValid() ? QVariant(false) : value;
    }
}

QVariant parseJson(const QString& code)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(code.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return {};
    return document.toVariant();
}

bool isCommandList(const QVariant& value)
{
    const int type = value.metaType().id();
    return type == QMetaType::QVariantList || type == QMetaType::QVariantMap;
}

} // namespace

QString defaultCode()
{
    return QStringLiteral("[\n\t\"insertText:\", \"Hello<##>\"\n]");
}

QString withoutComments(const QString& code)
{
    QString out;
    out.reserve(code.size());
    const qsizetype n = code.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = code[i];
        if (c == u'"') {
            // A string runs to the next unescaped quote (or the end of its line).
            out += c;
            for (++i; i < n; ++i) {
                out += code[i];
                // A backslash takes the next character along, so an escaped quote does not end the
                // string.
                if (code[i] == u'\\' && i + 1 < n) {
                    out += code[++i];
                } else if (code[i] == u'"' || code[i] == u'\n') {
                    break;
                }
            }
        } else if (c == u'/' && i + 1 < n && code[i + 1] == u'/') {
            while (i < n && code[i] != u'\n')
                ++i;
            // The line break is kept, so what follows stays on its own line.
            if (i < n)
                out += code[i];
        } else if (c == u'/' && i + 1 < n && code[i + 1] == u'*') {
            const qsizetype end = code.indexOf(QStringLiteral("*/"), i + 2);
            // The index lands on the closing slash and the loop steps past it; an unclosed comment
            // drops the rest of the text.
            i = end < 0 ? n : end + 1;
        } else {
            out += c;
        }
    }
    return out;
}

Parsed parse(const QString& code)
{
    QVariant result = parseJson(code);
    if (!isCommandList(result)) {
        const QString stripped = withoutComments(code);
        if (stripped != code)
            result = parseJson(stripped);
    }
    if (!isCommandList(result)) {
        // The property-list parser gets the code as written, comments included.
        Result<QVariant> plist = PropertyList::parse(code.toUtf8());
        result = plist ? *plist : QVariant();
    }
    if (!isCommandList(result))
        return {};
    return { withoutNulls(result), true };
}

QString jsonText(const QVariant& value)
{
    const QJsonDocument document = QJsonDocument::fromVariant(value);
    // A value such as a bare number gives a null document.
    if (document.isNull())
        return {};
    QString text = QString::fromUtf8(document.toJson(QJsonDocument::Indented));
    if (text.endsWith(u'\n'))
        text.chop(1);
    // Qt's writer indents by four blanks a level; the pane's code is tab-indented.
    static const QRegularExpression indent(QStringLiteral("^((?:    )+)"), QRegularExpression::MultilineOption);
    QString result;
    qsizetype last = 0;
    // A run of eight blanks becomes two tabs. Blanks inside strings are not touched, because JSON
    // writes a line break in a string as an escape, so each match sits at a real line start.
    for (auto it = indent.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        result += QStringView(text).mid(last, match.capturedStart() - last);
        result += QString(match.capturedLength() / 4, u'\t');
        last = match.capturedEnd();
    }
    result += QStringView(text).mid(last);
    return result;
}

} // namespace qv::CompoundCommandCode
