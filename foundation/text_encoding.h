#pragma once

#include <QByteArray>
#include <QString>
#include <QStringConverter>
#include <QStringView>

#include <optional>

namespace qv {

// A file's encoding: one Qt converts itself (UTF-8, UTF-16, UTF-32, Latin-1) or any other that ICU
// knows by name (Windows-1252, Shift_JIS, GB18030, macintosh ...).
//
// Settings and language definitions store encodings as string-encoding numbers (4 UTF-8, 5 Latin-1,
// 30 Mac Roman ...); numberedEncoding() and stringEncodingNumber() translate between the two forms.
class TextEncoding {
public:
    TextEncoding(QStringConverter::Encoding encoding)
        : m_encoding(encoding)
    {
    }
    // The encoding of this name (any of ICU's aliases, any letter case), or nullopt when none has it.
    static std::optional<TextEncoding> named(const QString& name);
    static TextEncoding utf8() { return TextEncoding(QStringConverter::Utf8); }
    // Mac Roman, which maps every byte to a character and so decodes anything.
    static TextEncoding macRoman();

    // The encoding a stored string-encoding number stands for; nullopt for 0 and unknown numbers.
    static std::optional<TextEncoding> numberedEncoding(quint64 number);
    // The stored number of this encoding; 0 when it has none.
    quint64 stringEncodingNumber() const;

    // Qt's encoding, or nullopt for one that goes through ICU.
    std::optional<QStringConverter::Encoding> builtIn() const { return m_encoding; }
    // ICU's canonical name of an encoding that goes through ICU; empty otherwise.
    const QByteArray& icuName() const { return m_icuName; }
    // The IANA (or, lacking one, MIME or ICU) name, as written to a file's "charset" attribute.
    QString name() const;

    // The text of the bytes, or nullopt when they are not valid in this encoding. A byte-order mark at the
    // start of Unicode bytes is dropped.
    std::optional<QString> decode(const QByteArray& bytes) const;
    // The bytes of the text, or nullopt when a character has no form in this encoding.
    std::optional<QByteArray> encode(QStringView text) const;
    // The byte-order mark of a Unicode encoding of fixed byte order (UTF-8, UTF-16LE/BE, UTF-32LE/BE):
    // encode() never writes it, decode() drops it. Empty for the others; UTF-16 and UTF-32 without an
    // order write and read their own.
    QByteArray byteOrderMark() const;
    // The bytes with every character that has no form in this encoding replaced by the encoding's
    // substitute (mostly "?").
    QByteArray encodeLossy(QStringView text) const;
    bool canEncode(QStringView text) const { return encode(text).has_value(); }

    friend bool operator==(const TextEncoding&, const TextEncoding&) = default;

private:
    TextEncoding() = default;
    std::optional<QStringConverter::Encoding> m_encoding;
    QByteArray m_icuName;
};

} // namespace qv
