// A snapshot of an edited string is copied a slice at a time while the string goes on being edited; it
// must come out as the text was when it was taken, whatever the edits did in between.

#include "foundation/utf8_string_snapshot.h"

#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>

namespace qv {
namespace {

const QString pieces[] = { QStringLiteral("a"), QStringLiteral("xyz "), QStringLiteral("\u00E9"),
    QStringLiteral("\u4E2D"), QString::fromUcs4(U"\U0001F600"), QStringLiteral("\n") };

QString randomText(std::mt19937& random, int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += pieces[random() % std::size(pieces)];
    return text;
}

// One random edit of `s` and its model: mostly small ones near a caret (moving the string's gap), some
// far away, some large, some in place (blanking, byte replacement), and reads that move the gap too.
void editAtRandom(std::mt19937& random, MutableUTF8String& s, QString& model, Index& caret)
{
    const unsigned kind = random() % 12;
    if (kind == 0) {
        // Reads that move the gap out of their way.
        const Index at = Index(random() % (model.size() + 1));
        (void)s.toQString({ std::max<Index>(0, at - 3), std::min<Index>(model.size(), at + 3) - std::max<Index>(0, at - 3) });
        if (random() % 4 == 0)
            (void)s.bytes();
        return;
    }
    if (kind == 1 && !model.isEmpty()) {
        // In place: ASCII bytes over ASCII text keep every offset.
        const Index at = Index(random() % model.size());
        Index end = at;
        while (end < model.size() && end < at + 8 && model.at(end).unicode() < 0x80)
            ++end;
        if (end > at) {
            s.replaceCharactersInRange({ at, end - at }, '_');
            model.replace(at, end - at, QString(end - at, QLatin1Char('_')));
        }
        return;
    }
    if (kind == 2) {
        s.replaceCharacter('a', 'b', { 0, s.length() });
        model.replace(QLatin1Char('a'), QLatin1Char('b'));
        return;
    }
    Index location = kind == 3 ? Index(random() % (model.size() + 1))
                               : std::clamp<Index>(caret + Index(random() % 7) - 3, 0, model.size());
    Index length = kind < 8 ? 0 : kind == 11 ? Index(random() % 200) : Index(random() % 6);
    length = std::min<Index>(length, model.size() - location);
    // Whole characters only: the model need not follow the string's repair of a split pair.
    const auto low = [&](Index i) { return i > 0 && i < model.size() && model.at(i).isLowSurrogate(); };
    if (low(location))
        --location, ++length;
    if (low(location + length))
        ++length;
    const QString replacement = randomText(random, int(random() % 3));
    s.replaceCharactersInRange({ location, length }, replacement);
    model.replace(location, length, replacement);
    caret = location + replacement.size();
}

TEST(UTF8StringSnapshot, EditsBetweenSlicesLeaveTheTextAsItWasTaken)
{
    // Slices of a few bytes, so that edits fall before, inside and after the part already copied.
    for (unsigned seed : { 1u, 2u, 3u, 4u, 5u, 6u }) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        QString model = randomText(random, 400);
        MutableUTF8String s(model);
        Index caret = model.size() / 2;
        // Some edits first, so that the text has a gap inside when the snapshot is taken.
        for (int i = 0; i < 20; ++i)
            editAtRandom(random, s, model, caret);
        const QString taken = model;
        const UTF8StringSnapshot snapshot(s, 0);
        ASSERT_EQ(snapshot.length(), taken.size());
        ASSERT_EQ(snapshot.utf8Length(), taken.toUtf8().size());
        const Index slice = 1 + Index(random() % 16);
        int steps = 0;
        do {
            for (unsigned n = random() % 4; n > 0; --n)
                editAtRandom(random, s, model, caret);
        } while (snapshot.copySlice(slice) && ++steps < 100'000);
        const UTF8String text = snapshot.text();
        EXPECT_EQ(text.toQString(), taken);
        EXPECT_EQ(text.utf8(), taken.toUtf8());
        EXPECT_EQ(s.toQString(), model);
        EXPECT_EQ(s.utf8(), model.toUtf8());
        // Editing on after the copy is complete touches nothing of it.
        editAtRandom(random, s, model, caret);
        EXPECT_EQ(snapshot.text().toQString(), taken);
    }
}

TEST(UTF8StringSnapshot, TextOutlivesItsStringAndTwoSnapshotsKeepTheirOwnMoments)
{
    QString model;
    for (int i = 0; i < 300; ++i)
        model += QStringLiteral("line %1 \u00E9\n").arg(i);
    const QString first = model;
    struct Case {
        const char* name;
        std::function<void(std::optional<MutableUTF8String>&)> drop;
    };
    const Case cases[] = {
        { "destroyed", [](auto& s) { s.reset(); } },
        { "assigned another text", [](auto& s) { *s = MutableUTF8String(QStringLiteral("other")); } },
        { "replaced whole", [](auto& s) { s->setString(QStringLiteral("other")); } },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        std::optional<MutableUTF8String> s(std::in_place, first);
        s->insertString(QStringLiteral("typed "), 100); // a gap inside
        const QString second = QString(first).insert(100, QStringLiteral("typed "));
        const UTF8StringSnapshot one(*s, 0);
        ASSERT_TRUE(one.copySlice(50));
        s->deleteCharactersInRange({ 0, 10 });
        const UTF8StringSnapshot two(*s, 0);
        s->insertString(QStringLiteral("more"), 3);
        row.drop(s);
        EXPECT_EQ(one.text().toQString(), second);
        EXPECT_EQ(two.text().toQString(), second.mid(10));
    }
}

TEST(UTF8StringSnapshot, SmallSharedOrUntakenSnapshotsLeaveTheStringAlone)
{
    MutableUTF8String s(QStringLiteral("small \u00E9 text"));
    {
        const UTF8StringSnapshot small(s);
        EXPECT_TRUE(small.text().isSharedWith(s)); // below the threshold: shared
        s.insertString(QStringLiteral("x"), 0);
        EXPECT_EQ(small.text(), QStringLiteral("small \u00E9 text"));
    }
    {
        const UTF8String other = s;
        const UTF8StringSnapshot shared(s, 0); // held elsewhere already: shared
        EXPECT_TRUE(shared.text().isSharedWith(other));
    }
    // A snapshot dropped before it was copied: later edits go on as usual.
    std::optional<UTF8StringSnapshot> dropped(std::in_place, s, 0);
    s.insertString(QStringLiteral("y"), 3);
    dropped.reset();
    s.insertString(QStringLiteral("z"), 5);
    EXPECT_EQ(s.toQString(), QStringLiteral("xsmyazll \u00E9 text"));
}

TEST(UTF8StringSnapshot, CopiedOnAnotherThreadWhileTheOwnerTypes)
{
    // A few megabytes, copied in the default slices by a reader thread while this thread types, deletes
    // and pastes all over the text; each run takes the snapshot at another moment.
    std::mt19937 random(7);
    QString model;
    for (int line = 0; model.size() < 3'000'000; ++line)
        model += QStringLiteral("line %1: \u00E9\u4E2D text\n").arg(line);
    MutableUTF8String s(model);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const QString taken = model;
        const UTF8StringSnapshot snapshot(s);
        UTF8String copied;
        std::atomic<bool> done = false;
        QThread* reader = QThread::create([&] {
            copied = snapshot.text();
            done = true;
        });
        reader->start();
        Index caret = Index(random() % model.size());
        int edits = 0;
        while (!done || edits < 50) {
            editAtRandom(random, s, model, caret);
            if (++edits % 64 == 0)
                caret = Index(random() % (model.size() + 1));
        }
        reader->wait();
        delete reader;
        EXPECT_TRUE(copied.toQString() == taken);
        EXPECT_TRUE(s.toQString() == model);
    }
}

} // namespace
} // namespace qv
