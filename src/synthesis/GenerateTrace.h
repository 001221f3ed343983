// A timeline of Generate's threads, for finding where its time goes: built
// only with -DMARKVIDD_GENERATE_TRACE=ON (cmake), else every mark is nothing
// and costs nothing. Each thread appends time-stamp-counter marks to a log
// of its own; the driver (bench/GenerateTrace.cpp) clears the logs before a
// call and writes them out after it, and bench/generate-trace.py sums them up.
#pragma once

#ifdef MARKVIDD_GENERATE_TRACE
#include <x86intrin.h>

#include <atomic>
#include <cstdint>

namespace generate_trace {

enum Kind : std::uint32_t {
  kGenerateBegin,
  kGenerateEnd,
  kLoopBegin,    // on the calling thread, before the parallel loop
  kLoopBody,     // a thread's first mark in it (a: which part, where there are parts)
  kLoopBodyEnd,  // and its last
  kLoopEnd,      // on the calling thread, after it
  kGroupStart,   // a: octave, b: group (FinestBeside: the first row of a step)
  kGroupPlaced,  // the group's lattice done, before the fill of its rows (finest octave)
  kGroupEnd,
  kWaitAbove,   // a: octave, b: ticks a group waited for the group above
  kWaitPlaces,  // a: octave, b: ticks a group waited for its places
  kTaskStart,   // a: the task (Grouped) or first row (FinestBeside; -1 - the first row for
                // the finest octave's) of a fill
  kTaskEnd,
  kRoomsReady,   // the rooms found, before the passes start
  kPassesStarted,
};

struct Event {
  std::uint64_t t;
  std::uint32_t kind;
  std::int32_t a;
  std::int64_t b;
};

constexpr int kMaxThreads = 64;
constexpr int kMaxEvents = 8192;

struct alignas(64) Log {
  int count = 0;
  Event events[kMaxEvents];
};

inline Log* Logs() {
  static Log logs[kMaxThreads];
  return logs;
}
inline Log& ThisThreadLog() {
  static std::atomic<int> taken{0};
  thread_local Log* log = &Logs()[taken.fetch_add(1) % kMaxThreads];
  return *log;
}
inline std::uint64_t Now() { return __rdtsc(); }
inline void Mark(Kind kind, std::int32_t a = 0, std::int64_t b = 0) {
  Log& log = ThisThreadLog();
  if (log.count < kMaxEvents) log.events[log.count++] = {Now(), kind, a, b};
}
inline void Clear() {
  for (int k = 0; k < kMaxThreads; ++k) Logs()[k].count = 0;
}
// For trying a change side by side with the code as it is, call by call in
// one run: the driver sets each call's variant (its arguments from the
// fourth on), and the change, while tried, asks GENERATE_VARIANT(bit).
inline int& Variant() {
  static int variant = 0;
  return variant;
}

// Marks a group's start now and its end when the scope ends.
struct GroupMarks {
  int octave;
  std::int64_t g;
  GroupMarks(int octave, std::int64_t g) : octave(octave), g(g) { Mark(kGroupStart, octave, g); }
  ~GroupMarks() { Mark(kGroupEnd, octave, g); }
};

}  // namespace generate_trace

#define GENERATE_TRACE(...) ::generate_trace::Mark(__VA_ARGS__)
#define GENERATE_TRACE_GROUP(group)                                                          \
  const ::generate_trace::GroupMarks groupMarks(                                             \
      __builtin_ctzll((group).lattice->Across().Sides()) - 2, static_cast<std::int64_t>((group).g))
#define GENERATE_TRACE_ON 1
#define GENERATE_VARIANT(bit) ((::generate_trace::Variant() >> (bit)) & 1)
#else
#define GENERATE_TRACE(...) ((void)0)
#define GENERATE_TRACE_GROUP(group) ((void)0)
#define GENERATE_TRACE_ON 0
#define GENERATE_VARIANT(bit) 0
#endif
