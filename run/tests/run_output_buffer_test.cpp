/*
 * Checks how RunOutputBuffer turns raw bytes from a program's two streams into text pieces flagged
 * as error output or not. Text stays hidden until the marker has arrived on stdout. From then on
 * take() hands over what is ready, and takeAtEnd() releases text that no marker ever freed.
 */
#include "run/run_output_buffer.h"
#include "testsupport/qt_printers.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

using Pieces = QList<OutputPiece>;

TEST(RunOutputBufferTest, NothingBeforeTheMarkerShows)
{
    RunOutputBuffer buffer;
    buffer.appendStdout("login banner\r\n");
    buffer.appendStderr("profile warning\n");
    EXPECT_TRUE(buffer.take().isEmpty());
    // The marker split across reads, and the program's first text in the same chunk as its end.
    buffer.appendStdout("__qv_runner_out");
    EXPECT_TRUE(buffer.take().isEmpty());
    buffer.appendStdout("put__:hello");
    EXPECT_EQ(buffer.take(), (Pieces { { QStringLiteral("hello"), false } }));
    EXPECT_TRUE(buffer.sawMarker());
    // One marker is enough: later stdout shows without another, and "hello" does not come back
    // because take() has already removed it.
    buffer.appendStdout("again");
    EXPECT_EQ(buffer.take(), (Pieces { { QStringLiteral("again"), false } }));

    RunOutputBuffer onlyMarker;
    onlyMarker.appendStdout("__qv_runner_output__:");
    EXPECT_TRUE(onlyMarker.take().isEmpty());
    EXPECT_TRUE(onlyMarker.sawMarker());
}

TEST(RunOutputBufferTest, StreamsKeepTheirPlaceAndMerge)
{
    RunOutputBuffer buffer;
    buffer.appendStdout("__qv_runner_output__:one ");
    buffer.appendStderr("err1 ");
    buffer.appendStderr("err2 ");
    buffer.appendStdout("two");
    // Four writes give three pieces: the neighbouring stderr writes join, and the change of stream
    // keeps "one " and "two" apart.
    const Pieces pieces = buffer.take();
    EXPECT_EQ(pieces,
        (Pieces { { QStringLiteral("one "), false }, { QStringLiteral("err1 err2 "), true },
            { QStringLiteral("two"), false } }));
    EXPECT_EQ(pieces[1].scopeName(), QStringLiteral("console.stderr"));
    EXPECT_EQ(pieces[0].scopeName(), QStringLiteral("console.stdout"));
}

TEST(RunOutputBufferTest, CharacterSplitAcrossReadsDecodesWhole)
{
    RunOutputBuffer buffer;
    const QByteArray text = QStringLiteral("__qv_runner_output__:é€😀").toUtf8();
    // The characters take 2, 3 and 4 bytes in UTF-8, so feeding single bytes cuts each of them,
    // and the marker, at every possible place.
    for (char byte : text)
        buffer.appendStdout(QByteArray(1, byte));
    // A stderr write between the halves of a stdout character does not break it either.
    buffer.appendStdout("\xc3");
    buffer.appendStderr("\xe2\x82");
    buffer.appendStdout("\xa9");
    buffer.appendStderr("\xac");
    const Pieces pieces = buffer.take();
    ASSERT_EQ(pieces.size(), 2);
    EXPECT_EQ(pieces[0].text, QStringLiteral("é€😀é"));
    EXPECT_EQ(pieces[1].text, QStringLiteral("€"));
}

TEST(RunOutputBufferTest, TextThatNeverReachedTheMarkerShowsAtTheEnd)
{
    RunOutputBuffer buffer;
    buffer.appendStderr("/bin/nosuchshell: not found\n");
    EXPECT_TRUE(buffer.take().isEmpty());
    EXPECT_EQ(buffer.takeAtEnd(), (Pieces { { QStringLiteral("/bin/nosuchshell: not found\n"), true } }));
    // After a reset neither the marker state nor undelivered text may carry over into the next
    // run.
    buffer.reset(QStringConverter::Utf8);
    EXPECT_FALSE(buffer.sawMarker());
    EXPECT_EQ(buffer.pendingLength(), 0);
}

} // namespace
} // namespace qv
