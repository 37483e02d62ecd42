#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace qv::test {

// The byte offsets of `text` (UTF-8) at which Oniguruma matches `pattern` (compiled as grammar rules
// are), each tried on its own; nullopt when the pattern does not compile. Kept apart from the tests
// because Oniguruma's header and the test framework's POSIX regex header clash.
std::optional<QList<qsizetype>> onigMatchPlaces(const QString& pattern, const QByteArray& text);

} // namespace qv::test
