#pragma once
// Tasks handed to oneTBB, as ThreadSanitizer is to see them. libtbb is not built for it, so it
// sees neither that what the enqueuing thread did before enqueuing a task happens before the
// task runs, nor how libtbb hands the task object to the worker that runs it and, once the
// worker has freed it, its memory from libtbb's pool to the next task made: all of these look
// like races. The first is told to ThreadSanitizer as a release before the enqueue and an
// acquire as the task starts; the making of the task object is hidden from it (the object is
// libtbb's, and the task captures nothing but pointers). Everything else the task reads or
// writes goes through this program's own mutexes, where ThreadSanitizer sees every hand-off.

#include <tbb/task_arena.h>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
extern "C" void AnnotateIgnoreWritesBegin(const char* file, int line);
extern "C" void AnnotateIgnoreWritesEnd(const char* file, int line);

template <typename F>
void enqueueTask(tbb::task_arena& arena, const F& task) {
    __tsan_release(&arena);
    AnnotateIgnoreWritesBegin(__FILE__, __LINE__);
    arena.enqueue([&arena, task] {
        __tsan_acquire(&arena);
        task();
    });
    AnnotateIgnoreWritesEnd(__FILE__, __LINE__);
}
#else
template <typename F>
void enqueueTask(tbb::task_arena& arena, const F& task) {
    arena.enqueue(task);
}
#endif
