// Measures the web page in headless chromium: the size of its files, the
// time from load to the invitation, from a click to the picture (the first
// click at once when the invitation shows, and after a reader's pause), and
// the longest task while the picture scrolls. Prints the figures; asserts
// none.
// The page copies its image to the canvas in an animation frame, so the time
// a picture is drawn is the time of the frame that shows it. Times are in
// the page's clock: load times from the start of the navigation, click
// times from the press event.
// Usage: node WebPage.mjs <page folder> [clicks]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';

import {startBrowser, startServer, waitFor} from '../tests/web/PageSession.mjs';

const [pageDir, clickArg] = process.argv.slice(2);
if (!pageDir) throw new Error('usage: node WebPage.mjs <page folder> [clicks]');
const clicks = Number(clickArg || 10);

// Records, in the page's own clock, when the canvas is drawn and what it
// shows (the hint of the invitation, or a landscape), the presses and the
// tasks over 50 ms.
function instrument() {
  const log = window.markviddTiming = {frames: [], presses: [], longTasks: []};
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (image, ...rest) {
    put.call(this, image, ...rest);
    if (this.canvas.id !== 'canvas') return;
    const d = image.data, w = image.width;
    let hint = false, landscape = false;
    for (let i = 4 * w * (image.height - 20); i < d.length && !hint; i += 4) {
      hint = d[i] > 0 && d[i + 1] === 0 && d[i + 2] === 0;
    }
    for (let i = 0; i < d.length && !landscape; i += 4 * 97) landscape = d[i + 1] > 0 || d[i + 2] > 0;
    log.frames.push({at: performance.now(), hint, landscape});
  };
  addEventListener('pointerdown', (event) => log.presses.push(event.timeStamp), true);
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) log.longTasks.push({at: entry.startTime, ms: entry.duration});
  }).observe({entryTypes: ['longtask']});
}

