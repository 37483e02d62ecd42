#pragma once

// The small programs the shipped debugger bundles are tried on, shared by their end-to-end tests and
// the benchmark of a debug run.
#include "languages/language_controller.h"

#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <ostream>

namespace qv::e2e {

// One small program per shipped debugger, debugged through the language's own "Debugger" setting with the
// shipped bundle. Every program reads a line, loops, holds a structure with a nested list and calls
// total(), which calls scale(). Comments mark the lines: "@break" (where the breakpoint goes; the next
// two lines follow it in order), "@inner" (the first line of scale()) and "@call" (main's call of total()).
// With `factor` set to 10 at the line after "@break", the program prints "read hello total 22"
// (instead of 6) and exits with status 3.
struct BundleCase {
    const char* name; // of the test
    const char* debugger;
    const char* programs; // the commands it needs, separated by blanks
    const char* fileName;
    const char* source;
    const char* callerName; // main's name in the stack (none: the stack shows the file alone)
    bool nested = true; // the debugger lists the members of the structure
    const char* sigil = ""; // in front of the variables' names
    const char* languageUUID = nullptr; // a language whose "Debugger" the test sets to `debugger`
};

// The C program, debugged with gdb and with lldb.
inline constexpr const char* cBoxSource = R"(#include <stdio.h>
#include <string.h>

struct box {
    const char *name;
    int items[3];
};

static int scale(int value, int factor)
{
    int doubled = value * factor; // @inner
    return doubled;
}

static int total(struct box b, int factor)
{
    int sum = 1; // @break
    sum = sum + b.items[0];
    sum = sum + scale(b.items[1], factor);
    return sum;
}

int main(void)
{
    char line[32] = "";
    struct box b = { "crate", { 1, 2, 3 } };
    if (fgets(line, sizeof line, stdin))
        line[strcspn(line, "\n")] = 0;
    for (int round = 0; round < 1; round++)
        printf("read %s total %d\n", line, total(b, 2)); // @call
    return 3;
}
)";

inline const BundleCase C { "C_gdb", "gdb", "gdb cc", "it's a box.c", cBoxSource, "main" };

inline const BundleCase CLldb { "C_lldb", "lldb", "lldb cc", "it's a box.c", cBoxSource, "main", true, "",
    "5A1E0000-0000-4000-8000-000000000001" };

inline const BundleCase Cpp { "Cpp_gdb", "gdb", "gdb c++", "it's a box.cpp",
    R"(#include <iostream>
#include <string>
#include <vector>

struct Box {
    std::string name;
    int items[3];
};

static int scale(int value, int factor)
{
    int doubled = value * factor; // @inner
    return doubled;
}

static int total(Box b, int factor)
{
    int sum = 1; // @break
    sum = sum + b.items[0];
    sum = sum + scale(b.items[1], factor);
    return sum;
}

int main()
{
    std::string line;
    std::getline(std::cin, line);
    Box b { "crate", { 1, 2, 3 } };
    for (int round = 0; round < 1; round++)
        std::cout << "read " << line << " total " << total(b, 2) << std::endl; // @call
    return 3;
}
)",
    "main" };

inline const BundleCase Python { "Python_pdb", "pdb", "python3", "it's a box.py",
    R"(import sys


class Box:
    def __init__(self):
        self.name = "crate"
        self.items = [1, 2, 3]


def scale(value, factor):
    doubled = value * factor  # @inner
    return doubled


def total(box, factor):
    sum_ = 1  # @break
    sum_ = sum_ + box.items[0]
    sum_ = sum_ + scale(box.items[1], factor)
    return sum_


def main():
    line = sys.stdin.readline().strip()
    box = Box()
    for _ in range(1):
        print("read", line, "total", total(box, 2))  # @call
    return 3


sys.exit(main())
)",
    "main" };

inline const BundleCase Java { "Java_jdb", "jdb", "jdb javac java", "box dir's/Shop.java",
    R"(import java.util.*;

public class Shop {
    static class Box {
        String name = "crate";
        List<Integer> items = new ArrayList<>(List.of(1, 2, 3));
    }

    static int scale(int value, int factor) {
        int doubled = value * factor; // @inner
        return doubled;
    }

    static int total(Box box, int factor) {
        int sum = 1; // @break
        sum = sum + box.items.get(0);
        sum = sum + scale(box.items.get(1), factor);
        return sum;
    }

    public static void main(String[] args) {
        Scanner in = new Scanner(System.in);
        String line = in.hasNextLine() ? in.nextLine() : "";
        Box box = new Box();
        for (int round = 0; round < 1; round++)
            System.out.println("read " + line + " total " + total(box, 2)); // @call
        System.exit(3);
    }
}
)",
    "Shop.main", false };

