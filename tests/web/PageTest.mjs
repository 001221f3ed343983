// Browser tests of the web page in Debian's chromium, headless: the
// invitation, a landscape named by the address, a click, scrolling with
// wrapping, the S key's download and a phone's tap. Landscapes are compared
// with markvidd-render's PNG as decoded pixels.
// Usage: node PageTest.mjs <page folder> <markvidd-render>
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import {after, before, test} from 'node:test';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';

import {PNG} from 'pngjs';

import {
  findShift, readCanvas, renderHeightmapReference, renderReference, samePixels, startBrowser,
  startServer, waitFor, watchConsole, SIDE,
} from './PageSession.mjs';

const [pageDir, renderTool] = process.argv.slice(2);
if (!pageDir || !renderTool) throw new Error('usage: node PageTest.mjs <page folder> <markvidd-render>');
const sourceDir = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'markvidd-web-'));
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

// A fresh page at the address; its console and failed requests are watched.
// The desktop's viewport shows the canvas at its own size.
const desktop = {width: 600, height: 640};

async function openPage(fragment = '', viewport = desktop) {
  const page = await browser.newPage();
  await page.setViewport(viewport);
  const problems = watchConsole(page);
  await page.goto(`${server.url}index.html${fragment}`);
  return {page, problems};
}

async function closePage({page, problems}) {
  await page.close();
  assert.deepEqual(problems, [], 'the console showed errors');
}

// Waits until the canvas shows exactly the render tool's picture of the
// landscape; on a mismatch at the end writes _actual and _diff images.
async function expectLandscape(page, seed, clickY, name) {
  const reference = renderReference(renderTool, work, seed, clickY);
  let shown = null;
  const same = await waitFor(async () => {
    shown = await readCanvas(page);
    return samePixels(shown, reference);
  }, 20000);
  if (!same) failWithImages(name, shown, reference);
  return reference;
}

function failWithImages(name, actual, expected) {
  failed = true;
  const actualPath = path.join(work, `${name}_actual.png`);
  const diffPath = path.join(work, `${name}_diff.png`);
  fs.writeFileSync(actualPath, PNG.sync.write(actual));
  const diff = new PNG({width: expected.width, height: expected.height});
  let differing = 0;
  for (let i = 0; i < expected.data.length; i += 4) {
    const same = actual.data[i] === expected.data[i] && actual.data[i + 1] === expected.data[i + 1] &&
                 actual.data[i + 2] === expected.data[i + 2];
    if (!same) ++differing;
    diff.data.set(same ? [0, 0, 0, 255] : [255, 0, 255, 255], i);
  }
  fs.writeFileSync(diffPath, PNG.sync.write(diff));
  assert.fail(`${name}: ${differing} pixels differ from markvidd-render's; see ${actualPath} and ${diffPath}`);
}

// The bounding box of the pixels for which keep(r, g, b) holds.
function inkBox(image, keep, top = 0, bottom = image.height) {
  const box = {left: Infinity, right: -Infinity, top: Infinity, bottom: -Infinity, count: 0};
  for (let y = top; y < bottom; ++y) {
    for (let x = 0; x < image.width; ++x) {
      const i = 4 * (y * image.width + x);
      if (!keep(image.data[i], image.data[i + 1], image.data[i + 2])) continue;
      box.left = Math.min(box.left, x);
      box.right = Math.max(box.right, x);
      box.top = Math.min(box.top, y);
      box.bottom = Math.max(box.bottom, y);
      ++box.count;
    }
  }
  return box;
}

const red = (r, g, b) => r > 0 && g === 0 && b === 0;

test('the page opens with the invitation, centred, and the hint at the bottom left', async () => {
  const session = await openPage();
  const {page} = session;
  const hintRows = 40;
  let shown = null;
  // The hint is printed after the invitation and may come a frame later.
  assert.ok(await waitFor(async () => {
    shown = await readCanvas(page);
    return inkBox(shown, red, 0, SIDE - hintRows).count > 0 && inkBox(shown, red, SIDE - hintRows, SIDE).count > 0;
  }, 10000), 'the canvas never showed the invitation and the hint');
  assert.equal(shown.width, SIDE);
  assert.equal(shown.height, SIDE);
  const other = inkBox(shown, (r, g, b) => (r | g | b) !== 0 && !red(r, g, b));
  assert.equal(other.count, 0, 'only red text on black');
  const invitation = inkBox(shown, red, 0, SIDE - hintRows);
  const middle = (SIDE - 1) / 2;
  assert.ok(Math.abs((invitation.left + invitation.right) / 2 - middle) <= 4,
            `invitation centred across: ${JSON.stringify(invitation)}`);
  assert.ok(Math.abs((invitation.top + invitation.bottom) / 2 - middle) <= 25,
            `invitation centred down: ${JSON.stringify(invitation)}`);
  assert.ok(invitation.right - invitation.left > SIDE / 3, 'the invitation is large text');
  const hint = inkBox(shown, red, SIDE - hintRows, SIDE);
  assert.ok(hint.count > 0 && hint.left <= 4 && hint.bottom >= SIDE - 8,
            `the hint at the bottom left: ${JSON.stringify(hint)}`);
  // No seed yet, and nothing but the link in the footer.
  assert.equal(await page.$eval('footer', (e) => e.innerText), 'Om Markvidd');
  await closePage(session);
});

