// The page's PNG codec, bundled into png.js and loaded on first use: fast-png
// writes the downloads and reads a dropped file's text fields.
import {decode, encode} from 'fast-png';
import {unzlibSync} from 'fflate';

// The 8-bit RGB picture (rgb: 3 bytes a pixel) or the 16-bit gray heightmap
// (gray: one value a pixel) as a PNG, with tEXt fields `text`.
function encodeRgb(width, height, rgb, text) {
  return encode({width, height, data: rgb, depth: 8, channels: 3, text});
}

function encodeGray16(width, height, gray, text) {
  return encode({width, height, data: gray, depth: 16, channels: 1, text});
}

// The text fields of a PNG: its tEXt fields as fast-png reads them, and its
// iTXt fields (UTF-8, perhaps compressed), which fast-png passes over.
// Throws when the bytes are not a PNG.
function readTexts(bytes) {
  const texts = {...decode(bytes).text};
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const utf8 = new TextDecoder();
  // After the signature, chunks: length, type, data, CRC.
  for (let at = 8; at + 12 <= bytes.length;) {
    const length = view.getUint32(at);
    const type = String.fromCharCode(...bytes.subarray(at + 4, at + 8));
    const data = bytes.subarray(at + 8, at + 8 + length);
    at += 12 + length;
    if (type !== 'iTXt') continue;
    // keyword NUL, compression flag, method, language NUL, translated keyword NUL, text
    const keywordEnd = data.indexOf(0);
    if (keywordEnd < 0 || keywordEnd + 3 > data.length) continue;
    const compressed = data[keywordEnd + 1] === 1;
    const languageEnd = data.indexOf(0, keywordEnd + 3);
    const translatedEnd = languageEnd < 0 ? -1 : data.indexOf(0, languageEnd + 1);
    if (translatedEnd < 0) continue;
    const body = data.subarray(translatedEnd + 1);
    try {
      texts[utf8.decode(data.subarray(0, keywordEnd))] = utf8.decode(compressed ? unzlibSync(body) : body);
    } catch {
      // A field that cannot be read is left out.
    }
  }
  return texts;
}

globalThis.markviddPng = {encodeRgb, encodeGray16, readTexts};
