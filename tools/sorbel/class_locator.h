#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Searches over stripped Java source (stripJavaSource): no comment or literal is left in it to fool them.
namespace qv::tools::sorbel {

// The name of the first package declaration, or "" when there is none.
std::u16string packageOf(std::u16string_view stripped);

struct ClassSearch {
    enum class Outcome {
        Found, // className holds the class
        NoMainMethod, // no main method, or it is not inside a class body the search can see
        NoClass, // a main method with no class declaration before it
        InvalidLine, // the requested line is past the last line
        NotFound, // no class declaration before the end of the requested line
    };
    Outcome outcome;
    std::u16string className;
};

// The type whose body holds the first "public static void main(" (either order of the two words, other
// modifiers between them allowed): the class, interface, enum or record declared just before the opening brace
// of the body around the method, named as java runs it ("Outer$Inner" for a member type).
ClassSearch findMainClass(std::u16string_view stripped);

// The class declared nearest before the end of line `line` (counted from 1; any line-break convention).
ClassSearch findClassAtLine(std::u16string_view stripped, std::uint64_t line);

} // namespace qv::tools::sorbel
