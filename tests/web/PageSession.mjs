// What the browser tests and the page's measurements share: the page served
// by Python's http.server and Debian's chromium, headless, each on a free
// port and stopped by its own process id; the canvas read as pixels; the
// render tool's picture of a landscape.
import {execFileSync, spawn} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import {PNG} from 'pngjs';
import puppeteer from 'puppeteer-core';

export const SIDE = 573;

// Serves `folder` on 127.0.0.1 at a port the system picks, or at `port`
// (the same address again, for a page that has kept its files).
export async function startServer(folder, port = 0) {
  const child = spawn('python3', ['-u', '-m', 'http.server', String(port), '--bind', '127.0.0.1',
                                  '--directory', folder], {stdio: ['ignore', 'pipe', 'pipe']});
  const chosen = await new Promise((resolve, reject) => {
    let seen = '';
    child.stdout.on('data', (data) => {
      seen += data;
      const match = /port (\d+)/.exec(seen);
      if (match) resolve(Number(match[1]));
    });
    child.on('exit', (code) => reject(new Error(`http.server ended with ${code}: ${seen}`)));
    setTimeout(() => reject(new Error('http.server did not start')), 10000);
  });
  child.stderr.resume();  // its request log
  return {
    url: `http://127.0.0.1:${chosen}/`,
    port: chosen,
    // Resolves once the server has ended.
    stop: () => {
      const gone = child.exitCode !== null || child.signalCode !== null;
      const ended = gone ? Promise.resolve() : new Promise((resolve) => child.once('exit', resolve));
      stopProcess(child.pid);
      return ended;
    },
  };
}

function stopProcess(pid) {
  try {
    process.kill(pid, 'SIGTERM');
  } catch {
    // already gone
  }
}

// Debian's chromium, headless, with a profile of its own in `profile`.
export async function startBrowser(profile) {
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    userDataDir: profile,
    args,
  });
  const pid = browser.process().pid;
  return {
    browser,
    newPage: () => browser.newPage(),
    stop: async () => {
      await Promise.race([browser.close(), new Promise((resolve) => setTimeout(resolve, 5000))]);
      stopProcess(pid);
    },
  };
}

// Errors on the page's console, uncaught exceptions and failed requests.
export function watchConsole(page) {
  const problems = [];
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console: ${message.text()}`);
  });
  page.on('pageerror', (error) => problems.push(`exception: ${error.message}`));
  page.on('requestfailed', (request) => problems.push(`failed: ${request.url()}`));
  page.on('response', (response) => {
    if (response.status() >= 400) problems.push(`${response.status()}: ${response.url()}`);
  });
  return problems;
}

// The canvas's pixels, as an RGBA image.
export async function readCanvas(page) {
  const url = await page.evaluate(() => document.getElementById('canvas').toDataURL('image/png'));
  return PNG.sync.read(Buffer.from(url.slice(url.indexOf(',') + 1), 'base64'));
}

// markvidd-render's picture of the landscape, decoded; made once per landscape.
export function renderReference(tool, folder, seed, clickY) {
  return PNG.sync.read(fs.readFileSync(renderFiles(tool, folder, seed, clickY).png));
}

// markvidd-render's 16-bit heightmap of the landscape, decoded (RGBA, 16
// bits a channel, gray in the first three).
export function renderHeightmapReference(tool, folder, seed, clickY) {
  return PNG.sync.read(fs.readFileSync(renderFiles(tool, folder, seed, clickY).heightmap), {skipRescale: true});
}

function renderFiles(tool, folder, seed, clickY) {
  const stem = path.join(folder, `reference-${seed}-${clickY}`);
  const files = {png: `${stem}.png`, heightmap: `${stem}-height.png`};
  if (!fs.existsSync(files.png) || !fs.existsSync(files.heightmap)) {
    execFileSync(tool, ['--seed', seed, '--click-y', clickY, '--png', files.png,
                        '--heightmap-png', files.heightmap, '--quiet'], {stdio: 'ignore'});
  }
  return files;
}

// The same color at every pixel (alpha aside).
export function samePixels(a, b) {
  if (!a || a.width !== b.width || a.height !== b.height) return false;
  for (let i = 0; i < a.data.length; i += 4) {
    if (a.data[i] !== b.data[i] || a.data[i + 1] !== b.data[i + 1] || a.data[i + 2] !== b.data[i + 2]) {
      return false;
    }
  }
  return true;
}

// The shift (dx, dy) for which `shown` is `picture` moved right by dx and
// down by dy with wrapping at its edges, or null if there is none.
export function findShift(shown, picture) {
  const w = picture.width, h = picture.height;
  const at = (image, x, y) => {
    const i = 4 * (y * w + x);
    return (image.data[i] << 16) | (image.data[i + 1] << 8) | image.data[i + 2];
  };
  const corner = at(shown, 0, 0);
  for (let dy = 0; dy < h; ++dy) {
    for (let dx = 0; dx < w; ++dx) {
      if (at(picture, (w - dx) % w, (h - dy) % h) !== corner) continue;
      let same = true;
      for (let y = 0; y < h && same; ++y) {
        const py = (y - dy + h) % h;
        for (let x = 0; x < w; ++x) {
          if (at(shown, x, y) !== at(picture, (x - dx + w) % w, py)) {
            same = false;
            break;
          }
        }
      }
      if (same) return {dx, dy};
    }
  }
  return null;
}

// Polls `check` until it holds or `limitMs` has passed (a guard against a
// hang, not a measurement). Returns whether it held.
export async function waitFor(check, limitMs) {
  const end = Date.now() + limitMs;
  for (;;) {
    if (await check()) return true;
    if (Date.now() > end) return false;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}
