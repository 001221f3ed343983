// The page's downloads' Markvidd field, made in JavaScript, against the text
// markvidd-render writes for the same landscape: numbers whose double the
// tool prints with other digits than JavaScript's shortest, both notations
// and their borders, signs and zero.
// Usage: node LandscapeTextTest.mjs <markvidd-render>
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {test} from 'node:test';

import {landscapeTexts} from '../../app/web/LandscapeText.mjs';

const [renderTool] = process.argv.slice(2);
if (!renderTool) throw new Error('usage: node LandscapeTextTest.mjs <markvidd-render>');

const cases = [
  // [seed, click-y]
  ['45296.5', '300'],
  ['891.3265', '291.37'],     // 891.3264770507812 in JavaScript, ...813 in the tool
  ['0.1', '-0.001'],          // 0.10000000149011612; a click above the picture
  ['0', '286.5'],             // zeros: the seed, the sea level
  ['-7', '573'],
  ['1e20', '-3e-7'],          // scientific notation, both signs of the exponent
  ['123456790000000', '0.0001'],  // the last plain magnitudes
  ['1e15', '0.00001'],        // the first scientific ones
  ['3.4028235e38', '1e-38'],  // the largest float, a small normal one
  ['1e-45', '86399.99'],      // the smallest subnormal float
];

test('the Markvidd field equals the tool\'s text for every number', () => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'markvidd-landscape-text-'));
  try {
    for (const [seed, clickY] of cases) {
      const file = path.join(work, 'settings.json');
      execFileSync(renderTool, ['--seed', seed, '--click-y', clickY, '--metadata', file, '--quiet']);
      // The file is the field's text and a line ending.
      const expected = fs.readFileSync(file, 'utf8').replace(/\n$/, '');
      const settings = JSON.parse(expected);
      const landscape = {seed: Math.fround(Number(seed)), clickY: Math.fround(Number(clickY)),
                         land: settings.palette.land, water: settings.palette.water,
                         software: settings.software};
      const texts = landscapeTexts(landscape, settings.command);
      assert.equal(texts.Markvidd, expected, `--seed ${seed} --click-y ${clickY}`);
      assert.equal(texts.Description, settings.command);
      assert.equal(texts.Software, settings.software);
    }
  } finally {
    fs.rmSync(work, {recursive: true, force: true});
  }
});