test('the about page is UTF-8 HTML and reads right', async () => {
  const session = await openPage();
  const {page} = session;
  await Promise.all([page.waitForNavigation(), page.click('footer a[href="about.html"]')]);
  assert.equal(await page.evaluate(() => document.characterSet), 'UTF-8');
  assert.equal(await page.evaluate(() => document.contentType), 'text/html');
  const text = await page.evaluate(() => document.body.innerText);
  assert.ok(text.includes('Högre upp blir mer vatten, längre ner mer land'), text);
  await closePage(session);
});

// Links the page cannot use, and the line each gives in the footer.
const badLinks = [
  ['#seed=abc', 'Fröet i länken är inget tal'],
  ['#seed=1', 'Länken anger ingen höjd (y)'],
  ['#y=99999', 'Länken anger inget frö (seed)'],
  ['#zoom=2', 'Länken anger inget landskap (seed och y)'],
  ['#seed=1&y=2px', 'Höjden i länken är inget tal'],
  ['#seed=1&seed=2&y=3', 'Länken anger fröet två gånger'],
  ['#seed=1&y=2&y=3', 'Länken anger höjden två gånger'],
];

test('a link the page cannot use says why in the footer and shows the start screen', async () => {
  for (const [fragment, line] of badLinks) {
    const session = await openPage(fragment);
    const {page} = session;
    assert.ok(await waitFor(async () => inkBox(await readCanvas(page), red).count > 0, 10000),
              `${fragment}: no invitation`);
    assert.equal(await page.$eval('footer', (e) => e.innerText), `${line} · Om Markvidd`, fragment);
    // Long enough for a landscape to have been built had the link started one.
    await new Promise((resolve) => setTimeout(resolve, 300));
    const shown = await readCanvas(page);
    assert.equal(inkBox(shown, (r, g, b) => (r | g | b) !== 0 && !red(r, g, b)).count, 0,
                 `${fragment}: the canvas shows more than the invitation`);
    await closePage(session);
  }
  // A good link typed in afterwards builds its landscape and clears the line.
  const session = await openPage(badLinks[0][0]);
  await session.page.evaluate(() => { location.hash = '#seed=7&y=250'; });
  await expectLandscape(session.page, '7', '250', 'after-bad-link');
  assert.equal(await session.page.$eval('footer', (e) => e.innerText), 'Frö 7 · Om Markvidd');
  await closePage(session);
});

test('a page whose program cannot be loaded says so on the page', async () => {
  for (const missing of ['markvidd.wasm', 'markvidd.js']) {
    const folder = path.join(work, `without-${missing}`);
    fs.cpSync(pageDir, folder, {recursive: true});
    fs.rmSync(path.join(folder, missing));
    const partial = await startServer(folder);
    const page = await browser.newPage();
    try {
      await page.setViewport(desktop);
      await page.goto(`${partial.url}index.html`);
      assert.ok(await waitFor(() => page.$eval('#failure', (e) => !e.hidden), 10000),
                `without ${missing} the page shows no failure`);
      assert.match(await page.$eval('#failure', (e) => e.innerText), /Markvidd kunde inte starta/);
      assert.equal(await page.$eval('footer', (e) => e.innerText), `${missing} kunde inte hämtas · Om Markvidd`);
      assert.equal(await page.$eval('#canvas', (e) => e.hidden), true);
    } finally {
      await page.close();
      partial.stop();
    }
  }
});

