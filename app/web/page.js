// The page around the program's canvas: fits the canvas to the screen and
// keeps the footer in view, shows the seed and what went wrong in the
// footer, offers "Dela" where the browser can share, opens the landscape of
// a saved picture dropped onto it, says so on the page when the program
// cannot start, and has the service worker keep the page for offline
// visits. Runs before markvidd.js, so the canvas has its size from the
// first frame.
'use strict';

var markviddPage = (function () {
  const side = 573;  // the drawing area, in the canvas's own pixels
  // A whole factor of device pixels per canvas pixel is kept when it fills
  // at least this share of the room: every pixel the same size. Below that,
  // the canvas fills the room, drawn with the nearest pixel (crisp, with
  // some pixels one device pixel wider than others).
  const wholeFactorShare = 0.9;

  // The canvas's shown side in CSS pixels for a room of width x height CSS
  // pixels at `ratio` device pixels per CSS pixel.
  function fittedSide(width, height, ratio) {
    const room = Math.floor(Math.min(width, height) * ratio);  // device pixels
    const factor = Math.floor(room / side);
    const shown = factor >= 1 && factor * side >= wholeFactorShare * room ? factor * side : room;
    return Math.max(1, shown) / ratio;
  }

  function fit() {
    const stage = document.getElementById('stage');
    const canvas = document.getElementById('canvas');
    const shown = fittedSide(stage.clientWidth, stage.clientHeight, window.devicePixelRatio || 1);
    canvas.style.width = shown + 'px';
    canvas.style.height = shown + 'px';
  }

  // A footer item: shown with its text, hidden without one. The items shown
  // get a dot between each two.
  function setItem(id, text) {
    const item = document.getElementById(id);
    item.textContent = text;
    item.hidden = !text;
    arrangeFooter();
  }

  function arrangeFooter() {
    const footer = document.querySelector('footer');
    for (const dot of footer.querySelectorAll('.dot')) dot.remove();
    let first = true;
    for (const item of [...footer.children]) {
      if (item.hidden) continue;
      if (!first) {
        const dot = document.createElement('span');
        dot.className = 'dot';
        dot.textContent = ' · ';
        footer.insertBefore(dot, item);
      }
      first = false;
    }
  }

  function showSeed(seed) {
    setItem('seed', 'Frö ' + seed);
    setItem('problem', '');
    document.getElementById('share').hidden = !navigator.share;
    arrangeFooter();
  }

  // "Dela": the browser's own way to send the address of the landscape.
  function share(event) {
    event.preventDefault();
    navigator.share({title: 'Markvidd', url: location.href}).catch(function () {});
  }

  // The landscape a saved file names in its text fields, as the fragment
  // that opens it: from the Markvidd field's settings (the render tool's and
  // the window's files), else from the command line in Description (the
  // page's own downloads). Nothing when no field names one; a text saying
  // why when the page cannot show it as it was made.
  function landscapeOfTexts(texts) {
    if (texts.Markvidd) {
      let settings = null;
      try {
        settings = JSON.parse(texts.Markvidd);
      } catch (notJson) {}
      if (!settings || settings.format !== 'markvidd-landscape' || typeof settings.seed !== 'number' ||
          typeof settings.click_y !== 'number') {
        return {why: 'bär inga landskapsinställningar som sidan kan läsa'};
      }
      // The page shows what a click makes: 573 x 573, eight octaves, the
      // window's relief, cells and colors.
      const palette = settings.palette || {};
      if (settings.width !== side || settings.height !== side || settings.octaves !== 8 ||
          settings.relief !== 1 || settings.relief_auto || settings.cells !== 'window' ||
          palette.land_given || palette.water_given) {
        return {why: 'är ett landskap som sidan inte kan visa (bara 573 × 573 med fönstrets inställningar)'};
      }
      return {fragment: 'seed=' + settings.seed + '&y=' + settings.click_y};
    }
    for (const text of Object.values(texts)) {
      const seed = /(?:^|\s)--seed\s+(\S+)/.exec(text);
      const clickY = /(?:^|\s)--click-y\s+(\S+)/.exec(text);
      if (seed && clickY) return {fragment: 'seed=' + seed[1] + '&y=' + clickY[1]};
    }
    return {why: 'bär inget landskap'};
  }

  // A file dropped onto the page: its landscape goes into the address, which
  // the program then builds, or the footer says why not.
  async function open(file) {
    let landscape = null;
    try {
      const png = await markvidd.codec();
      landscape = landscapeOfTexts(png.readTexts(new Uint8Array(await file.arrayBuffer())));
    } catch (error) {
      showProblem(file.name + ' är ingen PNG-bild');
      return;
    }
    if (!landscape.fragment) {
      showProblem(file.name + ' ' + landscape.why);
      return;
    }
    if (location.hash === '#' + landscape.fragment) return;  // already on the screen
    location.hash = landscape.fragment;
  }

  function showProblem(text) { setItem('problem', text); }

  // The program could not be loaded or stopped: the page says so where the
  // picture would be, and the footer says what failed.
  let failed = false;
  function fail(what) {
    if (failed) return;
    failed = true;
    document.getElementById('canvas').hidden = true;
    const message = document.getElementById('failure');
    message.hidden = false;
    setItem('problem', what);
  }

  function start() {
    fit();
    new ResizeObserver(fit).observe(document.getElementById('stage'));
    document.querySelector('#share a').addEventListener('click', share);
    // The service worker keeps the page's files for visits without a
    // network. Every visit asks for a newer one, past the HTTP cache, so
    // that a new build takes over at once instead of when the browser next
    // looks by itself.
    if ('serviceWorker' in navigator && location.protocol !== 'file:') {
      navigator.serviceWorker.register('sw.js', {updateViaCache: 'none'}).then(function (registration) {
        if (registration.active) registration.update().catch(function () {});  // offline: later
      }, function (error) {
        console.warn('Markvidd: no service worker, so no visits offline: ' + error.message);
      });
    }
    addEventListener('dragover', function (event) {
      event.preventDefault();
      event.dataTransfer.dropEffect = 'copy';
    });
    addEventListener('drop', function (event) {
      event.preventDefault();
      const file = event.dataTransfer.files[0];
      if (file && !failed) open(file);
    });
  }

  return {fittedSide: fittedSide, start: start, showSeed: showSeed, showProblem: showProblem,
          fail: fail};
})();

// Read by markvidd.js: a program that cannot be fetched, compiled or run
// ends here instead of leaving a black page.
var Module = {
  onAbort: function (what) {
    markviddPage.fail(typeof what === 'string' && /wasm/.test(what)
                          ? 'markvidd.wasm kunde inte hämtas' : 'Programmet stannade');
  },
};

markviddPage.start();
