// Makes the page's large icon: the 48-pixel icon scaled by a whole factor,
// nearest neighbour, which compresses to little more than the small one.
// Usage: node MakeIcon.mjs <icon.png> <factor> <out.png>
import fs from 'node:fs';

import {decode, encode} from 'fast-png';

const [input, factorText, output] = process.argv.slice(2);
const factor = Number(factorText);
if (!input || !output || !Number.isInteger(factor) || factor < 1) {
  throw new Error('usage: node MakeIcon.mjs <icon.png> <factor> <out.png>');
}
const icon = decode(fs.readFileSync(input));
if (icon.palette) throw new Error(`${input}: an indexed icon is not supported`);
const width = icon.width * factor;
const height = icon.height * factor;
const data = new icon.data.constructor(width * height * icon.channels);
for (let y = 0; y < height; ++y) {
  for (let x = 0; x < width; ++x) {
    const from = ((Math.floor(y / factor) * icon.width) + Math.floor(x / factor)) * icon.channels;
    data.set(icon.data.subarray(from, from + icon.channels), (y * width + x) * icon.channels);
  }
}
fs.writeFileSync(output, encode({width, height, data, depth: icon.depth, channels: icon.channels}));