test('the address names a landscape, which the page builds exactly as markvidd-render, also when it changes', async () => {
  const session = await openPage('#seed=45296.5&y=300');
  await expectLandscape(session.page, '45296.5', '300', 'link');
  assert.equal(await session.page.$eval('footer', (e) => e.innerText), 'Frö 45296.5 · Om Markvidd');
  assert.equal(await session.page.evaluate(() => location.hash), '#seed=45296.5&y=300');
  // A landscape typed into the address of the open page.
  await session.page.evaluate(() => { location.hash = '#seed=7&y=250'; });
  await expectLandscape(session.page, '7', '250', 'address-change');
  assert.equal(await session.page.$eval('#seed', (e) => e.textContent), 'Frö 7');
  await closePage(session);
});

test('a click builds a new landscape, shows its status texts and names it in the address', async () => {
  const session = await openPage();
  const {page} = session;
  await waitFor(async () => inkBox(await readCanvas(page), red).count > 0, 10000);
  // Counts the frames painted while a status text (red on black, the hint
  // wiped) was on the canvas.
  await page.evaluate(() => {
    const context = document.getElementById('canvas').getContext('2d');
    window.statusFrames = 0;
    const look = () => {
      const pixels = context.getImageData(0, 0, 573, 573).data;
      let redPixels = 0, otherPixels = 0, hintPixels = 0;
      for (let i = 0; i < pixels.length; i += 4) {
        const r = pixels[i], g = pixels[i + 1], b = pixels[i + 2];
        if (r && !g && !b) {
          ++redPixels;
          if (i >= 4 * 573 * 540) ++hintPixels;
        } else if (r | g | b) {
          ++otherPixels;
        }
      }
      if (redPixels && !otherPixels && !hintPixels) ++window.statusFrames;
      if (!otherPixels) requestAnimationFrame(look);
    };
    requestAnimationFrame(look);
  });
  const box = await (await page.$('#canvas')).boundingBox();
  await page.mouse.click(box.x + 300, box.y + 100);
  assert.ok(await waitFor(async () => /^#seed=[^&]+&y=100$/.test(await page.evaluate(() => location.hash)),
                          20000), 'the address never named the clicked landscape');
  const hash = await page.evaluate(() => location.hash);
  const seed = /seed=([^&]+)/.exec(hash)[1];
  // The seed is the time of day, seconds since midnight by the page's clock.
  const now = await page.evaluate(() => {
    const d = new Date();
    return d.getHours() * 3600 + d.getMinutes() * 60 + d.getSeconds() + d.getMilliseconds() / 1000;
  });
  const age = (now - Number(seed) + 86400) % 86400;
  assert.ok(age < 60, `seed ${seed} is not the time of day, ${now} s`);
  await expectLandscape(page, seed, '100', 'click');
  assert.equal(await page.$eval('#seed', (e) => e.textContent), `Frö ${seed}`);
  assert.ok(await page.evaluate(() => window.statusFrames) > 0,
            'no frame showed a status text while the landscape was built');
  await closePage(session);
});

test('a click while a landscape is being built is ignored', async () => {
  const session = await openPage();
  const {page} = session;
  await waitFor(async () => inkBox(await readCanvas(page), red).count > 0, 10000);
  // Both presses are queued before the program runs again: the second one
  // reaches it through the first build's status texts.
  await page.evaluate(() => {
    const canvas = document.getElementById('canvas');
    const box = canvas.getBoundingClientRect();
    for (const y of [200, 400]) {
      canvas.dispatchEvent(new PointerEvent('pointerdown', {
        clientX: box.left + 10, clientY: box.top + y, button: 0, pointerId: 7, bubbles: true}));
    }
  });
  assert.ok(await waitFor(async () => /&y=200$/.test(await page.evaluate(() => location.hash)), 20000));
  const seed = /seed=([^&]+)/.exec(await page.evaluate(() => location.hash))[1];
  await expectLandscape(page, seed, '200', 'ignored-click');
  // Long enough for a second build to have finished had it started.
  await new Promise((resolve) => setTimeout(resolve, 1500));
  assert.equal(await page.evaluate(() => location.hash), `#seed=${seed}&y=200`);
  await closePage(session);
});

test('the picture scrolls toward the pointer and wraps around', async () => {
  const session = await openPage('#seed=45296.5&y=300');
  const {page} = session;
  const reference = await expectLandscape(page, '45296.5', '300', 'scroll-start');
  const box = await (await page.$('#canvas')).boundingBox();
  // Right of the middle: the view travels right, the picture moves left.
  await page.mouse.move(box.x + 500, box.y + 286);
  // Two pictures some ticks apart, each the landscape shifted with wrapping.
  const shifts = [];
  const shiftNow = async (name) => {
    const shown = await readCanvas(page);
    const shift = findShift(shown, reference);
    if (!shift) failWithImages(name, shown, reference);
    return shift;
  };
  await new Promise((resolve) => setTimeout(resolve, 300));
  shifts.push(await shiftNow('scroll-0'));
  assert.ok(await waitFor(async () => {
    const shift = await shiftNow('scroll-1');
    if (shift.dx === shifts[0].dx) return false;
    shifts.push(shift);
    return true;
  }, 10000), `the picture did not move: ${JSON.stringify(shifts)}`);
  const moved = (shifts[0].dx - shifts[1].dx + SIDE) % SIDE;
  assert.ok(moved > 0 && moved < SIDE / 2, `the picture moved left: ${JSON.stringify(shifts)}`);
  assert.ok(shifts.some((s) => s.dx > 0), 'the copies meet inside the view');
  await closePage(session);
});

