#!/usr/bin/env python3
# Sums up Generate's timeline (src/synthesis/GenerateTrace.h): reads the
# marks that markvidd-generate-trace writes and prints, call by call summed
# up as the median and the tenth percentile (per variant, if the calls took
# several), where the time went, in microseconds from the call's start.
#   cmake -S . -B build-trace -DMARKVIDD_GENERATE_TRACE=ON -DMARKVIDD_TESTS=OFF
#   cmake --build build-trace --target markvidd-generate-trace
#   build-trace/markvidd-generate-trace 0 200 > marks.txt   # all cores, 200 calls
#   bench/generate-trace.py marks.txt
import statistics
import sys
from collections import defaultdict

(GENERATE_BEGIN, GENERATE_END, LOOP_BEGIN, LOOP_BODY, LOOP_BODY_END, LOOP_END, GROUP_START,
 GROUP_PLACED, GROUP_END, WAIT_ABOVE, WAIT_PLACES, TASK_START, TASK_END, ROOMS_READY,
 PASSES_STARTED) = range(15)


def read(path):
    calls, rate = [], None
    for line in open(path):
        p = line.split()
        if p[0] == 'C':
            calls.append((int(p[2]), []))
        elif p[0] == 'R':
            rate = float(p[1])
        else:
            calls[-1][1].append(tuple(int(x) for x in p))
    return calls, rate


def summary(events, rate, figures):
    by = defaultdict(list)
    for thread, kind, t, a, b in events:
        by[thread].append((kind, t, a, b))
    caller = next(th for th, evs in by.items() if any(e[0] == GENERATE_BEGIN for e in evs))
    t0 = next(e[1] for e in by[caller] if e[0] == GENERATE_BEGIN)
    us = lambda t: (t - t0) / rate
    first = lambda kind: next(us(e[1]) for e in by[caller] if e[0] == kind)
    end, loop_begin, loop_end = first(GENERATE_END), first(LOOP_BEGIN), first(LOOP_END)
    span = loop_end - loop_begin
    add = lambda name, value: figures[name].append(value)
    add('call', end)
    add('before the loop', loop_begin)
    add('  rooms found', first(ROOMS_READY))
    add('  passes started', first(PASSES_STARTED))
    add('the loop', span)
    add('after the loop', end - loop_end)
    starts, busy, waits_above, waits_places, finest, coarser, tasks = [], 0, 0, 0, [], 0, []
    finest_octave = max((e[2] for evs in by.values() for e in evs if e[0] == GROUP_START),
                        default=0)
    for thread, evs in by.items():
        body = [us(e[1]) for e in evs if e[0] == LOOP_BODY]
        if body:
            starts.append(body[0] - loop_begin)
        group = None
        for kind, t, a, b in evs:
            if kind == GROUP_START:
                group = [us(t), a, None, 0]
            elif kind == GROUP_PLACED:
                group[2] = us(t)
            elif kind == GROUP_END:
                length = us(t) - group[0]
                busy += length
                if group[1] == finest_octave:
                    finest.append((group[0], group[2] or us(t), us(t), group[3]))
                else:
                    coarser += length
            elif kind == WAIT_ABOVE:
                waits_above += b / rate
                if group:
                    group[3] += b / rate
            elif kind == WAIT_PLACES:
                waits_places += b / rate
            elif kind == TASK_START:
                task = (us(t), a)
            elif kind == TASK_END:
                tasks.append((task[0], us(t), task[1], thread))
    starts.sort()
    add('threads in the loop', len(starts))
    add('  the second starts after', starts[1] if len(starts) > 1 else 0)
    add('  the median one after', statistics.median(starts))
    add('  the last one after', starts[-1])
    add('groups busy, all threads', busy)
    add('  coarser octaves', coarser)
    add('  waits for the group above', waits_above)
    add('  waits for places', waits_places)
    add('idle in the loop, all threads', len(starts) * span - busy - sum(e - s for s, e, _, _ in tasks))
    if finest:
        finest.sort()
        add('finest: first group starts', finest[0][0] - loop_begin)
        add('finest: last group placed', max(f[1] for f in finest) - loop_begin)
        add('finest: a group, lattice', statistics.mean(f[1] - f[0] for f in finest))
        add('finest: a group, lattice less waits',
            statistics.mean(f[1] - f[0] - f[3] for f in finest))
        add('finest: a group, fill', statistics.mean(f[2] - f[1] for f in finest))
        add('finest: groups start apart',
            (finest[-1][0] - finest[0][0]) / max(1, len(finest) - 1))
    parts = {e[2]: us(e[1]) - loop_begin for evs in by.values() for e in evs if e[0] == LOOP_BODY_END}
    if len(parts) == 2 and finest and not any(f[1] != f[2] for f in finest):
        # FinestBeside: part 0 places the finest octave on the calling
        # thread, part 1 runs the coarser ones beside it.
        add('beside: finest part ends', parts[0])
        add('beside: coarser part ends', parts[1])
        add('beside: finest steps busy', sum(f[2] - f[0] for f in finest))
        add('beside: finest octave added', sum(e - s for s, e, a, _ in tasks if a < 0))
        add('beside: coarser sums', sum(e - s for s, e, a, _ in tasks if a >= 0))
    if tasks:
        add('fill tasks busy, all threads', sum(e - s for s, e, _, _ in tasks))
        add('threads filling', len({th for _, _, _, th in tasks}))
        add('fill: first task starts', min(s for s, _, _, _ in tasks) - loop_begin)
        add('fill: last task ends', max(e for _, e, _, _ in tasks) - loop_begin)


def main():
    calls, rate = read(sys.argv[1])
    figures = defaultdict(lambda: defaultdict(list))
    for variant, events in calls:
        summary(events, rate, figures[variant])
    variants = sorted(figures)
    names = []
    for v in variants:
        names += [n for n in figures[v] if n not in names]
    print('%d calls; median / tenth percentile, microseconds' % len(calls))
    print('%-40s' % '' + ''.join('%20s' % ('variant %d' % v) for v in variants))
    for name in names:
        row = '%-40s' % name
        for v in variants:
            x = sorted(figures[v][name])
            row += '%11.1f /%7.1f' % (statistics.median(x), x[len(x) // 10]) if x else '%20s' % '-'
        print(row)


main()
