#pragma once

#include <QString>
#include <QStringConverter>

#include <optional>

namespace qv {

// A file's encoding: one Qt converts itself (UTF-8, UTF-16, UTF-32, Latin-1) or any other that ICU
// knows by name (Windows-1252, Shift_JIS, GB18030 ...).
class TextEncoding {
public:
    TextEncoding(QStringConverter::Encoding encoding)
        : m_encoding(encoding)
    {
    }
    // The encoding of this name (any of ICU's aliases, any letter case), or nullopt when none has it.
    static std::optional<TextEncoding> named(const QString& name);

    // Qt's encoding, or nullopt for one that goes through ICU.
    std::optional<QStringConverter::Encoding> builtIn() const { return m_encoding; }
    // ICU's canonical name of an encoding that goes through ICU; empty otherwise.
    const QByteArray& icuName() const { return m_icuName; }

    friend bool operator==(const TextEncoding&, const TextEncoding&) = default;

private:
    TextEncoding() = default;
    std::optional<QStringConverter::Encoding> m_encoding;
    QByteArray m_icuName;
};

} // namespace qv