// Files downloaded into a folder of their own, once complete.
async function downloadsInto(name) {
  const folder = path.join(work, name);
  fs.mkdirSync(folder);
  const client = await browser.browser.target().createCDPSession();
  await client.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: folder});
  return {
    folder,
    // Waits for the files of these names; returns their paths.
    expect: async (names) => {
      const paths = names.map((n) => path.join(folder, n));
      const complete = await waitFor(async () => paths.every((p) => fs.existsSync(p)) &&
                                                  !fs.readdirSync(folder).some((n) => n.endsWith('.crdownload')),
                                     20000);
      assert.ok(complete, `expected ${names.join(', ')}; the folder holds ${fs.readdirSync(folder)}`);
      return paths;
    },
  };
}

// The same 16-bit gray at every pixel: `saved` decoded with skipRescale.
function sameHeightmap(saved, reference) {
  if (saved.width !== reference.width || saved.height !== reference.height || saved.depth !== 16) return false;
  for (let i = 0; i < reference.data.length; i += 4) {
    if (saved.data[i] !== reference.data[i] || saved.data[i + 1] !== reference.data[i + 1] ||
        saved.data[i + 2] !== reference.data[i + 2]) {
      return false;
    }
  }
  return true;
}

// The tEXt fields of a PNG file, by keyword.
function textFields(file) {
  const bytes = fs.readFileSync(file);
  const fields = {};
  for (let at = 8; at + 8 <= bytes.length;) {
    const length = bytes.readUInt32BE(at);
    const data = bytes.subarray(at + 8, at + 8 + length);
    if (bytes.toString('latin1', at + 4, at + 8) === 'tEXt') {
      const end = data.indexOf(0);
      fields[data.toString('latin1', 0, end)] = data.toString('latin1', end + 1);
    }
    at += 12 + length;
  }
  return fields;
}

// The seed 891.3265's double has two 16-digit forms: the tool's JSON prints
// the one that JavaScript does not.
for (const [seed, clickY] of [['45296.5', '300'], ['891.3265', '291.37']]) {
  test(`S downloads the picture and its 16-bit heightmap of ${seed}, ${clickY}, equal to the tool's files, with its text fields`, async () => {
    const session = await openPage(`#seed=${seed}&y=${clickY}`);
    const {page} = session;
    const name = `save-${seed}-${clickY}`;
    const reference = await expectLandscape(page, seed, clickY, name);
    const downloads = await downloadsInto(`downloads-${seed}-${clickY}`);
    await page.keyboard.press('s');
    const names = [`markvidd-${seed}-${clickY}.png`, `markvidd-${seed}-${clickY}-height.png`];
    const [picture, heightmap] = await downloads.expect(names);
    await closePage(session);
    const saved = PNG.sync.read(fs.readFileSync(picture));
    if (!samePixels(saved, reference)) failWithImages(name, saved, reference);
    const savedHeights = PNG.sync.read(fs.readFileSync(heightmap), {skipRescale: true});
    const heightsReference = renderHeightmapReference(renderTool, work, seed, clickY);
    if (!sameHeightmap(savedHeights, heightsReference)) {
      failed = true;
      const actualPath = path.join(work, `${name}-heightmap_actual.png`);
      fs.copyFileSync(heightmap, actualPath);
      const diff = new PNG({width: SIDE, height: SIDE});
      for (let i = 0; i < diff.data.length; i += 4) {
        const same = savedHeights.data[i] === heightsReference.data[i];
        diff.data.set(same ? [0, 0, 0, 255] : [255, 0, 255, 255], i);
      }
      const diffPath = path.join(work, `${name}-heightmap_diff.png`);
      fs.writeFileSync(diffPath, PNG.sync.write(diff));
      assert.fail(`the heightmap differs from markvidd-render's; see ${actualPath} and ${diffPath}`);
    }
    // The tool's files of the same names carry the same fields, text for text.
    const toolFolder = path.join(work, `tool-${seed}-${clickY}`);
    fs.mkdirSync(toolFolder);
    const [toolPicture, toolHeightmap] = names.map((n) => path.join(toolFolder, n));
    execFileSync(renderTool, ['--seed', seed, '--click-y', clickY, '--png', toolPicture,
                              '--heightmap-png', toolHeightmap, '--quiet']);
    for (const [download, toolFile] of [[picture, toolPicture], [heightmap, toolHeightmap]]) {
      const fields = textFields(download);
      const expected = textFields(toolFile);
      assert.deepEqual(Object.keys(expected).sort(), ['Description', 'Markvidd', 'Software']);
      for (const key of Object.keys(expected)) {
        assert.equal(fields[key], expected[key], `${path.basename(download)}: ${key}`);
      }
    }
    // The download is enough to make its picture again.
    const again = path.join(toolFolder, 'again.png');
    execFileSync(renderTool, ['--like', picture, '--png', again, '--quiet']);
    const remade = PNG.sync.read(fs.readFileSync(again));
    if (!samePixels(remade, saved)) failWithImages(`${name}-like`, remade, saved);
  });
}

