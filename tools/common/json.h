#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace qv::tools {

// A JSON value (RFC 8259). Strings are UTF-8. Objects keep their members in insertion order; keys are unique
// when built through set(). Integers that fit a signed 64-bit integer are kept apart from other numbers so
// that callers can tell 3 from 3.5.
class Json {
public:
    enum class Type { Null, Bool, Integer, Double, String, Array, Object };
    using Array = std::vector<Json>;
    using Member = std::pair<std::string, Json>;
    using Object = std::vector<Member>;

    Json() = default;
    Json(const Json&) = default;
    Json(Json&&) noexcept = default;
    Json& operator=(const Json&) = default;
    Json& operator=(Json&&) noexcept = default;
    // Takes nested arrays and objects apart level by level, so that no depth of nesting exhausts the stack.
    ~Json()
    {
        if (hasNestedValues())
            destroyNestedValues();
    }

    Json(std::nullptr_t) { }
    Json(bool value)
        : m_value(value)
    {
    }
    Json(int value)
        : m_value(std::int64_t(value))
    {
    }
    Json(std::int64_t value)
        : m_value(value)
    {
    }
    Json(double value)
        : m_value(value)
    {
    }
    Json(std::string value)
        : m_value(std::move(value))
    {
    }
    Json(std::string_view value)
        : m_value(std::string(value))
    {
    }
    Json(const char* value)
        : m_value(std::string(value))
    {
    }
    Json(Array value)
        : m_value(std::move(value))
    {
    }
    Json(Object value)
        : m_value(std::move(value))
    {
    }

    static Json array() { return Json(Array {}); }
    static Json object() { return Json(Object {}); }

    Type type() const { return static_cast<Type>(m_value.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isInteger() const { return type() == Type::Integer; }
    bool isNumber() const { return type() == Type::Integer || type() == Type::Double; }
    bool isString() const { return type() == Type::String; }
    bool isArray() const { return type() == Type::Array; }
    bool isObject() const { return type() == Type::Object; }

    // Typed access; calling the wrong one is a programming error and throws std::bad_variant_access.
    bool toBool() const { return std::get<bool>(m_value); }
    std::int64_t toInteger() const { return std::get<std::int64_t>(m_value); }
    // Any number as a double.
    double toDouble() const;
    const std::string& toString() const { return std::get<std::string>(m_value); }
    const Array& toArray() const { return std::get<Array>(m_value); }
    Array& toArray() { return std::get<Array>(m_value); }
    const Object& toObject() const { return std::get<Object>(m_value); }
    Object& toObject() { return std::get<Object>(m_value); }

    // The member named key of an object, or nullptr (also when this is not an object).
    const Json* find(std::string_view key) const;
    // Sets the member of an object: replaces it in place when present, else appends it.
    void set(std::string_view key, Json value);
    // Removes the member of an object; does nothing when absent.
    void remove(std::string_view key);
    // Appends to an array.
    void append(Json value) { toArray().push_back(std::move(value)); }

    // True when this is an array whose elements are all objects (an empty array counts).
    bool isArrayOfObjects() const;

    friend bool operator==(const Json&, const Json&) = default;

private:
    bool hasNestedValues() const
    {
        if (const auto* elements = std::get_if<Array>(&m_value))
            return !elements->empty();
        if (const auto* members = std::get_if<Object>(&m_value))
            return !members->empty();
        return false;
    }
    // Moves the elements or member values that hold nested values of their own onto pending.
    void takeNestedValues(std::vector<Json>& pending);
    void destroyNestedValues();

    std::variant<std::nullptr_t, bool, std::int64_t, double, std::string, Array, Object> m_value;
};

struct JsonWriteOptions {
    // Indent nested values by two spaces, one member or element per line.
    bool pretty = false;
    // Write "/" as "\/" (readers of our answers accept both).
    bool escapeSlash = false;
};

// Writes the value as JSON text. Characters outside ASCII are written as UTF-8; invalid UTF-8 in strings is
// written as U+FFFD. Doubles that are not finite are written as null.
std::string writeJson(const Json& value, JsonWriteOptions options = {});

// Parses JSON text (any value at the top level, surrounding white space allowed). Bad input, invalid UTF-8 and
// nesting deeper than 512 levels give nullopt, never a crash.
std::optional<Json> parseJson(std::string_view text);

} // namespace qv::tools
