/*
 * Converts between special characters and HTML character references, changing the given string in
 * place. Escaping replaces each match of a small character class by a decimal reference.
 * Unescaping cuts candidates out of an unchanged copy, from the last ampersand to the first, and
 * passes each to a decoder that chooses between numeric parsing and a table of names. The decoder
 * answers with a null string for anything it does not recognise, and the text then stays as it
 * was.
 */
#include "foundation/html_character_references.h"

#include "foundation/string_regex.h"

#include <QHash>
#include <iterator>

namespace qv {

namespace {

// The text includes the ampersand and the semicolon because whole candidates are looked up. One
// 16-bit unit is enough for the code, as the largest in the table is 9830.
struct NamedReference {
    const char* text;
    char16_t code;
};

// The named references of HTML 4.01 and "&apos;", in code-point order.
constexpr NamedReference namedReferences[] = {
    { "&quot;", 34 },
    { "&amp;", 38 },
    { "&apos;", 39 },
    { "&lt;", 60 },
    { "&gt;", 62 },
    { "&nbsp;", 160 },
    { "&iexcl;", 161 },
    { "&cent;", 162 },
    { "&pound;", 163 },
    { "&curren;", 164 },
    { "&yen;", 165 },
    { "&brvbar;", 166 },
    { "&sect;", 167 },
    { "&uml;", 168 },
    { "&copy;", 169 },
    { "&ordf;", 170 },
    { "&laquo;", 171 },
    { "&not;", 172 },
    { "&shy;", 173 },
    { "&reg;", 174 },
    { "&macr;", 175 },
    { "&deg;", 176 },
    { "&plusmn;", 177 },
    { "&sup2;", 178 },
    { "&sup3;", 179 },
    { "&acute;", 180 },
    { "&micro;", 181 },
    { "&para;", 182 },
    { "&middot;", 183 },
    { "&cedil;", 184 },
    { "&sup1;", 185 },
    { "&ordm;", 186 },
    { "&raquo;", 187 },
    { "&frac14;", 188 },
    { "&frac12;", 189 },
    { "&frac34;", 190 },
    { "&iquest;", 191 },
    { "&Agrave;", 192 },
    { "&Aacute;", 193 },
    { "&Acirc;", 194 },
    { "&Atilde;", 195 },
    { "&Auml;", 196 },
    { "&Aring;", 197 },
    { "&AElig;", 198 },
    { "&Ccedil;", 199 },
    { "&Egrave;", 200 },
    { "&Eacute;", 201 },
    { "&Ecirc;", 202 },
    { "&Euml;", 203 },
    { "&Igrave;", 204 },
    { "&Iacute;", 205 },
    { "&Icirc;", 206 },
    { "&Iuml;", 207 },
    { "&ETH;", 208 },
    { "&Ntilde;", 209 },
    { "&Ograve;", 210 },
    { "&Oacute;", 211 },
    { "&Ocirc;", 212 },
    { "&Otilde;", 213 },
    { "&Ouml;", 214 },
    { "&times;", 215 },
    { "&Oslash;", 216 },
    { "&Ugrave;", 217 },
    { "&Uacute;", 218 },
    { "&Ucirc;", 219 },
    { "&Uuml;", 220 },
    { "&Yacute;", 221 },
    { "&THORN;", 222 },
    { "&szlig;", 223 },
    { "&agrave;", 224 },
    { "&aacute;", 225 },
    { "&acirc;", 226 },
    { "&atilde;", 227 },
    { "&auml;", 228 },
    { "&aring;", 229 },
    { "&aelig;", 230 },
    { "&ccedil;", 231 },
    { "&egrave;", 232 },
    { "&eacute;", 233 },
    { "&ecirc;", 234 },
    { "&euml;", 235 },
    { "&igrave;", 236 },
    { "&iacute;", 237 },
    { "&icirc;", 238 },
    { "&iuml;", 239 },
    { "&eth;", 240 },
    { "&ntilde;", 241 },
    { "&ograve;", 242 },
    { "&oacute;", 243 },
    { "&ocirc;", 244 },
    { "&otilde;", 245 },
    { "&ouml;", 246 },
    { "&divide;", 247 },
    { "&oslash;", 248 },
    { "&ugrave;", 249 },
    { "&uacute;", 250 },
    { "&ucirc;", 251 },
    { "&uuml;", 252 },
    { "&yacute;", 253 },
    { "&thorn;", 254 },
    { "&yuml;", 255 },
    { "&OElig;", 338 },
    { "&oelig;", 339 },
    { "&Scaron;", 352 },
    { "&scaron;", 353 },
    { "&Yuml;", 376 },
    { "&fnof;", 402 },
    { "&circ;", 710 },
    { "&tilde;", 732 },
    { "&Alpha;", 913 },
    { "&Beta;", 914 },
    { "&Gamma;", 915 },
    { "&Delta;", 916 },
    { "&Epsilon;", 917 },
    { "&Zeta;", 918 },
    { "&Eta;", 919 },
    { "&Theta;", 920 },
    { "&Iota;", 921 },
    { "&Kappa;", 922 },
    { "&Lambda;", 923 },
    { "&Mu;", 924 },
    { "&Nu;", 925 },
    { "&Xi;", 926 },
    { "&Omicron;", 927 },
    { "&Pi;", 928 },
    { "&Rho;", 929 },
    { "&Sigma;", 931 },
    { "&Tau;", 932 },
    { "&Upsilon;", 933 },
    { "&Phi;", 934 },
    { "&Chi;", 935 },
    { "&Psi;", 936 },
    { "&Omega;", 937 },
    { "&alpha;", 945 },
    { "&beta;", 946 },
    { "&gamma;", 947 },
    { "&delta;", 948 },
    { "&epsilon;", 949 },
    { "&zeta;", 950 },
    { "&eta;", 951 },
    { "&theta;", 952 },
    { "&iota;", 953 },
    { "&kappa;", 954 },
    { "&lambda;", 955 },
    { "&mu;", 956 },
    { "&nu;", 957 },
    { "&xi;", 958 },
    { "&omicron;", 959 },
    { "&pi;", 960 },
    { "&rho;", 961 },
    { "&sigmaf;", 962 },
    { "&sigma;", 963 },
    { "&tau;", 964 },
    { "&upsilon;", 965 },
    { "&phi;", 966 },
    { "&chi;", 967 },
    { "&psi;", 968 },
    { "&omega;", 969 },
    { "&thetasym;", 977 },
    { "&upsih;", 978 },
    { "&piv;", 982 },
    { "&ensp;", 8194 },
    { "&emsp;", 8195 },
    { "&thinsp;", 8201 },
    { "&zwnj;", 8204 },
    { "&zwj;", 8205 },
    { "&lrm;", 8206 },
    { "&rlm;", 8207 },
    { "&ndash;", 8211 },
    { "&mdash;", 8212 },
    { "&lsquo;", 8216 },
    { "&rsquo;", 8217 },
    { "&sbquo;", 8218 },
    { "&ldquo;", 8220 },
    { "&rdquo;", 8221 },
    { "&bdquo;", 8222 },
    { "&dagger;", 8224 },
    { "&Dagger;", 8225 },
    { "&bull;", 8226 },
    { "&hellip;", 8230 },
    { "&permil;", 8240 },
    { "&prime;", 8242 },
    { "&Prime;", 8243 },
    { "&lsaquo;", 8249 },
    { "&rsaquo;", 8250 },
    { "&oline;", 8254 },
    { "&frasl;", 8260 },
    { "&euro;", 8364 },
    { "&image;", 8465 },
    { "&weierp;", 8472 },
    { "&real;", 8476 },
    { "&trade;", 8482 },
    { "&alefsym;", 8501 },
    { "&larr;", 8592 },
    { "&uarr;", 8593 },
    { "&rarr;", 8594 },
    { "&darr;", 8595 },
    { "&harr;", 8596 },
    { "&crarr;", 8629 },
    { "&lArr;", 8656 },
    { "&uArr;", 8657 },
    { "&rArr;", 8658 },
    { "&dArr;", 8659 },
    { "&hArr;", 8660 },
    { "&forall;", 8704 },
    { "&part;", 8706 },
    { "&exist;", 8707 },
    { "&empty;", 8709 },
    { "&nabla;", 8711 },
    { "&isin;", 8712 },
    { "&notin;", 8713 },
    { "&ni;", 8715 },
    { "&prod;", 8719 },
    { "&sum;", 8721 },
    { "&minus;", 8722 },
    { "&lowast;", 8727 },
    { "&radic;", 8730 },
    { "&prop;", 8733 },
    { "&infin;", 8734 },
    { "&ang;", 8736 },
    { "&and;", 8743 },
    { "&or;", 8744 },
    { "&cap;", 8745 },
    { "&cup;", 8746 },
    { "&int;", 8747 },
    { "&there4;", 8756 },
    { "&sim;", 8764 },
    { "&cong;", 8773 },
    { "&asymp;", 8776 },
    { "&ne;", 8800 },
    { "&equiv;", 8801 },
    { "&le;", 8804 },
    { "&ge;", 8805 },
    { "&sub;", 8834 },
    { "&sup;", 8835 },
    { "&nsub;", 8836 },
    { "&sube;", 8838 },
    { "&supe;", 8839 },
    { "&oplus;", 8853 },
    { "&otimes;", 8855 },
    { "&perp;", 8869 },
    { "&sdot;", 8901 },
    { "&lceil;", 8968 },
    { "&rceil;", 8969 },
    { "&lfloor;", 8970 },
    { "&rfloor;", 8971 },
    { "&lang;", 9001 },
    { "&rang;", 9002 },
    { "&loz;", 9674 },
    { "&spades;", 9824 },
    { "&clubs;", 9827 },
    { "&hearts;", 9829 },
    { "&diams;", 9830 },
};

// Guards against a row lost or added by accident; a deliberate change of the table must change
// this count as well. A new name must also fit the length limit in decode(), or it will not be
// looked up.
static_assert(std::size(namedReferences) == 253);

// The hash is built on the first call and shared by later ones; initialization of a local static
// is thread-safe. Lookup is case-sensitive, which keeps "&Agrave;" (192) apart from "&agrave;"
// (224). The result 0 can mean "unknown" because no row has that code.
char16_t namedReference(QStringView candidate)
{
    static const QHash<QString, char16_t> table = [] {
        QHash<QString, char16_t> map;
        for (const NamedReference& reference : namedReferences)
            map.insert(QString::fromLatin1(reference.text), reference.code);
        return map;
    }();
    return table.value(candidate.toString(), 0);
}

// All of `digits` read as a number of `base`; 0 when they are not all digits or the value is out of
// reach (the caller's length limit keeps real references far below it).
char32_t numberValue(QStringView digits, int base)
{
    // Reached for "&#x;", which is long enough to be a candidate but has no digits.
    if (digits.isEmpty())
        return 0;
    char32_t value = 0;
    // One foreign character rejects the whole number instead of ending it, so "12a" in base 10
    // gives 0, not 12. Signs and spaces are rejected in the same way.
    for (const QChar ch : digits) {
        const char16_t c = ch.unicode();
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return 0;
        // In base 16, "41" gives 4 and then 4 * 16 + 1 = 65. Candidates have at most 10
        // characters, which leaves 7 decimal or 6 hexadecimal digits, so the largest values are
        // 9999999 and 0xFFFFFF and 32 bits cannot overflow.
        value = value * base + digit;
    }
    return value;
}

QString characterFor(char32_t value)
{
    // Surrogate values are not characters by themselves, and nothing exists above 0x10FFFF, so
    // both are replaced before the conversion. A value such as 0x1F600 passes and becomes two
    // UTF-16 units.
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return QString(QChar::ReplacementCharacter);
    return QString::fromUcs4(&value, 1);
}

// The text a reference at `candidate` ("&...;") stands for, or a null string.
QString decode(QStringView candidate)
{
    const qsizetype length = candidate.size();
    // The bounds fit the table: "&lt;" has 4 characters and "&thetasym;" has 10. The lower bound
    // also makes the accesses to candidate[1] and candidate[2] valid and keeps the slice lengths
    // below from going negative.
    if (length < 4 || length > 10)
        return {};
    if (candidate[1] == u'#') {
        const bool hex = candidate[2] == u'x' || candidate[2] == u'X';
        // The slices drop the prefix and the semicolon: "&#x41;" has length 6, so 2 characters
        // from index 3 give "41"; "&#65;" has length 5, so 2 characters from index 2 give "65".
        const char32_t value
            = hex ? numberValue(candidate.sliced(3, length - 4), 16) : numberValue(candidate.sliced(2, length - 3), 10);
        // Zero stands for both an unreadable number and a literal 0, so "&#0;" stays in the text
        // as well.
        return value == 0 ? QString() : characterFor(value);
    }
    const char16_t code = namedReference(candidate);
    return code ? QString(QChar(code)) : QString();
}

} // namespace

void escapeHTML(QString& text)
{
    enumerateMatchesOfRegex(text, "[&<>\"']", Range(0, text.size()), [&](const OnigResult& match, bool&) {
        const Range range = match.bodyRange();
        // The matched character is read while the arguments are evaluated, before replace()
        // changes the text. For '<' its code is 60, which gives "&#60;".
        text.replace(range.location, range.length, QStringLiteral("&#%1;").arg(int(text.at(range.location).unicode())));
    });
}

void unescapeFromHTML(QString& text)
{
    // A text without an ampersand returns here, before any copy is needed.
    qsizetype ampersand = text.lastIndexOf(u'&');
    if (ampersand < 0)
        return;
    // Ampersands are visited last to first and read from the copy, so every replacement lies behind the
    // positions still to visit.
    const QString copy = text;
    // `limit` is the position of the ampersand visited before, or the end of the text at first. A
    // semicolon at or beyond it belongs to a later reference: in "&&lt;" the second ampersand is
    // decoded, the first finds no semicolon of its own, and the result is "&<".
    qsizetype limit = copy.size();
    for (;;) {
        const qsizetype semicolon = copy.indexOf(u';', ampersand + 1);
        if (semicolon >= 0 && semicolon < limit) {
            const qsizetype length = semicolon - ampersand + 1;
            // Reading from the copy means that decoded output is not decoded again: "&amp;lt;"
            // becomes "&lt;" and not "<".
            const QString replacement = decode(QStringView(copy).sliced(ampersand, length));
            if (!replacement.isNull())
                text.replace(ampersand, length, replacement);
        }
        // Must come before the next search: it would start from -1, which lastIndexOf() takes as
        // the last character, and the loop would begin again at the end.
        if (ampersand == 0)
            return;
        limit = ampersand;
        ampersand = copy.lastIndexOf(u'&', ampersand - 1);
        if (ampersand < 0)
            return;
    }
}

} // namespace qv