test('Ctrl+C copies the page\'s address for the landscape on the screen', async () => {
  const session = await openPage('#seed=45296.5&y=300');
  const {page} = session;
  await browser.browser.defaultBrowserContext().overridePermissions(server.url.replace(/\/$/, ''),
                                                                    ['clipboard-read', 'clipboard-write',
                                                                     'clipboard-sanitized-write']);
  await expectLandscape(page, '45296.5', '300', 'copy');
  await page.evaluate(() => navigator.clipboard.writeText('nothing yet'));
  await page.keyboard.down('Control');
  await page.keyboard.press('c');
  await page.keyboard.up('Control');
  let copied = '';
  assert.ok(await waitFor(async () => {
    copied = await page.evaluate(() => navigator.clipboard.readText());
    return copied !== 'nothing yet';
  }, 5000), 'nothing was copied');
  assert.equal(copied, `${server.url}index.html#seed=45296.5&y=300`);
  await closePage(session);
});

test('F enters and leaves full screen, and so does a double tap', async () => {
  const session = await openPage('#seed=45296.5&y=300');
  const {page} = session;
  await expectLandscape(page, '45296.5', '300', 'full-screen');
  const fullScreen = () => page.evaluate(() => document.fullscreenElement === document.documentElement);
  await page.keyboard.press('f');
  assert.ok(await waitFor(fullScreen, 5000), 'F did not enter full screen');
  await page.keyboard.press('f');
  assert.ok(await waitFor(async () => !(await fullScreen()), 5000), 'F did not leave full screen');
  await closePage(session);

  // On a phone: the first tap clicks, the second one soon after toggles.
  const phone = await openPage('', phones[0].viewport);
  await waitFor(async () => inkBox(await readCanvas(phone.page), red).count > 0, 10000);
  const layout = await pageLayout(phone.page);
  const at = [layout.canvas.left + layout.canvas.width / 2, layout.canvas.top + layout.canvas.height / 2];
  const doubleTap = async () => {
    await phone.page.touchscreen.tap(...at);
    await phone.page.touchscreen.tap(...at);
  };
  await doubleTap();
  assert.ok(await waitFor(() => phone.page.evaluate(() => !!document.fullscreenElement), 5000),
            'a double tap did not enter full screen');
  assert.ok(await waitFor(async () => /&y=/.test(await phone.page.evaluate(() => location.hash)), 20000),
            'the first tap built no landscape');
  await new Promise((resolve) => setTimeout(resolve, 400));  // not a third tap of the same double tap
  await doubleTap();
  assert.ok(await waitFor(() => phone.page.evaluate(() => !document.fullscreenElement), 5000),
            'a double tap did not leave full screen');
  await closePage(phone);
});

test('where the browser can share, the footer offers "Dela" with the address', async () => {
  const page = await browser.newPage();
  await page.setViewport(desktop);
  await page.evaluateOnNewDocument(() => {
    navigator.share = (data) => {
      window.shared = data;
      return Promise.resolve();
    };
  });
  const problems = watchConsole(page);
  await page.goto(`${server.url}index.html#seed=45296.5&y=300`);
  await expectLandscape(page, '45296.5', '300', 'share');
  assert.equal(await page.$eval('footer', (e) => e.innerText), 'Frö 45296.5 · Dela · Om Markvidd');
  await page.click('#share a');
  assert.ok(await waitFor(() => page.evaluate(() => !!window.shared), 5000), 'Dela shared nothing');
  assert.deepEqual(await page.evaluate(() => window.shared),
                   {title: 'Markvidd', url: `${server.url}index.html#seed=45296.5&y=300`});
  await closePage({page, problems});
});

