// The browser side of the web flavour of the window: the canvas that shows
// the backing image, the queue of pointer, key and timer events, the pause
// that lets the page repaint in the middle of a handler, and text on a
// canvas of its own. Included ahead of the compiled program (--pre-js); the
// C++ side calls it through EM_JS.
var markvidd = {
  canvas: null,
  context: null,
  image: null,
  queue: [],
  wake: null,      // resolves the wait of an idle Run
  timer: 0,        // the interval of Timer1, 0 while it is off
  channel: null,   // a message channel for a pause without the timers' clamping
  resume: null,
  text: null,

  // Takes the canvas and its events. Pointer positions are mapped from the
  // canvas's shown size (it may be scaled to the screen) to the drawing area.
  attach: function (width, height) {
    const canvas = document.getElementById('canvas');
    canvas.width = width;
    canvas.height = height;
    markvidd.canvas = canvas;
    markvidd.context = canvas.getContext('2d');
    markvidd.image = markvidd.context.createImageData(width, height);
    const where = function (event) {
      const box = canvas.getBoundingClientRect();
      return [(event.clientX - box.left) * width / box.width,
              (event.clientY - box.top) * height / box.height];
    };
    // The desktop's buttons: left 1, right 2, middle 4; a tap is a left click.
    const buttons = [1, 4, 2];
    // A finger on the canvas is a click when it lifts where it touched (a
    // tap); once it has moved farther than tapReach CSS pixels it only
    // steers, like a pointer moved over the desktop window.
    const tapReach = 10;
    const touches = new Map();  // pointerId -> {x, y, clientX, clientY, steering}
    // A second tap soon after a tap, near it, is a double tap: it switches
    // full screen on or off instead of clicking (the first tap has clicked).
    const doubleTapMs = 300;
    const doubleTapReach = 30;
    let lastTap = null;  // {at, clientX, clientY}
    canvas.addEventListener('pointerdown', function (event) {
      event.preventDefault();
      // Keeps the moves of a drag coming when it leaves the canvas, as the
      // desktop window does; a pointer the browser does not know (a
      // synthetic event) cannot be captured and needs no capture.
      try {
        canvas.setPointerCapture(event.pointerId);
      } catch (notActive) {}
      const [x, y] = where(event);
      if (event.pointerType === 'touch') {
        touches.set(event.pointerId, {x: x, y: y, clientX: event.clientX, clientY: event.clientY,
                                      steering: false});
        return;
      }
      markvidd.post({kind: 'down', button: buttons[event.button] || 0, x: x, y: y});
    });
    canvas.addEventListener('pointermove', function (event) {
      const touch = touches.get(event.pointerId);
      if (touch && !touch.steering) {
        if (Math.hypot(event.clientX - touch.clientX, event.clientY - touch.clientY) <= tapReach) return;
        touch.steering = true;
      }
      const [x, y] = where(event);
      // Only the latest position matters to the handler: moves are merged.
      const last = markvidd.queue[markvidd.queue.length - 1];
      if (last && last.kind === 'move') {
        last.x = x;
        last.y = y;
      } else {
        markvidd.post({kind: 'move', button: 0, x: x, y: y});
      }
    });
    canvas.addEventListener('pointerup', function (event) {
      const touch = touches.get(event.pointerId);
      touches.delete(event.pointerId);
      if (!touch || touch.steering) return;
      const second = lastTap && event.timeStamp - lastTap.at <= doubleTapMs &&
                     Math.hypot(touch.clientX - lastTap.clientX, touch.clientY - lastTap.clientY) <= doubleTapReach;
      if (second) {
        lastTap = null;
        markvidd.setFullScreen(!document.fullscreenElement);
        return;
      }
      lastTap = {at: event.timeStamp, clientX: touch.clientX, clientY: touch.clientY};
      markvidd.post({kind: 'down', button: 1, x: touch.x, y: touch.y});
    });
    canvas.addEventListener('pointercancel', function (event) { touches.delete(event.pointerId); });
    canvas.addEventListener('contextmenu', function (event) { event.preventDefault(); });
    // The keys the program knows, by the codes of WebWindow.cpp; a key held
    // down is one press. F is the program's full-screen key (F11 stays the
    // browser's own full screen).
    const keys = {c: 1, q: 2, s: 3, w: 4, Enter: 5, Escape: 6, f: 7, v: 8,
                  ArrowLeft: 9, ArrowRight: 10, ArrowUp: 11, ArrowDown: 12};
    window.addEventListener('keydown', function (event) {
      if (event.repeat) return;
      // Ctrl+C over selected text copies that text, as anywhere else.
      if (event.key.toLowerCase() === 'c' && !getSelection().isCollapsed) return;
      const key = keys[event.key.length === 1 ? event.key.toLowerCase() : event.key] || 0;
      if (key === keys.f && (event.ctrlKey || event.altKey || event.metaKey)) return;
      const shift = (event.shiftKey ? 1 : 0) | (event.ctrlKey ? 2 : 0) | (event.altKey ? 4 : 0);
      // The arrows steer the flight, not the page's scrolling.
      if (key >= keys.ArrowLeft && key <= keys.ArrowDown) event.preventDefault();
      markvidd.post({kind: 'key', button: key, x: shift, y: 0});
    });
    // A landscape typed or pasted into the address of the open page.
    window.addEventListener('hashchange', function () { markvidd.post({kind: 'address'}); });
    const channel = new MessageChannel();
    channel.port1.onmessage = function () {
      const resume = markvidd.resume;
      markvidd.resume = null;
      if (resume) resume();
    };
    markvidd.channel = channel;
  },

  post: function (event) {
    markvidd.queue.push(event);
    const wake = markvidd.wake;
    markvidd.wake = null;
    if (wake) wake();
  },

  // Timer1: at most one tick waits in the queue, as with a desktop timer.
  setTimer: function (enabled) {
    if (markvidd.timer) clearInterval(markvidd.timer);
    markvidd.timer = 0;
    if (!enabled) return;
    markvidd.timer = setInterval(function () {
      if (!markvidd.queue.some(function (event) { return event.kind === 'tick'; })) {
        markvidd.post({kind: 'tick'});
      }
    }, 50);
  },

  // Frames: one per display frame while they are on, each with the seconds
  // since the one before (0 for the first); at most one waits in the queue.
  frames: 0,  // the number of the running chain of frames, 0 while off
  frameChains: 0,
  lastFrame: -1,
  setFrames: function (enabled) {
    if (enabled === (markvidd.frames !== 0)) return;
    markvidd.frames = enabled ? ++markvidd.frameChains : 0;
    markvidd.lastFrame = -1;
    if (!enabled) return;
    const chain = markvidd.frames;
    const next = function (now) {
      if (markvidd.frames !== chain) return;
      const seconds = markvidd.lastFrame < 0 ? 0 : Math.min((now - markvidd.lastFrame) / 1000, 0.1);
      markvidd.lastFrame = now;
      if (!markvidd.queue.some(function (event) { return event.kind === 'frame'; })) {
        markvidd.post({kind: 'frame', button: 0, x: seconds, y: 0});
      }
      requestAnimationFrame(next);
    };
    requestAnimationFrame(next);
  },

  // Resolves once the queue holds an event.
  waitForEvent: function () {
    if (markvidd.queue.length) return Promise.resolve();
    return new Promise(function (resolve) { markvidd.wake = resolve; });
  },

  // Resolves in a task of its own, after the browser has had the chance to
  // run input events and paint.
  pause: function () {
    return new Promise(function (resolve) {
      markvidd.resume = resolve;
      markvidd.channel.port2.postMessage(0);
    });
  },

  // The backing image (0x00BBGGRR per pixel, that is R, G, B, 0 in memory)
  // is copied to the canvas, opaque, once per display frame at most: the
  // screen shows no more, and a status text costs no copy that nobody sees.
  // The program is paused or idle whenever a frame is drawn, so the image is
  // whole then.
  backing: null,
  frameRequested: false,
  present: function (pixels, width, height, pitch) {
    markvidd.backing = {pixels: pixels, width: width, height: height, pitch: pitch};
    if (markvidd.frameRequested) return;
    markvidd.frameRequested = true;
    requestAnimationFrame(function () {
      markvidd.frameRequested = false;
      const b = markvidd.backing;
      markvidd.copyOpaque(b.pixels, b.width, b.height, b.pitch, markvidd.image);
      markvidd.context.putImageData(markvidd.image, 0, 0);
    });
  },

  // Posts a 'shown' event once the next display frame has been painted.
  afterNextFrame: function () {
    requestAnimationFrame(function () {
      setTimeout(function () { markvidd.post({kind: 'shown'}); }, 0);
    });
  },

  copyOpaque: function (pixels, width, height, pitch, image) {
    const out = new Uint32Array(image.data.buffer);
    const heap = HEAPU32;
    for (let y = 0; y < height; ++y) {
      const from = (pixels >> 2) + y * pitch;
      const to = y * width;
      for (let x = 0; x < width; ++x) out[to + x] = heap[from + x] | 0xFF000000;
    }
  },

  // The PNG codec (png.js), loaded on first use: it is needed only for
  // downloads and dropped files.
  codecLoading: null,
  codec: function () {
    if (!markvidd.codecLoading) {
      markvidd.codecLoading = new Promise(function (resolve, reject) {
        if (globalThis.markviddPng) return resolve(globalThis.markviddPng);
        const script = document.createElement('script');
        script.src = 'png.js';
        script.onload = function () { resolve(globalThis.markviddPng); };
        script.onerror = function () {
          markvidd.codecLoading = null;  // tried again next time
          reject(new Error('png.js could not be loaded'));
        };
        document.head.appendChild(script);
      });
    }
    return markvidd.codecLoading;
  },

  // The landscape of the downloads that follow ({seed, clickY, land, water,
  // software}), set by the program before it offers them: their text fields
  // are those of markvidd-render's files of it. Without one a download
  // carries its description only.
  downloadLandscape: null,
  textsOf: function (png, landscape, description) {
    return landscape ? png.landscapeTexts(landscape, description) : {Description: description};
  },

  // Offers the picture (0x00BBGGRR per pixel) as an 8-bit RGB PNG download.
  // The pixels are copied at once: the program may draw over them next.
  downloadRgb: function (pixels, width, height, pitch, name, description) {
    const landscape = markvidd.downloadLandscape;
    const rgb = new Uint8Array(width * height * 3);
    const heap = HEAPU8;
    for (let y = 0; y < height; ++y) {
      const from = pixels + 4 * y * pitch;
      for (let x = 0, to = 3 * y * width; x < width; ++x, to += 3) {
        rgb[to] = heap[from + 4 * x];
        rgb[to + 1] = heap[from + 4 * x + 1];
        rgb[to + 2] = heap[from + 4 * x + 2];
      }
    }
    markvidd.offer(name, function (png) {
      return png.encodeRgb(width, height, rgb, markvidd.textsOf(png, landscape, description));
    });
  },

  // Offers width x height 16-bit values as a 16-bit grayscale PNG download.
  downloadGray16: function (values, width, height, name, description) {
    const gray = HEAPU16.slice(values >> 1, (values >> 1) + width * height);
    const landscape = markvidd.downloadLandscape;
    markvidd.offer(name, function (png) {
      return png.encodeGray16(width, height, gray, markvidd.textsOf(png, landscape, description));
    });
  },

  // Downloads go out in the order they were offered.
  offered: Promise.resolve(),
  offer: function (name, encode) {
    markvidd.offered = markvidd.offered.then(function () { return markvidd.codec(); })
      .then(function (png) {
        const link = document.createElement('a');
        link.href = URL.createObjectURL(new Blob([encode(png)], {type: 'image/png'}));
        link.download = name;
        document.body.appendChild(link);
        link.click();
        link.remove();
        setTimeout(function () { URL.revokeObjectURL(link.href); }, 10000);
      })
      .catch(function (error) {
        console.error('Markvidd: ' + name + ' could not be saved: ' + error.message);
        if (globalThis.markviddPage) globalThis.markviddPage.showProblem('Kunde inte spara ' + name);
      });
  },

  // The whole page goes full screen, so the canvas fits the screen as it
  // fits a window.
  setFullScreen: function (on) {
    const request = on ? document.documentElement.requestFullscreen()
                       : document.fullscreenElement ? document.exitFullscreen() : null;
    if (request) request.catch(function () {});  // the browser may refuse; nothing changes then
  },

  textContext: function (font) {
    if (!markvidd.text) {
      const canvas = document.createElement('canvas');
      markvidd.text = {canvas: canvas, context: canvas.getContext('2d', {willReadFrequently: true})};
    }
    markvidd.text.context.font = font;
    return markvidd.text.context;
  },

  // The advance width, ascent plus descent, and the glyphs' reach left and
  // right of the origin, in whole pixels.
  measure: function (font, text) {
    const m = markvidd.textContext(font).measureText(text);
    return [Math.round(m.width),
            Math.ceil(m.fontBoundingBoxAscent) + Math.ceil(m.fontBoundingBoxDescent),
            Math.max(0, Math.ceil(m.actualBoundingBoxLeft)),
            Math.max(Math.ceil(m.width), Math.ceil(m.actualBoundingBoxRight))];
  },

  // The text in white on a transparent width x height canvas, its origin at
  // (left, ascent): the alpha of each pixel, written to out.
  raster: function (font, text, left, width, height, out) {
    let context = markvidd.textContext(font);
    const canvas = markvidd.text.canvas;
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
      context = markvidd.textContext(font);  // resizing resets the context's state
    } else {
      context.clearRect(0, 0, width, height);
    }
    context.fillStyle = '#fff';
    context.textBaseline = 'alphabetic';
    context.fillText(text, left, Math.ceil(context.measureText(text).fontBoundingBoxAscent));
    const rgba = context.getImageData(0, 0, width, height).data;
    for (let i = 0, n = width * height; i < n; ++i) HEAPU8[out + i] = rgba[4 * i + 3];
  },
};
