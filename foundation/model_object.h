#pragma once

#include "platform/range.h"

#include <QByteArray>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>
#include <cstring>
#include <functional>
#include <type_traits>
#include <vector>

namespace qv {

class ModelObject;

// How a field takes part in copying, comparing, hashing and the dictionary form.
enum class FieldKind {
    Char, // a signed char used as a flag: 1 is written as true
    Bool,
    UChar,
    Short,
    UShort,
    Int,
    UInt,
    Long,
    ULong,
    LongLong,
    ULongLong,
    Float,
    Double,
    Object, // a value that is absent while empty (a null string, an invalid variant, an empty optional)
    Range,
    Point,
    Size,
    Rect,
};

// One field of a model class: its declared name ("_title"), its kind, and how to reach it.
struct FieldDescriptor {
    QString name;
    FieldKind kind;
    // The field as a dictionary value, or an invalid QVariant when it is zero or empty.
    std::function<QVariant(const ModelObject&)> get;
    // Sets the field from a dictionary value; an invalid QVariant zeroes or empties it. Returns false
    // when the value has a type the field cannot take (the field is then emptied).
    std::function<bool(ModelObject&, const QVariant&)> set;
    // The field's bytes (scalars and structures), for equality and hashing over the bytes.
    std::function<QByteArray(const ModelObject&)> bytes;
    // Object fields: equality and hash of the held value.
    std::function<bool(const ModelObject&, const ModelObject&)> equal;
    std::function<std::uint64_t(const ModelObject&)> hash;
};

using FieldList = std::vector<FieldDescriptor>;

namespace detail {

template <typename T>
constexpr FieldKind kindOf()
{
    if constexpr (std::is_same_v<T, bool>) return FieldKind::Bool;
    else if constexpr (std::is_same_v<T, signed char> || std::is_same_v<T, char>) return FieldKind::Char;
    else if constexpr (std::is_same_v<T, unsigned char>) return FieldKind::UChar;
    else if constexpr (std::is_same_v<T, short>) return FieldKind::Short;
    else if constexpr (std::is_same_v<T, unsigned short>) return FieldKind::UShort;
    else if constexpr (std::is_same_v<T, int>) return FieldKind::Int;
    else if constexpr (std::is_same_v<T, unsigned int>) return FieldKind::UInt;
    else if constexpr (std::is_same_v<T, long>) return FieldKind::Long;
    else if constexpr (std::is_same_v<T, unsigned long>) return FieldKind::ULong;
    else if constexpr (std::is_same_v<T, long long>) return FieldKind::LongLong;
    else if constexpr (std::is_same_v<T, unsigned long long>) return FieldKind::ULongLong;
    else if constexpr (std::is_same_v<T, float>) return FieldKind::Float;
    else if constexpr (std::is_same_v<T, double>) return FieldKind::Double;
    else if constexpr (std::is_same_v<T, Range>) return FieldKind::Range;
    else if constexpr (std::is_same_v<T, QPointF>) return FieldKind::Point;
    else if constexpr (std::is_same_v<T, QSizeF>) return FieldKind::Size;
    else if constexpr (std::is_same_v<T, QRectF>) return FieldKind::Rect;
    else if constexpr (std::is_enum_v<T>) return kindOf<std::underlying_type_t<T>>();
    else return FieldKind::Object;
}

bool isScalarKind(FieldKind kind);
// Converts a dictionary value for a scalar field: numbers by value, other values through their text.
bool scalarFromVariant(FieldKind kind, const QVariant& value, void* out);
QVariant scalarToVariant(FieldKind kind, const void* in);
QVariant structureToVariant(FieldKind kind, const void* in);
bool structureFromVariant(FieldKind kind, const QVariant& value, void* out);

template <typename T>
bool isEmptyObject(const T& value)
{
    if constexpr (std::is_same_v<T, QVariant>) return !value.isValid();
    else if constexpr (requires { value.isNull(); }) return value.isNull();
    else if constexpr (requires { value.has_value(); }) return !value.has_value();
    else if constexpr (requires { value.isEmpty(); }) return value.isEmpty();
    else return false;
}

} // namespace detail

// Base of small record types that get their dictionary form, description, equality and hashing from
// a static field table instead of code written per class.
//
// A class lists its fields with QV_MODEL_FIELDS in its source file:
//     const FieldList& Breakpoint::fields() const {
//         static const FieldList list = withFields<Breakpoint>(ModelObject::noFields(),
//             {field("_line", &Breakpoint::m_line), field("_condition", &Breakpoint::m_condition)});
//         return list;
//     }
// Base-class fields come first; a class that wants its base's fields left out passes noFields().
// Dictionary keys are the names without a leading underscore, unless the shorter name is itself
// a field of the list.
class ModelObject {
public:
    virtual ~ModelObject() = default;