// Drops a file of these bytes onto the page's canvas.
function dropFile(page, name, bytes) {
  return page.evaluate((name, base64) => {
    const data = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const transfer = new DataTransfer();
    transfer.items.add(new File([data], name, {type: 'image/png'}));
    document.getElementById('canvas').dispatchEvent(
        new DragEvent('drop', {dataTransfer: transfer, bubbles: true, cancelable: true}));
  }, name, Buffer.from(bytes).toString('base64'));
}

test('a saved picture dropped onto the page opens its landscape; other files say why not', async () => {
  const saving = await openPage('#seed=7&y=250');
  await expectLandscape(saving.page, '7', '250', 'drop-save');
  const downloads = await downloadsInto('drop-downloads');
  await saving.page.keyboard.press('s');
  const [picture] = await downloads.expect(['markvidd-7-250.png', 'markvidd-7-250-height.png']);
  await closePage(saving);

  const session = await openPage();
  const {page} = session;
  await waitFor(async () => inkBox(await readCanvas(page), red).count > 0, 10000);
  const plain = PNG.sync.write(new PNG({width: 2, height: 2}));
  const large = path.join(work, 'large.png');
  execFileSync(renderTool, ['--seed', '11', '--click-y', '100', '--size', '1025x1025', '--png', large, '--quiet']);
  for (const [name, bytes, line] of [
    ['plain.png', plain, 'plain.png bär inget landskap'],
    ['notes.txt', Buffer.from('seed=7&y=250'), 'notes.txt är ingen PNG-bild'],
    ['large.png', fs.readFileSync(large),
     'large.png är ett landskap som sidan inte kan visa (bara 573 × 573 med fönstrets inställningar)'],
  ]) {
    await dropFile(page, name, bytes);
    assert.ok(await waitFor(async () => (await page.$eval('footer', (e) => e.innerText)) === `${line} · Om Markvidd`,
                            5000), `${name}: the footer shows ${await page.$eval('footer', (e) => e.innerText)}`);
  }
  // The page's own download names it in its Markvidd field's settings.
  await dropFile(page, path.basename(picture), fs.readFileSync(picture));
  await expectLandscape(page, '7', '250', 'drop');
  assert.equal(await page.evaluate(() => location.hash), '#seed=7&y=250');
  assert.equal(await page.$eval('footer', (e) => e.innerText), 'Frö 7 · Om Markvidd');
  // The render tool's file names it in its Markvidd field's settings.
  renderReference(renderTool, work, '11', '100');
  await dropFile(page, 'land.png', fs.readFileSync(path.join(work, 'reference-11-100.png')));
  await expectLandscape(page, '11', '100', 'drop-tool');
  // A file with the command in a compressed iTXt field.
  const withText = withITxt(plain, 'Description', 'markvidd-render --seed 45296.5 --click-y 300 --png land.png');
  await dropFile(page, 'itxt.png', withText);
  await expectLandscape(page, '45296.5', '300', 'drop-itxt');
  await closePage(session);
});

// The PNG with a compressed iTXt field put in before its IEND chunk.
function withITxt(png, keyword, text) {
  const data = Buffer.concat([Buffer.from(keyword, 'latin1'), Buffer.from([0, 1, 0, 0, 0]),
                              zlib.deflateSync(Buffer.from(text, 'utf8'))]);
  const type = Buffer.from('iTXt', 'latin1');
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(zlib.crc32(Buffer.concat([type, data])));
  const end = png.length - 12;  // IEND: no data
  return Buffer.concat([png.subarray(0, end), length, type, data, crc, png.subarray(end)]);
}

// Phones held both ways up, as device emulation shows them.
const phones = [
  {name: 'upright', viewport: {width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 3}},
  {name: 'on its side', viewport: {width: 844, height: 390, isMobile: true, hasTouch: true,
                                   deviceScaleFactor: 3, isLandscape: true}},
];

// Where the canvas and the footer are, and how far the page has scrolled.
function pageLayout(page) {
  return page.evaluate(() => {
    const box = (e) => {
      const r = e.getBoundingClientRect();
      return {left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height};
    };
    const root = document.scrollingElement;
    return {canvas: box(document.getElementById('canvas')), footer: box(document.querySelector('footer')),
            width: innerWidth, height: innerHeight, scrollX: root.scrollLeft, scrollY: root.scrollTop,
            scrollHeight: root.scrollHeight};
  });
}

