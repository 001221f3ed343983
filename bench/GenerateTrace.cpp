// Generate's timeline (GenerateTrace.h): runs Generate on the window's area
// a number of times after a warm-up and writes every thread's marks of each
// call as text, for bench/generate-trace.py to sum up.
//   markvidd-generate-trace [threads (0: all)] [calls] [side] > marks.txt
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Generate.h"
#include "GenerateTrace.h"
#include "Parallel.h"

int main(int argc, char** argv) {
  const int threads = argc > 1 ? std::atoi(argv[1]) : 0;
  const int calls = argc > 2 ? std::atoi(argv[2]) : 200;
  const int side = argc > 3 ? std::atoi(argv[3]) : 573;
  // Variants (bit sets) to alternate call by call: argv[4] ... (default: 0).
  std::vector<int> variants;
  for (int k = 4; k < argc; ++k) variants.push_back(std::atoi(argv[k]));
  if (variants.empty()) variants.push_back(0);
  const ThreadLimit limit(threads);
  Grid heights(side, side);
  InterpolationState interpolation;
  // Rooms for each variant (its low four bits), so that a variant that keeps
  // other rooms (other bands, another schedule) keeps its own from call to
  // call instead of building them again at every other call.
  GenerateRooms rooms[16];
  const auto roomsNow = [&]() -> GenerateRooms& { return rooms[generate_trace::Variant() & 15]; };
  RandomSource random;
  const StatusSink sink = [](const std::string&) {};
  float seconds = 1000;
  for (int k = 0; k < 200; ++k) {
    generate_trace::Variant() = variants[k % variants.size()];
    Generate(heights, interpolation, roomsNow(), random, seconds += 1, sink);
  }
  const auto clock0 = std::chrono::steady_clock::now();
  const auto tick0 = generate_trace::Now();
  for (int call = 0; call < calls; ++call) {
    generate_trace::Clear();
    generate_trace::Variant() = variants[call % variants.size()];
    Generate(heights, interpolation, roomsNow(), random, seconds += 1, sink);
    std::printf("C %d %d\n", call, generate_trace::Variant());
    for (int k = 0; k < generate_trace::kMaxThreads; ++k) {
      const generate_trace::Log& log = generate_trace::Logs()[k];
      for (int e = 0; e < log.count; ++e) {
        const generate_trace::Event& ev = log.events[e];
        std::printf("%d %u %llu %d %lld\n", k, ev.kind, static_cast<unsigned long long>(ev.t),
                    ev.a, static_cast<long long>(ev.b));
      }
    }
  }
  const auto tick1 = generate_trace::Now();
  const double us =
      std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - clock0).count();
  std::printf("R %.6f %d\n", static_cast<double>(tick1 - tick0) / us, ParallelThreads());
}
