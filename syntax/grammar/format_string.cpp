#include "syntax/grammar/format_string.h"

namespace qv {

QString resolveFormatString(const QString& format, const FormatStringVariables& variables)
{
    QString result;
    const qsizetype n = format.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = format[i];
        if (c == u'\\' && i + 1 < n) {
            const QChar next = format[++i];
            result += next == u'n' ? QChar(u'\n') : next == u't' ? QChar(u'\t') : next;
            continue;
        }
        if (c != u'$' || i + 1 >= n) {
            result += c;
            continue;
        }
        qsizetype j = i + 1;
        const bool brace = format[j] == u'{';
        if (brace)
            ++j;
        qsizetype end = j;
        while (end < n && (format[end].isLetterOrNumber() || format[end] == u'_'))
            ++end;
        if (end == j || (brace && (end >= n || format[end] != u'}'))) {
            result += c;
            continue;
        }
        result += variables(format.mid(j, end - j)).value_or(QString());
        i = brace ? end : end - 1;
    }
    return result;
}

} // namespace qv