function assertInside(inner, layout, what) {
  assert.ok(inner.left >= 0 && inner.top >= 0 && inner.right <= layout.width + 0.5 &&
            inner.bottom <= layout.height + 0.5 && inner.width > 0 && inner.height > 0,
            `${what} is not inside the ${layout.width} x ${layout.height} viewport: ${JSON.stringify(inner)}`);
}

for (const phone of phones) {
  test(`a phone ${phone.name}: the canvas and the footer fit, a tap clicks at the mapped height`, async () => {
    const session = await openPage('', phone.viewport);
    const {page} = session;
    await waitFor(async () => inkBox(await readCanvas(page), red).count > 0, 10000);
    const layout = await pageLayout(page);
    assertInside(layout.canvas, layout, 'the canvas');
    assertInside(layout.footer, layout, 'the footer');
    assert.ok(layout.canvas.bottom <= layout.footer.top + 0.5, 'the canvas overlaps the footer');
    // The picture takes the room there is: the width upright, the height on its side.
    const room = Math.min(layout.width, layout.footer.top);
    assert.ok(layout.canvas.width >= 0.9 * room, `the canvas is small: ${JSON.stringify(layout)}`);
    assert.equal(layout.scrollHeight, layout.height, 'the page is taller than the screen');

    const tap = {x: Math.round(layout.canvas.left + layout.canvas.width / 2),
                 y: Math.round(layout.canvas.top + layout.canvas.height / 4)};
    await page.touchscreen.tap(tap.x, tap.y);
    const expected = Math.fround((tap.y - layout.canvas.top) * SIDE / layout.canvas.height);
    assert.ok(await waitFor(async () => /&y=/.test(await page.evaluate(() => location.hash)), 20000),
              'the tap built no landscape');
    const hash = await page.evaluate(() => location.hash);
    const [, seed, clickY] = /seed=([^&]+)&y=(.+)$/.exec(hash);
    assert.ok(Math.abs(Number(clickY) - expected) < 1e-3, `tapped at ${expected}, built ${hash}`);
    await expectLandscape(page, seed, clickY, `tap-${phone.viewport.width}`);
    await closePage(session);
  });
}

test('a swipe on a phone steers the picture, builds nothing and scrolls nothing', async () => {
  const session = await openPage('#seed=45296.5&y=300', phones[0].viewport);
  const {page} = session;
  const reference = await expectLandscape(page, '45296.5', '300', 'swipe-start');
  const layout = await pageLayout(page);
  const {left, top, width, height} = layout.canvas;
  const start = findShift(await readCanvas(page), reference);
  // Up the canvas and far to the right: the view travels there.
  await page.touchscreen.touchStart(left + width / 2, top + height / 2);
  for (let step = 1; step <= 8; ++step) {
    await page.touchscreen.touchMove(left + width / 2 + step * width / 20, top + height / 2 - step * height / 20);
  }
  await page.touchscreen.touchEnd();
  let shown = null;
  assert.ok(await waitFor(async () => {
    shown = findShift(await readCanvas(page), reference);
    return shown && (shown.dx !== start.dx || shown.dy !== start.dy);
  }, 10000), `the picture did not move: ${JSON.stringify(start)}`);
  const after = await pageLayout(page);
  assert.deepEqual([after.scrollX, after.scrollY], [0, 0], 'the page scrolled');
  assert.deepEqual(after.canvas, layout.canvas, 'the canvas moved on the page');
  assert.equal(await page.evaluate(() => location.hash), '#seed=45296.5&y=300', 'the swipe built a landscape');
  await closePage(session);
});

// Waits until the page is controlled by its service worker, which has kept
// its files.
async function waitForServiceWorker(page) {
  assert.ok(await waitFor(() => page.evaluate(() => !!navigator.serviceWorker.controller), 20000),
            'no service worker took the page');
}

test('the page installs: a manifest with icons and a service worker', async () => {
  const session = await openPage();
  const {page} = session;
  await waitForServiceWorker(page);
  const client = await page.createCDPSession();
  const {installabilityErrors} = await client.send('Page.getInstallabilityErrors');
  assert.deepEqual(installabilityErrors, []);
  const manifest = await page.evaluate(() => fetch('manifest.webmanifest').then((r) => r.json()));
  for (const icon of manifest.icons) {
    assert.equal(await page.evaluate((src) => fetch(src).then((r) => r.status), icon.src), 200, icon.src);
  }
  await closePage(session);
});