// The tasks run on the page's main thread in a trace (the renderer's main
// thread that ran the most of them): how many, the longest and the median
// duration in milliseconds.
function longestTasks(events) {
  const mains = new Set(events.filter((e) => e.name === 'thread_name' && e.args && e.args.name === 'CrRendererMain')
                            .map((e) => `${e.pid}:${e.tid}`));
  const byThread = new Map();
  for (const e of events) {
    if ((e.name !== 'RunTask' && e.name !== 'ThreadControllerImpl::RunTask') || e.ph !== 'X') continue;
    const thread = `${e.pid}:${e.tid}`;
    if (!mains.has(thread)) continue;
    if (!byThread.has(thread)) byThread.set(thread, []);
    byThread.get(thread).push(e.dur / 1000);
  }
  const durations = [...byThread.values()].sort((a, b) => b.length - a.length)[0] || [0];
  return {count: durations.length, longest: Math.max(...durations), median: median(durations)};
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (v) => `${v.toFixed(1)} ms`;

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'markvidd-web-bench-'));
const server = await startServer(pageDir);
const browser = await startBrowser(path.join(work, 'profile'));
try {
  let raw = 0, packed = 0, programRaw = 0, programPacked = 0;
  for (const name of fs.readdirSync(pageDir).sort()) {
    const bytes = fs.readFileSync(path.join(pageDir, name));
    const gzipped = zlib.gzipSync(bytes, {level: 9}).length;
    raw += bytes.length;
    packed += gzipped;
    if (name === 'markvidd.js' || name === 'markvidd.wasm') {
      programRaw += bytes.length;
      programPacked += gzipped;
    }
    console.log(`${name}: ${bytes.length} bytes, ${gzipped} gzipped`);
  }
  const kib = (bytes) => `${(bytes / 1024).toFixed(1)} KiB`;
  console.log(`program (js + wasm): ${kib(programRaw)}, ${kib(programPacked)} gzipped`);
  console.log(`page (every file): ${kib(raw)}, ${kib(packed)} gzipped`);

  // The first click at once, in the frame after the invitation shows.
  {
    const page = await browser.newPage();
    await page.setViewport({width: 600, height: 640});
    await page.evaluateOnNewDocument(instrument);
    await page.goto(`${server.url}index.html`);
    await waitFor(() => page.evaluate(() => window.markviddTiming.frames.some((f) => f.hint)), 10000);
    const box = await (await page.$('#canvas')).boundingBox();
    await page.mouse.click(box.x + 286, box.y + 150);
    await waitFor(() => page.evaluate(() => window.markviddTiming.frames.some((f) => f.landscape)), 10000);
    const took = await page.evaluate(() => {
      const log = window.markviddTiming;
      return log.frames.find((f) => f.landscape).at - log.presses[0];
    });
    console.log(`first click at once when the invitation shows: ${ms(took)}`);
    await page.close();
  }

  // Load to invitation, with a warm HTTP cache as a second visit has it and
  // a cold one as the first has it.
  for (const visit of ['first visit', 'second visit']) {
    const page = await browser.newPage();
    await page.setViewport({width: 600, height: 640});
    await page.evaluateOnNewDocument(instrument);
    const fetched = new Set();
    page.on('response', (response) => fetched.add(new URL(response.url()).pathname.slice(1)));
    await page.goto(`${server.url}index.html`);
    await waitFor(() => page.evaluate(() => window.markviddTiming.frames.some((f) => f.hint)), 10000);
    const drawn = await page.evaluate(() => window.markviddTiming.frames.find((f) => f.hint).at);
    console.log(`load to invitation (${visit}): ${ms(drawn)}`);
    if (visit === 'first visit') {
      // What the page itself fetches to show the invitation (the service
      // worker then keeps the rest of the page's files in the background).
      await new Promise((resolve) => setTimeout(resolve, 500));
      let loadedRaw = 0, loadedPacked = 0;
      const names = [...fetched].filter((name) => name && fs.existsSync(path.join(pageDir, name))).sort();
      for (const name of names) {
        const bytes = fs.readFileSync(path.join(pageDir, name));
        loadedRaw += bytes.length;
        loadedPacked += zlib.gzipSync(bytes, {level: 9}).length;
      }
      console.log(`fetched by a first visit (${names.join(', ')}): ${kib(loadedRaw)}, ${kib(loadedPacked)} gzipped`);
    }
    if (visit === 'second visit') {
      // Click to picture: press, build, first tick of the timer; the first
      // click after a second, as a reader takes to read the invitation.
      await new Promise((resolve) => setTimeout(resolve, 1000));
      const box = await (await page.$('#canvas')).boundingBox();
      const results = [];
      for (let i = 0; i < clicks; ++i) {
        const before = await page.evaluate(() => window.markviddTiming.frames.length);
        await page.mouse.click(box.x + 286, box.y + 150 + 20 * i);
        await waitFor(() => page.evaluate((n) => window.markviddTiming.frames.slice(n).some((f) => f.landscape),
                                          before), 10000);
        const {pressed, drawnAt} = await page.evaluate((n) => {
          const log = window.markviddTiming;
          return {pressed: log.presses[log.presses.length - 1],
                  drawnAt: log.frames.slice(n).find((f) => f.landscape).at};
        }, before);
        results.push(drawnAt - pressed);
      }
      const longBuild = await page.evaluate(() => window.markviddTiming.longTasks);
      console.log(`click to picture (${clicks} clicks, the first 1 s after the invitation): first ${ms(results[0])}, ` +
                  `median ${ms(median(results))}, longest ${ms(Math.max(...results))}`);
      console.log(`tasks over 50 ms while building: ${longBuild.length}` +
                  (longBuild.length ? `, longest ${ms(Math.max(...longBuild.map((t) => t.ms)))}` : ''));

      // Scrolling: the pointer far from the middle, for five seconds, with
      // every task of the page's main thread traced.
      await page.evaluate(() => { window.markviddTiming.longTasks.length = 0; });
      await page.mouse.move(box.x + 560, box.y + 20);
      await new Promise((resolve) => setTimeout(resolve, 500));
      await page.tracing.start({categories: ['toplevel', 'devtools.timeline', 'disabled-by-default-devtools.timeline']});
      await new Promise((resolve) => setTimeout(resolve, 5000));
      const trace = JSON.parse(Buffer.from(await page.tracing.stop()).toString('utf8'));
      const tasks = longestTasks(trace.traceEvents);
      const longScroll = await page.evaluate(() => window.markviddTiming.longTasks);
      console.log(`scrolling for 5 s: ${tasks.count} tasks on the page's main thread, longest ` +
                  `${ms(tasks.longest)}, median ${ms(tasks.median)}; tasks over 50 ms: ${longScroll.length}`);
    }
    await page.close();
  }
} finally {
  await browser.stop();
  server.stop();
  fs.rmSync(work, {recursive: true, force: true});
}
