// The page's PNG codec, bundled into png.js and loaded on first use:
// fast-png writes the downloads; png-chunks-extract and png-chunk-text read
// a dropped file's text fields; LandscapeText.mjs makes the downloads' fields.
import {encode} from 'fast-png';
import {unzlibSync} from 'fflate';
import readTextChunk from 'png-chunk-text/decode.js';
import extractChunks from 'png-chunks-extract';

import {landscapeTexts} from './LandscapeText.mjs';

// The PNG with its tEXt chunks moved up to follow IHDR. fast-png writes
// them after the image data, where readers that stop at the image data,
// such as markvidd-render's --like, never see them.
function textFirst(png) {
  const view = new DataView(png.buffer, png.byteOffset, png.byteLength);
  const texts = [];
  const rest = [];
  for (let at = 33; at < png.length;) {  // the signature and IHDR take 33 bytes
    const end = at + 12 + view.getUint32(at);
    (view.getUint32(at + 4) === 0x74455874 ? texts : rest).push(png.subarray(at, end));  // 'tEXt'
    at = end;
  }
  const out = new Uint8Array(png.length);
  out.set(png.subarray(0, 33));
  let at = 33;
  for (const chunk of texts.concat(rest)) {
    out.set(chunk, at);
    at += chunk.length;
  }
  return out;
}

// The 8-bit RGB picture (rgb: 3 bytes a pixel) or the 16-bit gray heightmap
// (gray: one value a pixel) as a PNG, with tEXt fields `text` ahead of the
// image data.
function encodeRgb(width, height, rgb, text) {
  return textFirst(encode({width, height, data: rgb, depth: 8, channels: 3, text}));
}

function encodeGray16(width, height, gray, text) {
  return textFirst(encode({width, height, data: gray, depth: 16, channels: 1, text}));
}

// An iTXt chunk's keyword and text: keyword NUL, compression flag and
// method, language NUL, translated keyword NUL, then the text in UTF-8,
// compressed with zlib when the flag is 1.
function readITxtChunk(data) {
  const keywordEnd = data.indexOf(0);
  const languageEnd = keywordEnd < 0 ? -1 : data.indexOf(0, keywordEnd + 3);
  const translatedEnd = languageEnd < 0 ? -1 : data.indexOf(0, languageEnd + 1);
  if (translatedEnd < 0) throw new Error('iTXt chunk cut short');
  const body = data.subarray(translatedEnd + 1);
  const utf8 = new TextDecoder('utf-8', {fatal: true});
  return {keyword: utf8.decode(data.subarray(0, keywordEnd)),
          text: utf8.decode(data[keywordEnd + 1] === 1 ? unzlibSync(body) : body)};
}

// The text fields of a PNG, tEXt and iTXt, by keyword. Throws when the bytes
// are not a PNG; a field that cannot be read is left out.
function readTexts(bytes) {
  const texts = {};
  for (const chunk of extractChunks(bytes)) {
    const read = chunk.name === 'tEXt' ? readTextChunk : chunk.name === 'iTXt' ? readITxtChunk : null;
    if (!read) continue;
    try {
      const {keyword, text} = read(chunk.data);
      texts[keyword] = text;
    } catch {
      // left out
    }
  }
  return texts;
}

globalThis.markviddPng = {encodeRgb, encodeGray16, readTexts, landscapeTexts};