    virtual const FieldList& fields() const = 0;

    static const FieldList& noFields();
    template <typename C>
    static FieldList withFields(const FieldList& base, FieldList own)
    {
        FieldList list = base;
        list.insert(list.end(), own.begin(), own.end());
        return list;
    }
    template <typename C, typename T>
    static FieldDescriptor field(const char* name, T C::*member);

    // The dictionary key of each field, in field order.
    QStringList dictionaryKeys() const;

    QVariantMap ivarsDictionaryRepresentation() const;
    // Replaces the whole listed state: a missing key zeroes or empties its field. A value of the
    // wrong type is dropped with a log line.
    void setIvarsDictionaryRepresentation(const QVariantMap& dictionary);
    // What archiving and persistence use; subclasses convert fields that are not plain values.
    virtual QVariantMap dictionaryRepresentation() const { return ivarsDictionaryRepresentation(); }
    virtual void setDictionaryRepresentation(const QVariantMap& dictionary) { setIvarsDictionaryRepresentation(dictionary); }

    // "<Class 0x...> {key = value; ...}"
    QString descriptionByIvars() const;
    // Equal only for the same dynamic class; scalars compare by their bytes (so -0.0 differs from 0.0).
    bool isEqualByIvars(const ModelObject& other) const;
    std::uint64_t hashByIvars() const;

    // A self-contained archive of dictionaryRepresentation(), typed by field kind.
    QByteArray archive() const;
    // Sets the receiver from an archive; false when the bytes are not one.
    bool unarchive(const QByteArray& data);

protected:
    ModelObject() = default;
    ModelObject(const ModelObject&) = default;
    ModelObject& operator=(const ModelObject&) = default;
};

template <typename C, typename T>
FieldDescriptor ModelObject::field(const char* name, T C::*member)
{
    constexpr FieldKind kind = detail::kindOf<T>();
    FieldDescriptor d{QString::fromLatin1(name), kind, {}, {}, {}, {}, {}};
    if constexpr (kind == FieldKind::Object) {
        d.get = [member](const ModelObject& o) {
            const T& value = static_cast<const C&>(o).*member;
            if (detail::isEmptyObject(value))
                return QVariant();
            return QVariant::fromValue(value);
        };
        d.set = [member](ModelObject& o, const QVariant& value) {
            T& field = static_cast<C&>(o).*member;
            if (!value.isValid()) {
                field = T();
                return true;
            }
            if constexpr (std::is_same_v<T, QVariant>) {
                field = value;
                return true;
            } else {
                if (!value.canConvert<T>()) {
                    field = T();
                    return false;
                }
                field = value.value<T>();
                return true;
            }
        };
        d.equal = [member](const ModelObject& a, const ModelObject& b) {
            return static_cast<const C&>(a).*member == static_cast<const C&>(b).*member;
        };
        d.hash = [member](const ModelObject& o) -> std::uint64_t {
            const T& value = static_cast<const C&>(o).*member;
            if (detail::isEmptyObject(value))
                return 0;
            if constexpr (requires { qHash(value, size_t(0)); })
                return qHash(value, size_t(0));
            else
                return 1;
        };
    } else {
        d.get = [member](const ModelObject& o) {
            const T& value = static_cast<const C&>(o).*member;
            if (detail::isScalarKind(kind))
                return detail::scalarToVariant(kind, &value);
            return detail::structureToVariant(kind, &value);
        };
        d.set = [member](ModelObject& o, const QVariant& value) {
            T fresh{};
            bool ok = true;
            if (value.isValid()) {
                ok = detail::isScalarKind(kind) ? detail::scalarFromVariant(kind, value, &fresh)
                                                : detail::structureFromVariant(kind, value, &fresh);
                if (!ok)
                    fresh = T{};
            }
            static_cast<C&>(o).*member = fresh;
            return ok;
        };
        d.bytes = [member](const ModelObject& o) {
            const T& value = static_cast<const C&>(o).*member;
            return QByteArray(reinterpret_cast<const char*>(&value), sizeof(T));
        };
    }
    return d;
}

// Value equality and hashing by the field table.
class ModelObjectWithIvarEquality : public ModelObject {
public:
    bool operator==(const ModelObjectWithIvarEquality& other) const { return isEqualByIvars(other); }
};

} // namespace qv
