#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Buffers for whole files and texts. Fresh memory costs one page fault per 4 KB page on its first write,
// and on our virtual machines a fault costs ten times the copy that causes it: a buffer of a few
// megabytes or more asks for huge pages before it is written to, so that filling it faults 512 times
// less often. Smaller buffers are plain ones.

namespace qv {

// Asks for huge pages for the memory of a large buffer that has not been written to yet (only a hint).
void adviseHugePages(void* data, qsizetype size);
// A buffer of `size` bytes, not yet written, with room for `capacity` bytes when that is more.
QByteArray uninitializedLargeBytes(qsizetype size, qsizetype capacity = 0);
// Has the pages of fresh memory that is about to be written mapped in one call rather than a fault
// each (Linux 5.14 and later; elsewhere the writes fault as usual). Memory of a few pages is left alone.
void populatePages(void* data, qsizetype size);
// A copy of `bytes`, its pages mapped in one call.
QByteArray largeCopy(QByteArrayView bytes);
// A string of `size` UTF-16 units, not yet written.
QString uninitializedLargeString(qsizetype size);

// Makes the allocator hand every block of a megabyte or more its own mapping, given back to the system
// when the block is freed. Called once, first thing in main.
void returnLargeBlocksToSystem();

// While one lives, a thread's new heap gets room for a couple of megabytes at once. The allocator
// otherwise makes room in a thread's heap a page at a time, each page a change of the process's mappings
// (mprotect) that holds up every other thread's page faults and mappings meanwhile: a project search's
// threads, each filling a fresh heap with what it finds, spent more time waiting for each other so than
// reading files. The room costs no memory until it is written to, but it is also what a heap keeps of
// the space freed at its top, so it is not the rule at all times. Like returnLargeBlocksToSystem(), it
// fixes the size from which blocks get mappings of their own. Any thread.
class HeapRoomForThreads {
public:
    HeapRoomForThreads();
    ~HeapRoomForThreads();
    HeapRoomForThreads(const HeapRoomForThreads&) = delete;
    HeapRoomForThreads& operator=(const HeapRoomForThreads&) = delete;
};

} // namespace qv
