// Terminal output processing: bytes of program output in 4 KB chunks, decoded, joined across cut
// sequences and applied to a plain text (as the runner's copy of a run's output), against libvterm
// feeding an 80x24 screen with the same bytes.

#include "run/terminal_chunk_joiner.h"
#include "run/terminal_output.h"

#include <QByteArray>
#include <QString>

#include <benchmark/benchmark.h>

#ifdef QV_BENCH_HAVE_VTERM
#include <vterm.h>
#endif

#include <random>

namespace {

using namespace qv;

// A lower bound: the generators check the size between whole lines or bar updates, so a text ends
// slightly above 1,048,576 bytes.
constexpr qsizetype InputBytes = 1 << 20;
constexpr qsizetype ChunkBytes = 4096;

QByteArray word(std::mt19937& random)
{
    // The last word has letters of two bytes in UTF-8, which a chunk boundary can cut in half.
    static const char* const words[] = { "alpha", "beta", "gamma", "delta", "error:", "warning", "value", "42",
        "compile", "main.c:12:5", "ok", "résumé" };
    return words[random() % std::size(words)];
}

// Lines of words.
QByteArray plainText()
{
    // Seeded anew in each generator, so both benchmarks get identical bytes for the same kind.
    std::mt19937 random(54);
    QByteArray text;
    while (text.size() < InputBytes) {
        for (int i = 0; i < 12; ++i)
            text += word(random) + ' ';
        text += '\n';
    }
    return text;
}

// A progress bar rewriting its line, with a finished line now and then.
QByteArray progressText()
{
    std::mt19937 random(54);
    QByteArray text;
    int percent = 0;
    while (text.size() < InputBytes) {
        // Runs 1 to 100 and then 0, again and again.
        percent = (percent + 1) % 101;
        // Returns to the line start, erases the line and draws a bar 25 wide: 42 percent gives 42
        // / 4 = 10 marks and 15 spaces. No newline follows, so the next bar overwrites this one.
        text += "\r\x1b[2K[" + QByteArray(percent / 4, '#') + QByteArray(25 - percent / 4, ' ') + "] "
            + QByteArray::number(percent) + '%';
        if (percent == 100)
            text += "\ndone " + word(random) + '\n';
    }
    return text;
}

// Coloured output as compilers and grep write it.
QByteArray sgrText()
{
    std::mt19937 random(54);
    static const char* const colours[]
        = { "\x1b[01;31m\x1b[K", "\x1b[32m", "\x1b[1;33m", "\x1b[38;5;208m", "\x1b[4;36m" };
    QByteArray text;
    while (text.size() < InputBytes) {
        // Eight words a line, each between a colour sequence and a reset, so escape sequences make
        // up much of the bytes.
        for (int i = 0; i < 8; ++i)
            text += colours[random() % std::size(colours)] + word(random) + "\x1b[m\x1b[K ";
        text += '\n';
    }
    return text;
}

// Kind 0 is plain, 1 progress, and every other value the coloured text; the numbers match the
// order of the labels in setLabel.
QByteArray input(int kind)
{
    switch (kind) {
    case 0:
        return plainText();
    case 1:
        return progressText();
    default:
        return sgrText();
    }
}

// The argument indexes the array directly, so it must stay within 0 to 2, as both DenseRange
// registrations keep it.
void setLabel(benchmark::State& state)
{
    static const char* const labels[] = { "plain", "CR progress", "SGR-heavy" };
    state.SetLabel(labels[state.range(0)]);
}

void BM_TerminalOutputPlainCopy(benchmark::State& state)
{
    const QByteArray bytes = input(int(state.range(0)));
    for (auto _ : state) {
        // Lives for a whole round, because a sequence cut at the end of one chunk is completed by
        // the next.
        TerminalChunkJoiner joiner;
        QString text;
        Index cursor = 0;
        // The returned cursor goes into the next call, so writing resumes where the last chunk
        // left it, even in the middle of a rewritten line. The last piece is cut to what remains.
        for (qsizetype at = 0; at < bytes.size(); at += ChunkBytes)
            cursor = addANSIEscapedString(text,
                joiner.takeBytes(QByteArrayView(bytes).sliced(at, std::min(ChunkBytes, bytes.size() - at))), cursor);
        benchmark::DoNotOptimize(text.size());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
    setLabel(state);
}
BENCHMARK(BM_TerminalOutputPlainCopy)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

#ifdef QV_BENCH_HAVE_VTERM
// Gets the same chunks as the plain copy but needs no joiner, since libvterm keeps unfinished
// sequences between writes. Creating and freeing the terminal is part of each round, as the new
// joiner and text are above.
void BM_TerminalOutputLibvterm(benchmark::State& state)
{
    const QByteArray bytes = input(int(state.range(0)));
    for (auto _ : state) {
        VTerm* terminal = vterm_new(24, 80);
        vterm_set_utf8(terminal, 1);
        VTermScreen* screen = vterm_obtain_screen(terminal);
        vterm_screen_reset(screen, 1);
        for (qsizetype at = 0; at < bytes.size(); at += ChunkBytes)
            vterm_input_write(terminal, bytes.constData() + at, size_t(std::min(ChunkBytes, bytes.size() - at)));
        // Also frees the screen, which belongs to the terminal.
        vterm_free(terminal);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
    setLabel(state);
}
BENCHMARK(BM_TerminalOutputLibvterm)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
#endif

} // namespace
