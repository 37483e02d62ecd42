#pragma once

namespace qv {

// Asks for the heap's free pages to go back to the system a moment later, on a worker thread. For the end
// of work that frees much at once (a large text's attributes dropped for a new theme): the allocator
// returns only the top of its heap by itself, and the pages freed in the middle of the heap and in the
// heaps of worker threads stay resident otherwise, megabytes for a large file. The pages go back once the
// application has seen no key, click or wheel for a moment: giving them back holds the heap's lock, which
// a key typed meanwhile would wait for. Requests that come while one is pending join it. Any thread may
// ask; without an application object nothing happens.
//
// Not for work a person repeats while typing: a page given back and used again is a fault, paid by
// whichever thread touches it first, often the main thread.
void returnFreedMemorySoon();

} // namespace qv
