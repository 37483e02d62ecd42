#pragma once

#include <QString>
#include <QVariant>

namespace qv {

// The code of a compound command as the user writes it: JSON (comments allowed), or the older
// property-list text form. Only a list or a dictionary is a command list.
namespace CompoundCommandCode {

// The code a new compound command starts with; "<##>" is the editor's empty placeholder.
QString defaultCode();

struct Parsed {
    QVariant commands; // a QVariantList or a QVariantMap; invalid when the code did not parse
    bool ok = false;
};
// JSON first; then JSON without its comments; then a property list. Nulls become false, deeply.
Parsed parse(const QString& code);

// The code less its "//" and "/* */" comments (those outside strings); the text is otherwise unchanged.
QString withoutComments(const QString& code);

// The value as tab-indented JSON, as import shows it; empty when it has no JSON form.
QString jsonText(const QVariant& value);

} // namespace CompoundCommandCode
} // namespace qv