test('after a first visit the page opens and builds landscapes offline; a new build replaces the kept files', async () => {
  const folder = path.join(work, 'offline-page');
  fs.cpSync(pageDir, folder, {recursive: true});
  // The first build dates from a minute ago. The server tells a revalidating
  // browser "not modified" while a file's time, in whole seconds, is no
  // later than the copy the browser holds: a new build made within the same
  // second as the first one (the steps between can take under a second)
  // would never reach the browser.
  const firstBuilt = new Date(Date.now() - 60000);
  for (const file of fs.readdirSync(folder)) {
    fs.utimesSync(path.join(folder, file), firstBuilt, firstBuilt);
  }
  let site = await startServer(folder);
  let page = await browser.newPage();
  try {
    await page.setViewport(desktop);
    await page.goto(`${site.url}index.html`);
    await waitForServiceWorker(page);
    const firstCaches = await page.evaluate(() => caches.keys());

    // No server: nothing of the page can come from the network, and the
    // kept files serve it. (The browser's own offline emulation is left out:
    // it reaches the service worker as well, and the next build's worker
    // must fetch its files.)
    await site.stop();
    await page.reload();
    await waitFor(async () => inkBox(await readCanvas(page), red).count > 0, 10000);
    const box = await (await page.$('#canvas')).boundingBox();
    await page.mouse.click(box.x + 300, box.y + 200);
    assert.ok(await waitFor(async () => /&y=200$/.test(await page.evaluate(() => location.hash)), 20000),
              'no landscape was built offline');
    const seed = /seed=([^&]+)/.exec(await page.evaluate(() => location.hash))[1];
    await expectLandscape(page, seed, '200', 'offline');

    // A new build of the page at the same address: its service worker keeps
    // the new files and drops the old ones.
    fs.appendFileSync(path.join(folder, 'about.html'), '<!-- a new build -->\n');
    execFileSync('cmake', [`-DPAGE=${folder}`, `-DTEMPLATE=${path.join(sourceDir, 'app/web/sw.js.in')}`,
                           '-P', path.join(sourceDir, 'app/web/ServiceWorker.cmake')]);
    site = await startServer(folder, site.port);
    // A visitor coming back: a new tab, whose visit makes the browser look
    // for a newer worker.
    await page.close();
    page = await browser.newPage();
    await page.setViewport(desktop);
    // What the browser says of its workers, for the message if the new one
    // never takes over.
    const workers = [];
    const devtools = await page.createCDPSession();
    devtools.on('ServiceWorker.workerVersionUpdated', ({versions}) => {
      for (const v of versions) workers.push(`${v.versionId}:${v.status}/${v.runningStatus}`);
    });
    devtools.on('ServiceWorker.workerErrorReported', ({errorMessage}) => {
      workers.push(`error: ${errorMessage.errorMessage} (${errorMessage.sourceURL}:${errorMessage.lineNumber})`);
    });
    await devtools.send('ServiceWorker.enable');
    await page.goto(`${site.url}index.html`);
    let nowCaches = [];
    let updateError = '';
    let visits = 0;
    const replaced = await waitFor(async () => {
      // The visit asked for a newer worker; every two seconds the page asks
      // again, unless one is on its way (asking while the browser installs
      // one may start it over: the failures seen on busy machines, asking
      // every 50 ms, never had a worker installing).
      const ask = ++visits % 40 === 0;
      [nowCaches, updateError] = await page.evaluate(async (ask) => {
        const r = await navigator.serviceWorker.getRegistration();
        const error = !ask || r.installing || r.waiting ? '' :
          await r.update().then(() => '', (e) => String(e));
        return [await caches.keys(), error];
      }, ask);
      return nowCaches.length === 1 && nowCaches[0] !== firstCaches[0];
    }, 30000);
    if (!replaced) {
      const state = await page.evaluate(async () => {
        const r = await navigator.serviceWorker.getRegistration();
        const served = await fetch('sw.js', {cache: 'no-store'}).then((x) => x.text());
        return {installing: !!r.installing, waiting: !!r.waiting, active: r.active && r.active.state,
                served: /version = '(\w+)'/.exec(served)[1]};
      });
      assert.fail(`the kept files were not replaced: ${firstCaches} then ${nowCaches}; ` +
                  `${JSON.stringify(state)}; last update: ${updateError || 'no error'}; ` +
                  `workers: ${[...new Set(workers)].slice(-12).join(', ')}`);
    }
    await site.stop();
    await page.goto(`${site.url}about.html`);
    assert.match(await page.content(), /a new build/);
  } finally {
    await page.close();
    await site.stop();
  }
});
