// The text fields of the page's downloads, as markvidd-render writes them
// into its PNGs: Software, Description (the command that renders the file
// again) and Markvidd, the landscape's settings as JSON. The tool's JSON
// writer prints a double with the digits of the Grisu2 algorithm, which
// are not always the shortest ones that JavaScript prints, so the digits
// are made here the same way, with BigInt for the 64-bit arithmetic.

const mask64 = (1n << 64n) - 1n;

// 10^k as f x 2^e, f of 64 bits rounded to the nearest.
function cachedPower(k) {
  const ten = 10n ** BigInt(Math.abs(k));
  const bits = ten.toString(2).length;
  if (k >= 0) {
    const shift = BigInt(bits - 64);
    return {f: shift > 0n ? (ten + (1n << (shift - 1n))) >> shift : ten << -shift, e: bits - 64};
  }
  let s = 63 + bits;
  let f = ((1n << BigInt(s)) + ten / 2n) / ten;
  if (f >> 64n) f = ((1n << BigInt(--s)) + ten / 2n) / ten;
  return {f, e: -s};
}

// The upper 64 bits of the 128-bit product, rounded half up.
function multiply(x, y) { return {f: (x.f * y.f + (1n << 63n)) >> 64n, e: x.e + y.e + 64}; }

function normalize(x) {
  const shift = 64 - x.f.toString(2).length;
  return {f: (x.f << BigInt(shift)) & mask64, e: x.e - shift};
}

// The digits and decimal exponent of a finite positive double: value =
// digits x 10^exponent.
function grisuDigits(value) {
  const view = new DataView(new ArrayBuffer(8));
  view.setFloat64(0, value);
  const bits = view.getBigUint64(0);
  const E = Number(bits >> 52n);
  const F = bits & ((1n << 52n) - 1n);
  const v = E === 0 ? {f: F, e: -1074} : {f: F + (1n << 52n), e: E - 1075};
  const plus = normalize({f: 2n * v.f + 1n, e: v.e - 1});
  const lowerCloser = F === 0n && E > 1;
  const minusRaw = lowerCloser ? {f: 4n * v.f - 1n, e: v.e - 2} : {f: 2n * v.f - 1n, e: v.e - 1};
  const minus = {f: minusRaw.f << BigInt(minusRaw.e - plus.e), e: plus.e};
  const w0 = normalize(v);
  // The cached power that brings the exponent into -60 ... -32.
  const f = -60 - plus.e - 1;
  const k = Math.trunc((f * 78913) / (1 << 18)) + (f > 0 ? 1 : 0);
  const cachedK = -300 + 8 * Math.trunc((300 + k + 7) / 8);
  const c = cachedPower(cachedK);
  const w = multiply(w0, c);
  const mMinus = multiply(minus, c).f + 1n;
  const mPlus = multiply(plus, c).f - 1n;
  let exponent = -cachedK;
  let delta = mPlus - mMinus;
  let dist = mPlus - w.f;
  const e = BigInt(-w.e);
  const one = 1n << e;
  let p1 = mPlus >> e;
  let p2 = mPlus & (one - 1n);
  const digits = [];
  const round = (rest, tenK) => {
    while (rest < dist && delta - rest >= tenK && (rest + tenK < dist || dist - rest > rest + tenK - dist)) {
      digits[digits.length - 1]--;
      rest += tenK;
    }
  };
  let pow10 = 1n;
  let n = 1;
  while (pow10 * 10n <= p1) {
    pow10 *= 10n;
    ++n;
  }
  while (n > 0) {
    digits.push(Number(p1 / pow10));
    p1 %= pow10;
    --n;
    const rest = (p1 << e) + p2;
    if (rest <= delta) {
      round(rest, pow10 << e);
      return {digits: digits.join(''), exponent: exponent + n};
    }
    pow10 /= 10n;
  }
  let m = 0;
  for (;;) {
    p2 *= 10n;
    digits.push(Number(p2 >> e));
    p2 &= one - 1n;
    ++m;
    delta *= 10n;
    dist *= 10n;
    if (p2 <= delta) break;
  }
  round(p2, one);
  return {digits: digits.join(''), exponent: exponent - m};
}

// A double as the tool's JSON prints it: plain notation with at least one
// decimal ("300.0") while the decimal point falls within 15 digits left or
// 3 zeros right of the digits, else d.ddde+XX.
function jsonNumber(value) {
  if (value === 0) return Object.is(value, -0) ? '-0.0' : '0.0';
  const {digits, exponent} = grisuDigits(Math.abs(value));
  const k = digits.length;
  const n = k + exponent;
  let text;
  if (k <= n && n <= 15) {
    text = digits + '0'.repeat(n - k) + '.0';
  } else if (0 < n && n <= 15) {
    text = digits.slice(0, n) + '.' + digits.slice(n);
  } else if (-4 < n && n <= 0) {
    text = '0.' + '0'.repeat(-n) + digits;
  } else {
    const e = n - 1;
    text = (k === 1 ? digits : digits[0] + '.' + digits.slice(1)) + 'e' + (e < 0 ? '-' : '+') +
           String(Math.abs(e)).padStart(2, '0');
  }
  return (value < 0 ? '-' : '') + text;
}

// The three fields of a download of the window's landscape: `landscape`
// holds its seed, clickY, land and water colors (#RRGGBB) and software,
// `command` the command that renders the file again. The JSON's keys in
// the tool's order (sorted), on one line.
function landscapeTexts(landscape, command) {
  const side = 573;
  const text = JSON.stringify;
  const json = '{"cells":"window","click_y":' + jsonNumber(landscape.clickY) +
      ',"command":' + text(command) + ',"format":"markvidd-landscape","format_version":1' +
      ',"height":' + side + ',"height_mapping":{"high":' + jsonNumber(1020) + ',"low":' + jsonNumber(-1020) +
      ',"max_sample":65535,"normalized":false},"octaves":8,"palette":{"land":' + text(landscape.land) +
      ',"land_given":false,"water":' + text(landscape.water) + ',"water_given":false}' +
      ',"relief":' + jsonNumber(1) + ',"relief_auto":false,"sea_given_as":"click-y","sea_level":' +
      jsonNumber(side / 2 - landscape.clickY) + ',"seed":' + jsonNumber(landscape.seed) +
      ',"software":' + text(landscape.software) + ',"width":' + side + '}';
  return {Software: landscape.software, Description: command, Markvidd: json};
}

export {jsonNumber, landscapeTexts};
