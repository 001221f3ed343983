// Takes the README's pictures of the web page: a desktop browser and a
// phone both ways up, each showing the landscape of docs/sample.png.
// Usage: node Screenshots.mjs <page folder> <output folder>
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import {readCanvas, startBrowser, startServer, waitFor} from './PageSession.mjs';

const [pageDir, outDir] = process.argv.slice(2);
if (!pageDir || !outDir) throw new Error('usage: node Screenshots.mjs <page folder> <output folder>');

const shots = [
  {file: 'web-page.png', viewport: {width: 640, height: 640}},
  {file: 'web-phone-upright.png', viewport: {width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 1}},
  {file: 'web-phone-side.png', viewport: {width: 844, height: 390, isMobile: true, hasTouch: true, deviceScaleFactor: 1,
                                          isLandscape: true}},
];

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'markvidd-shots-'));
const server = await startServer(pageDir);
const browser = await startBrowser(path.join(work, 'profile'));
try {
  for (const shot of shots) {
    const page = await browser.newPage();
    await page.setViewport(shot.viewport);
    await page.goto(`${server.url}index.html#seed=45296.5&y=300`);
    await waitFor(async () => {
      const image = await readCanvas(page);
      return image.data[1] > 0 || image.data[2] > 0;
    }, 20000);
    await page.screenshot({path: path.join(outDir, shot.file)});
    await page.close();
  }
} finally {
  await browser.stop();
  server.stop();
  fs.rmSync(work, {recursive: true, force: true});
}