inline const BundleCase Perl { "Perl_perl", "perl", "perl", "box dir's/it's a box.pl",
    R"(use strict;
use warnings;

sub scale {
    my ($value, $factor) = @_; # @inner
    my $doubled = $value * $factor;
    return $doubled;
}

sub total {
    my ($box, $factor) = @_;
    my $sum = 1; # @break
    $sum = $sum + $box->{items}[0];
    $sum = $sum + scale($box->{items}[1], $factor);
    return $sum;
}

my $line = <STDIN> // "";
chomp $line;
my $box = { name => "crate", items => [1, 2, 3] };
for my $round (0 .. 0) {
    print "read $line total ", total($box, 2), "\n"; # @call
}
exit 3;
)",
    "", true, "$" };

inline const BundleCase JavaScript { "JavaScript_node", "node", "node", "it's a box.js",
    R"(const fs = require('fs');

class Box {
    constructor() {
        this.name = 'crate';
        this.items = [1, 2, 3];
    }
}

function scale(value, factor) {
    const doubled = value * factor; // @inner
    return doubled;
}

function total(box, factor) {
    let sum = 1; // @break
    sum = sum + box.items[0];
    sum = sum + scale(box.items[1], factor);
    return sum;
}

const line = fs.readFileSync(0, 'utf8').split('\n')[0];
for (let round = 0; round < 1; round++)
    console.log(`read ${line} total ${total(new Box(), 2)}`); // @call
process.exit(3);
)",
    "(anonymous)" };

inline void PrintTo(const BundleCase& bundle, std::ostream* out)
{
    *out << bundle.name;
}

// A program of one behaviour, for the tests of that behaviour under each shipped debugger.
struct ProgramCase {
    const char* name; // of the test
    const char* debugger;
    const char* programs; // the commands it needs, separated by blanks
    const char* fileName;
    const char* source;
    const char* languageUUID = nullptr; // a language whose "Debugger" the test sets to `debugger`

    BundleCase bundle() const { return { name, debugger, programs, fileName, source, "", true, "", languageUUID }; }
};

inline void PrintTo(const ProgramCase& program, std::ostream* out)
{
    *out << program.name;
}

inline quint64 lineWith(const char* source, const char* marker)
{
    const QStringList lines = QString::fromUtf8(source).split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].contains(QLatin1String(marker)))
            return quint64(i + 1);
    }
    return 0;
}

// The first of the case's programs that is not installed; empty when all are.
inline QString missingProgram(const BundleCase& bundle)
{
    for (const QString& name : QString::fromLatin1(bundle.programs).split(QLatin1Char(' '))) {
        if (QStandardPaths::findExecutable(name).isEmpty())
            return name;
    }
    return {};
}

// For a case that names a language: while this lives, that language's "Debugger" is the case's debugger;
// the value it had is put back after.
class BundleLanguageSetting {
public:
    explicit BundleLanguageSetting(const BundleCase& bundle)
    {
        if (!bundle.languageUUID)
            return;
        const QString uuid = QLatin1String(bundle.languageUUID);
        const LanguageRef language = LanguageController::shared().languageWithUUID(uuid);
        if (!language) {
            m_missing = true;
            return;
        }
        m_uuid = uuid;
        m_saved = language->value(LanguageKey::Debugger);
        LanguageController::shared().setValue(QString::fromLatin1(bundle.debugger), LanguageKey::Debugger, uuid);
    }
    ~BundleLanguageSetting()
    {
        if (!m_uuid.isEmpty())
            LanguageController::shared().setValue(m_saved, LanguageKey::Debugger, m_uuid);
    }
    BundleLanguageSetting(const BundleLanguageSetting&) = delete;
    BundleLanguageSetting& operator=(const BundleLanguageSetting&) = delete;

    // The case names a language the program does not have.
    bool languageMissing() const { return m_missing; }

private:
    QString m_uuid;
    QVariant m_saved;
    bool m_missing = false;
};

} // namespace qv::e2e
