/*
 * Records return addresses of the calling thread's stack and turns them into report lines.
 * captureCallStack() does both at once, while ThrowSite stores the addresses when an exception is
 * made and leaves the costly symbol lookup to callStack().
 */
#include "platform/call_stack.h"

#include <QFileInfo>

#include <algorithm>
#include <cstdlib>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

namespace qv {

namespace {

// Deeper stacks lose their outermost frames.
constexpr int MaxFrames = 128;

QStringList symbolise(void* const* frames, int count)
{
    QStringList lines;
    for (int i = 0; i < count; ++i) {
        Dl_info info {};
        QString image = QStringLiteral("???");
        QString symbol;
        quintptr offset = 0;
        if (::dladdr(frames[i], &info)) {
            if (info.dli_fname)
                image = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).fileName();
            if (info.dli_sname) {
                int status = 0;
                char* readable = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
                symbol = QString::fromLocal8Bit(status == 0 && readable ? readable : info.dli_sname);
                // __cxa_demangle allocates its result with malloc; on failure it is null, which
                // free() accepts.
                std::free(readable);
                // The distance into the function, printed in decimal: address 0x401136 in a
                // function starting at 0x401120 gives "+ 22".
                offset = quintptr(frames[i]) - quintptr(info.dli_saddr);
            } else if (info.dli_fbase) {
                // No symbol (a static function): name the image and the offset into it.
                symbol = image;
                offset = quintptr(frames[i]) - quintptr(info.dli_fbase);
            }
        }
        if (symbol.isEmpty())
            symbol = QStringLiteral("???");
        lines << QStringLiteral("%1%2 0x%3 %4 + %5")
                     .arg(QString::number(lines.size()).leftJustified(4))
                     .arg(image.leftJustified(35))
                     .arg(QString::number(quintptr(frames[i]), 16).rightJustified(16, QLatin1Char('0')))
                     .arg(symbol)
                     .arg(offset);
    }
    return lines;
}

} // namespace

QStringList captureCallStack(int skip)
{
    void* frames[MaxFrames];
    const int count = ::backtrace(frames, MaxFrames);
    // The 1 is this function's own frame. The limit keeps the range valid: with 5 frames and a
    // skip of 9, `first` is 5 and the list is empty.
    const int first = std::min(count, 1 + skip);
    return symbolise(frames + first, count - first);
}

ThrowSite::ThrowSite()
{
    void* frames[MaxFrames];
    const int count = ::backtrace(frames, MaxFrames);
    // Leaves out this constructor's own frame; the exception's constructors follow and name the type.
    m_frames = std::make_shared<const std::vector<void*>>(frames + std::min(count, 1), frames + count);
}

QStringList ThrowSite::callStack() const
{
    return m_frames ? symbolise(m_frames->data(), int(m_frames->size())) : QStringList();
}

} // namespace qv
