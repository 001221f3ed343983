// The page around the program's canvas: fits the canvas to the screen and
// keeps the footer in view. Runs before markvidd.js, so the canvas has its
// size from the first frame.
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

  function start() {
    fit();
    new ResizeObserver(fit).observe(document.getElementById('stage'));
  }

  return {fittedSide: fittedSide, start: start};
})();

markviddPage.start();
