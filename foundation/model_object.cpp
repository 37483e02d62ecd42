/*
 * Implements dictionary conversion, description, equality, hashing and archiving for model objects
 * by walking the field descriptors that fields() returns. The detail functions translate raw field
 * memory to and from QVariant, turning all-zero values into invalid variants. The dictionary
 * methods pair each field with the key at the same position in dictionaryKeys(), and leave invalid
 * values out on export. An archive is such a dictionary behind a format tag, and reading it back
 * applies the dictionary only after tag and stream have been checked.
 */
#include "foundation/model_object.h"

#include "platform/log.h"

#include <QDataStream>
#include <QIODevice>
#include <QSet>

#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

namespace qv {

namespace detail {

namespace {

// The default covers the 8-byte integers and Double, but also the non-scalar kinds, for which the
// result means nothing.
int widthOf(FieldKind kind)
{
    switch (kind) {
    case FieldKind::Char:
    case FieldKind::Bool:
    case FieldKind::UChar: return 1;
    case FieldKind::Short:
    case FieldKind::UShort: return 2;
    case FieldKind::Int:
    case FieldKind::UInt:
    case FieldKind::Float: return 4;
    default: return 8;
    }
}

// Tests the bit pattern, not the numeric value: a floating-point -0.0 has its sign bit set and
// does not count as zero.
bool allZero(const void* p, int width)
{
    const auto* bytes = static_cast<const unsigned char*>(p);
    for (int i = 0; i < width; ++i)
        if (bytes[i])
            return false;
    return true;
}

// Writes exactly sizeof(T) bytes, so the type of the argument decides how much of the field is
// overwritten. Callers must cast to the field's width first.
template <typename T>
void store(void* out, T value)
{
    std::memcpy(out, &value, sizeof value);
}

} // namespace

// Works by exclusion: a new kind counts as scalar unless it is added here.
bool isScalarKind(FieldKind kind)
{
    return kind != FieldKind::Object && kind != FieldKind::Range && kind != FieldKind::Point
        && kind != FieldKind::Size && kind != FieldKind::Rect;
}

QVariant scalarToVariant(FieldKind kind, const void* in)
{
    // Zero, false and 0.0 all become an invalid variant, which the dictionary export then leaves
    // out.
    if (allZero(in, widthOf(kind)))
        return {};
    // The argument only supplies the type to read; its value is overwritten.
    auto load = [in](auto typed) {
        std::memcpy(&typed, in, sizeof typed);
        return typed;
    };
    switch (kind) {
    case FieldKind::Char: {
        const auto c = load(static_cast<signed char>(0));
        // A Char holding 1 is reported as true, while 2 stays the integer 2. Reading back accepts
        // both, since true converts to 1.
        return c == 1 ? QVariant(true) : QVariant(int(c));
    }
    case FieldKind::Bool: return QVariant(load(false));
    case FieldKind::UChar: return QVariant(uint(load(static_cast<unsigned char>(0))));
    case FieldKind::Short: return QVariant(int(load(short(0))));
    case FieldKind::UShort: return QVariant(uint(load(static_cast<unsigned short>(0))));
    case FieldKind::Int: return QVariant(load(0));
    case FieldKind::UInt: return QVariant(load(0u));
    case FieldKind::Long:
    case FieldKind::LongLong: return QVariant(qint64(load(qint64(0))));
    case FieldKind::ULong:
    case FieldKind::ULongLong: return QVariant(quint64(load(quint64(0))));
    case FieldKind::Float: return QVariant(load(0.0f));
    case FieldKind::Double: return QVariant(load(0.0));
    default: return {};
    }
}

// Accepts numeric variants and anything convertible to text, and writes the result at the field's
// width. Empty text counts as zero and succeeds. Text that cannot be parsed returns false, but out
// has been set to zero by then.
bool scalarFromVariant(FieldKind kind, const QVariant& value, void* out)
{
    const int type = value.metaType().id();
    const bool isNumber = type == QMetaType::Bool || type == QMetaType::Int || type == QMetaType::UInt
        || type == QMetaType::LongLong || type == QMetaType::ULongLong || type == QMetaType::Double
        || type == QMetaType::Float || type == QMetaType::Long || type == QMetaType::ULong
        || type == QMetaType::Short || type == QMetaType::UShort || type == QMetaType::Char
        || type == QMetaType::SChar || type == QMetaType::UChar;
    if (!isNumber && !value.canConvert<QString>())
        return false;
    const QString text = isNumber ? QString() : value.toString().trimmed();
    bool ok = true;
    // Floating-point fields leave before the integer path, which would drop their fraction.
    if (kind == FieldKind::Double) {
        store(out, isNumber ? value.toDouble() : text.toDouble(&ok));
        return ok || text.isEmpty();
    }
    if (kind == FieldKind::Float) {
        store(out, isNumber ? value.toFloat() : text.toFloat(&ok));
        return ok || text.isEmpty();
    }
    qint64 integer = 0;
    if (isNumber) {
        // The cast cuts the fraction towards zero: 2.7 gives 2 and -2.7 gives -2. An unsigned
        // 64-bit value keeps its bit pattern through the signed type, so storing it in an 8-byte
        // field restores it.
        integer = type == QMetaType::Double || type == QMetaType::Float ? qint64(value.toDouble())
            : type == QMetaType::ULongLong                           ? qint64(value.toULongLong())
                                                                     : value.toLongLong();
    } else {
        integer = text.toLongLong(&ok);
        // Text that is no plain integer gets a second try as a decimal number: "3.9" gives 3 and
        // "1e3" gives 1000.
        if (!ok)
            integer = qint64(text.toDouble(&ok));
    }
    // Truncation to the field's width, as a narrowing store would do.
    switch (widthOf(kind)) {
    // 300 in a one-byte field becomes 300 - 256 = 44.
    case 1: store(out, static_cast<std::uint8_t>(integer)); break;
    case 2: store(out, static_cast<std::uint16_t>(integer)); break;
    case 4: store(out, static_cast<std::uint32_t>(integer)); break;
    default: store(out, integer); break;
    }
    // Replaces the truncated byte written above: 256 has a low byte of 0 but must still read as
    // true.
    if (kind == FieldKind::Bool)
        store(out, integer != 0);
    return ok || text.isEmpty();
}

QVariant structureToVariant(FieldKind kind, const void* in)
{
    switch (kind) {
    case FieldKind::Range: {
        const auto r = *static_cast<const Range*>(in);
        return r == Range() ? QVariant() : QVariant::fromValue(r);
    }
    case FieldKind::Point: {
        const auto p = *static_cast<const QPointF*>(in);
        return allZero(&p, sizeof p) ? QVariant() : QVariant(p);
    }
    case FieldKind::Size: {
        const auto s = *static_cast<const QSizeF*>(in);
        return allZero(&s, sizeof s) ? QVariant() : QVariant(s);
    }
    case FieldKind::Rect: {
        const auto r = *static_cast<const QRectF*>(in);
        return allZero(&r, sizeof r) ? QVariant() : QVariant(r);
    }
    default: return {};
    }
}

// Returns false without touching out when the variant holds another type. The integer forms
// QPoint, QSize and QRect are accepted and widened to floating point.
bool structureFromVariant(FieldKind kind, const QVariant& value, void* out)
{
    switch (kind) {
    case FieldKind::Range:
        if (!value.canConvert<Range>())
            return false;
        *static_cast<Range*>(out) = value.value<Range>();
        return true;
    case FieldKind::Point:
        if (value.metaType().id() != QMetaType::QPointF && value.metaType().id() != QMetaType::QPoint)
            return false;
        *static_cast<QPointF*>(out) = value.toPointF();
        return true;
    case FieldKind::Size:
        if (value.metaType().id() != QMetaType::QSizeF && value.metaType().id() != QMetaType::QSize)
            return false;
        *static_cast<QSizeF*>(out) = value.toSizeF();
        return true;
    case FieldKind::Rect:
        if (value.metaType().id() != QMetaType::QRectF && value.metaType().id() != QMetaType::QRect)
            return false;
        *static_cast<QRectF*>(out) = value.toRectF();
        return true;
    default: return false;
    }
}

} // namespace detail

namespace {

// The demangler returns a malloc'ed buffer, or null on failure, so it is released with free()
// after its text has been copied. On failure the raw type name is used.
QString className(const ModelObject& o)
{
    int status = 0;
    char* readable = abi::__cxa_demangle(typeid(o).name(), nullptr, nullptr, &status);
    const QString name = QString::fromLatin1(status == 0 && readable ? readable : typeid(o).name());
    std::free(readable);
    return name;
}

} // namespace

// Returned by reference, so the empty list must outlive the call.
const FieldList& ModelObject::noFields()
{
    static const FieldList none;
    return none;
}

// Returns one key per field in field order, which callers rely on when they index both lists
// together. A leading underscore is dropped unless that would clash with another field: "_name"
// alone gives "name", but next to a field "name" it stays "_name".
QStringList ModelObject::dictionaryKeys() const
{
    const FieldList& list = fields();
    // All names are collected first because the clashing field may come later in the list.
    QSet<QString> names;
    for (const FieldDescriptor& f : list)
        names.insert(f.name);
    QStringList keys;
    for (const FieldDescriptor& f : list) {
        if (f.name.startsWith(QLatin1Char('_')) && !names.contains(f.name.mid(1)))
            keys << f.name.mid(1);
        else
            keys << f.name;
    }
    return keys;
}

QVariantMap ModelObject::ivarsDictionaryRepresentation() const
{
    const FieldList& list = fields();
    const QStringList keys = dictionaryKeys();
    QVariantMap dictionary;
    for (std::size_t i = 0; i < list.size(); ++i) {
        QVariant value = list[i].get(*this);
        if (value.isValid())
            dictionary.insert(keys[qsizetype(i)], std::move(value));
    }
    return dictionary;
}

void ModelObject::setIvarsDictionaryRepresentation(const QVariantMap& dictionary)
{
    const FieldList& list = fields();
    const QStringList keys = dictionaryKeys();
    for (std::size_t i = 0; i < list.size(); ++i) {
        // A missing key yields an invalid variant, which is still passed to the field's setter. A
        // rejected value is logged and the remaining fields are still processed.
        const QVariant value = dictionary.value(keys[qsizetype(i)]);
        if (!list[i].set(*this, value))
            qCWarning(QuorvelLog, "%s: dropped a value of type %s for field %s", qPrintable(className(*this)),
                      value.typeName(), qPrintable(list[i].name));
    }
}

QString ModelObject::descriptionByIvars() const
{
    // The map is sorted by key, so the description lists fields alphabetically and without those
    // that have no value.
    const QVariantMap d = ivarsDictionaryRepresentation();
    QStringList parts;
    for (auto it = d.cbegin(); it != d.cend(); ++it) {
        QString text = it.value().toString();
        if (text.isEmpty() && it.value().canConvert<Range>())
            text = it.value().value<Range>().toString();
        parts << it.key() + QStringLiteral(" = ") + text + QLatin1Char(';');
    }
    return QStringLiteral("<%1 %2> {%3}")
        .arg(className(*this), QStringLiteral("0x") + QString::number(quintptr(this), 16), parts.join(QLatin1Char(' ')));
}

bool ModelObject::isEqualByIvars(const ModelObject& other) const
{
    // The dynamic types must match exactly, because this object's descriptors are also used to
    // read the other one.
    if (typeid(*this) != typeid(other))
        return false;
    for (const FieldDescriptor& f : fields()) {
        if (f.kind == FieldKind::Object) {
            if (!f.equal(*this, other))
                return false;
        } else if (f.bytes(*this) != f.bytes(other)) {
            return false;
        }
    }
    return true;
}

// Multiplies one factor per object field or per byte into h, wrapping modulo 2^64. It uses the
// same bytes() that equality compares, so the two must stay in step.
std::uint64_t ModelObject::hashByIvars() const
{
    std::uint64_t h = 7823;
    for (const FieldDescriptor& f : fields()) {
        if (f.kind == FieldKind::Object) {
            h *= 1 + f.hash(*this);
            continue;
        }
        const QByteArray bytes = f.bytes(*this);
        for (qsizetype k = 0; k < bytes.size(); ++k) {
            // The explicit signed char makes the result independent of whether plain char is
            // signed on the platform.
            const auto v = std::uint64_t(std::int64_t(static_cast<signed char>(bytes[k])));
            // The remainder brings in the byte's position. For the bytes 2 and 3 the factors are
            // 1+2+0 = 3 and 1+3+1 = 5, so a starting h of 7823 becomes 117345.
            h *= 1 + v + (v % std::uint64_t(k + 1));
        }
    }
    return h;
}

QByteArray ModelObject::archive() const
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    // Pins the encoding whatever Qt runs the program; unarchive() must set the same version.
    out.setVersion(QDataStream::Qt_6_4);
    QVariantMap dictionary = dictionaryRepresentation();
    // Ranges travel as two integers: the stream knows no custom types.
    for (auto it = dictionary.begin(); it != dictionary.end(); ++it) {
        if (it->metaType() == QMetaType::fromType<Range>()) {
            // A range at 3 of length 5 becomes a map with the single key "__range" holding the
            // list 3, 5.
            const Range r = it->value<Range>();
            *it = QVariantMap{{QStringLiteral("__range"), QVariantList{QVariant(r.location), QVariant(r.length)}}};
        }
    }
    out << QByteArrayLiteral("QVMO1") << dictionary;
    return data;
}

bool ModelObject::unarchive(const QByteArray& data)
{
    QDataStream in(data);
    in.setVersion(QDataStream::Qt_6_4);
    QByteArray magic;
    QVariantMap dictionary;
    in >> magic >> dictionary;
    // Short or foreign data is refused here, before the object has been changed.
    if (in.status() != QDataStream::Ok || magic != "QVMO1")
        return false;
    for (auto it = dictionary.begin(); it != dictionary.end(); ++it) {
        // A value that is no map converts to an empty one and stays as it is. Only a map whose
        // single key is "__range" with exactly two entries turns back into a Range.
        const QVariantMap boxed = it->toMap();
        if (boxed.size() == 1 && boxed.contains(QStringLiteral("__range"))) {
            const QVariantList pair = boxed.value(QStringLiteral("__range")).toList();
            if (pair.size() == 2)
                *it = QVariant::fromValue(Range(pair[0].toLongLong(), pair[1].toLongLong()));
        }
    }
    setDictionaryRepresentation(dictionary);
    // Reports that the archive was readable, not that each field accepted its value.
    return true;
}

} // namespace qv
