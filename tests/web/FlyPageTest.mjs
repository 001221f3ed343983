// Browser tests of the page's fly view in Debian's chromium, headless: a
// link with a pose opens exactly that frame (the committed reference frame),
// V shows the fly view and puts its pose into the address, the frames change
// while flying, V again shows the top view where it was left, and a click
// while flying builds a new landscape and flies on over it.
// Usage: node FlyPageTest.mjs <page folder> <markvidd-render> <reference frame>
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import {after, before, test} from 'node:test';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import {PNG} from 'pngjs';

import {
  findShift, readCanvas, renderReference, samePixels, startBrowser, startServer, waitFor,
  watchConsole,
} from './PageSession.mjs';

const [pageDir, renderTool, referenceFrame] = process.argv.slice(2);
if (!referenceFrame) {
  throw new Error('usage: node FlyPageTest.mjs <page folder> <markvidd-render> <reference frame>');
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'markvidd-fly-web-'));
let server, browser, failed = false;

before(async () => {
  server = await startServer(pageDir);
  browser = await startBrowser(path.join(work, 'profile'));
});

after(async () => {
  if (browser) await browser.stop();
  if (server) server.stop();
  if (!failed) fs.rmSync(work, {recursive: true, force: true});
});

async function openPage(fragment) {
  const page = await browser.newPage();
  await page.setViewport({width: 600, height: 640});
  const problems = watchConsole(page);
  await page.goto(`${server.url}index.html${fragment}`);
  return {page, problems};
}

function writeImages(name, actual, expected) {
  failed = true;
  const actualPath = path.join(work, `${name}_actual.png`);
  const diffPath = path.join(work, `${name}_diff.png`);
  fs.writeFileSync(actualPath, PNG.sync.write(actual));
  const diff = new PNG({width: expected.width, height: expected.height});
  for (let i = 0; i < expected.data.length; i += 4) {
    const same = actual.data[i] === expected.data[i] && actual.data[i + 1] === expected.data[i + 1] &&
                 actual.data[i + 2] === expected.data[i + 2];
    diff.data.set(same ? [0, 0, 0, 255] : [255, 0, 255, 255], i);
  }
  fs.writeFileSync(diffPath, PNG.sync.write(diff));
  return `see ${actualPath} and ${diffPath}`;
}

// Waits until the canvas shows exactly `expected`.
async function expectFrame(page, expected, name) {
  let shown = null;
  const same = await waitFor(async () => samePixels(shown = await readCanvas(page), expected), 20000);
  if (!same) assert.fail(`${name}: the canvas is not the expected frame; ${writeImages(name, shown, expected)}`);
}

// markvidd-render's --view of the landscape from a pose.
function renderView(seed, clickY, camera) {
  const file = path.join(work, `view-${seed}-${clickY}-${camera}.png`);
  execFileSync(renderTool, ['--seed', seed, '--click-y', clickY, '--view', file, '--camera', camera,
                            '--quiet'], {stdio: 'ignore'});
  return PNG.sync.read(fs.readFileSync(file));
}

test('a link with a pose opens that frame', async () => {
  const {page, problems} = await openPage('#seed=45296.5&y=300&view=fly&camera=200.5,350.25,520,33,-4');
  await expectFrame(page, PNG.sync.read(fs.readFileSync(referenceFrame)), 'fly-link');
  assert.equal(await page.evaluate(() => location.hash),
               '#seed=45296.5&y=300&view=fly&camera=200.5,350.25,520,33,-4');
  await page.close();
  assert.deepEqual(problems, [], 'the console showed errors');
});

test('V flies, the address follows, and V again shows the top view where it was left', async () => {
  const {page, problems} = await openPage('#seed=45296.5&y=300');
  const top = renderReference(renderTool, work, '45296.5', '300');
  await expectFrame(page, top, 'fly-top');
  await page.keyboard.press('v');
  let hash = '';
  assert.ok(await waitFor(async () => /&view=fly&camera=/.test(hash = await page.evaluate(() => location.hash)),
                          10000), `V did not put the fly view into the address: ${hash}`);
  const camera = /camera=([^&]+)/.exec(hash)[1];
  await expectFrame(page, renderView('45296.5', '300', camera), 'fly-v');

  // Flying forward: the frames change, and the address follows.
  const box = await (await page.$('#canvas')).boundingBox();
  await page.mouse.move(box.x + 286, box.y + 40);
  const first = await readCanvas(page);
  assert.ok(await waitFor(async () => !samePixels(await readCanvas(page), first), 5000),
            'flying, the frame stands still');
  assert.ok(await waitFor(async () => (await page.evaluate(() => location.hash)) !== hash, 5000),
            'the address does not follow the flight');

  // Next to the middle the pointer hardly steers: the top view comes back
  // where it was left, within a pixel or two.
  await page.mouse.move(box.x + 286, box.y + 286);
  await page.keyboard.press('v');
  assert.ok(await waitFor(async () => (await page.evaluate(() => location.hash)) === '#seed=45296.5&y=300',
                          5000), 'V again did not give the top view\'s address');
  let shift = null;
  let shown = null;
  assert.ok(await waitFor(async () => (shift = findShift(shown = await readCanvas(page), top)) !== null, 5000),
            `V again does not show the top view; ${shown ? writeImages('fly-top-again', shown, top) : ''}`);
  const near = (d) => Math.min(d, 573 - d) <= 2;
  assert.ok(near(shift.dx) && near(shift.dy), `the top view moved while flying: ${JSON.stringify(shift)}`);
  await page.close();
  assert.deepEqual(problems, [], 'the console showed errors');
});

test('a click in the fly view builds a new landscape and the flight goes on over it', async () => {
  const {page, problems} = await openPage('#seed=45296.5&y=300&view=fly&camera=200.5,350.25,520,33,-4');
  const reference = PNG.sync.read(fs.readFileSync(referenceFrame));
  await expectFrame(page, reference, 'fly-before-click');
  const box = await (await page.$('#canvas')).boundingBox();
  await page.mouse.click(box.x + 286, box.y + 100);
  let hash = '';
  assert.ok(await waitFor(async () => /^#seed=[^&]+&y=100&view=fly&camera=[^&]+$/.test(
                            hash = await page.evaluate(() => location.hash)), 20000),
            `the click did not name a new landscape in the fly view: ${hash}`);
  assert.ok(!hash.startsWith('#seed=45296.5&'), `the click kept the seed: ${hash}`);
  // The new landscape's frames: not the old one's, and no status text (red on black).
  const isLandscape = (image) => {
    let colored = 0;
    for (let i = 0; i < image.data.length; i += 4) colored += image.data[i + 1] || image.data[i + 2] ? 1 : 0;
    return colored > image.data.length / 4 / 10;
  };
  let shown = null;
  assert.ok(await waitFor(async () => isLandscape(shown = await readCanvas(page)) && !samePixels(shown, reference),
                          20000), 'no new landscape in the fly view after the click');
  await page.close();
  assert.deepEqual(problems, [], 'the console showed errors');
});
