// Parallel loops over bands of rows, and a limit on the number of threads.
//
// With oneTBB the bands run on all cores; without it (the browser build) they
// run one after another on the calling thread. Callers make every band write
// only its own rows and read only values that no band writes, so the result
// is the same bit for bit whichever way, and whatever the number of threads.
#pragma once

#include <cstddef>

#ifdef MARKVIDD_HAVE_TBB
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>
#include <tbb/task_group.h>
#include <tbb/task_arena.h>
#endif

// Runs body(begin, end) over consecutive bands that together cover
// first ... last - 1 once, splitting the range while a band is longer than
// `grain`. Returns when every band is done. The bands may run at the same
// time on different threads, in any order.
template <class Body>
void ParallelBands(int first, int last, int grain, const Body& body) {
  if (first >= last) return;
#ifdef MARKVIDD_HAVE_TBB
  tbb::parallel_for(tbb::blocked_range<int>(first, last, grain > 0 ? grain : 1),
                    [&](const tbb::blocked_range<int>& band) { body(band.begin(), band.end()); });
#else
  (void)grain;
  body(first, last);
#endif
}

// Runs body(i) for i = first ... last - 1, possibly at the same time.
template <class Body>
void ParallelEach(int first, int last, const Body& body) {
  ParallelBands(first, last, 1, [&](int begin, int end) {
    for (int i = begin; i < end; ++i) body(i);
  });
}

// Runs first() and second(), possibly at the same time; returns when both
// are done.
template <class First, class Second>
void ParallelInvoke(const First& first, const Second& second) {
#ifdef MARKVIDD_HAVE_TBB
  tbb::parallel_invoke(first, second);
#else
  first();
  second();
#endif
}

// Runs background() on another thread if one is free while foreground()
// runs on the calling thread, and returns when both are done; without
// threads, foreground() and then background(). foreground() must not wait
// for background(): it may not have started.
template <class Background, class Foreground>
void ParallelBeside(const Background& background, const Foreground& foreground) {
#ifdef MARKVIDD_HAVE_TBB
  tbb::task_group group;
  group.run([&] { background(); });
  foreground();
  group.wait();
#else
  foreground();
  background();
#endif
}

// The number of threads the parallel loops use now: all cores unless a
// ThreadLimit says otherwise; 1 without oneTBB.
inline int ParallelThreads() {
#ifdef MARKVIDD_HAVE_TBB
  return static_cast<int>(
      tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism));
#else
  return 1;
#endif
}

// The threads that can run the parallel loops' bands, and the one running
// now among them: 0 ... ParallelSlots() - 1. Loops give each slot its own
// scratch, made before the loop on the calling thread, so that the threads
// allocate nothing (memory a worker thread allocates stays with it).
inline int ParallelSlots() {
#ifdef MARKVIDD_HAVE_TBB
  return tbb::this_task_arena::max_concurrency();
#else
  return 1;
#endif
}
inline int ParallelSlot() {
#ifdef MARKVIDD_HAVE_TBB
  const int slot = tbb::this_task_arena::current_thread_index();
  return slot >= 0 ? slot : 0;
#else
  return 0;
#endif
}

// One step of a wait for another thread that spins: tells the core so (x86's
// pause), which leaves its other work the core's resources and costs the
// spinning thread little when the wait ends.
inline void SpinPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// The number of cores the machine offers.
inline int AvailableCores() {
#ifdef MARKVIDD_HAVE_TBB
  return tbb::info::default_concurrency();
#else
  return 1;
#endif
}

// While it lives, the parallel loops use at most `threads` threads (the
// calling thread included); 0 means all cores. Limits nest: the smallest
// one in force wins.
class ThreadLimit {
 public:
  explicit ThreadLimit(int threads)
#ifdef MARKVIDD_HAVE_TBB
      : control_(tbb::global_control::max_allowed_parallelism,
                 static_cast<std::size_t>(threads > 0 ? threads : AvailableCores()))
#endif
  {
    (void)threads;
  }
  ThreadLimit(const ThreadLimit&) = delete;
  ThreadLimit& operator=(const ThreadLimit&) = delete;

 private:
#ifdef MARKVIDD_HAVE_TBB
  tbb::global_control control_;
#endif
};
