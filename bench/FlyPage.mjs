// Measures the page's fly view in headless chromium: frames a second while
// flying, and the frame time, from the display frame that asks for a frame
// to the program handing the drawn frame to the canvas (the flight's step,
// the 573 x 573 frame in WebAssembly and the wake-up in between). Prints the
// figures; asserts none.
// Usage: node FlyPage.mjs <page folder> [seconds, default 5]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import {startBrowser, startServer, waitFor} from '../tests/web/PageSession.mjs';

const [pageDir, secondsArg] = process.argv.slice(2);
if (!pageDir) throw new Error('usage: node FlyPage.mjs <page folder> [seconds]');
const seconds = Number(secondsArg || 5);

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'markvidd-fly-page-'));
const server = await startServer(pageDir);
const browser = await startBrowser(path.join(work, 'profile'));
try {
  const page = await browser.newPage();
  await page.setViewport({width: 600, height: 640});
  await page.goto(`${server.url}index.html#seed=45296.5&y=300&view=fly&camera=200.5,350.25,520,33,-4`);
  await waitFor(() => page.evaluate(() => typeof markvidd === 'object' && markvidd.frames !== 0), 20000);
  const box = await (await page.$('#canvas')).boundingBox();
  await page.mouse.move(box.x + 320, box.y + 150);  // forward, turning slowly
  await page.evaluate(() => {
    const log = window.markviddFly = [];
    const present = markvidd.present;
    markvidd.present = function (...args) {
      if (markvidd.lastFrame >= 0) log.push(performance.now() - markvidd.lastFrame);
      return present.apply(this, args);
    };
  });
  await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
  const times = (await page.evaluate(() => window.markviddFly)).sort((a, b) => a - b);
  const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
  console.log(`fly view on the page: ${(times.length / seconds).toFixed(1)} frames a second over ${seconds} s; ` +
              `frame time median ${at(0.5).toFixed(2)} ms, 90% ${at(0.9).toFixed(2)} ms, ` +
              `longest ${times[times.length - 1].toFixed(2)} ms`);
} finally {
  await browser.stop();
  server.stop();
  fs.rmSync(work, {recursive: true, force: true});
}
