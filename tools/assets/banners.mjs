// The start page's three carousel banners, drawn as SVG. The page lays its
// text over the left part, so each picture keeps its detail to the right.
export const BANNER_WIDTH = 2400;
export const BANNER_HEIGHT = 780;

// A small seeded generator keeps the artwork identical from run to run.
function random(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state * 1664525 + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

const svg = (defs, body) =>
  `<svg xmlns="http://www.w3.org/2000/svg" width="${BANNER_WIDTH}" height="${BANNER_HEIGHT}" viewBox="0 0 ${BANNER_WIDTH} ${BANNER_HEIGHT}">` +
  `<defs>${defs}</defs>${body}</svg>\n`;

/** A living desktop: dusk sky, layered hills, a moon and a monitor frame. */
function lively() {
  const next = random(7);
  let stars = "";
  for (let i = 0; i < 120; i++) {
    const x = 900 + next() * 1500;
    const y = next() * 420;
    stars += `<circle cx="${x.toFixed(1)}" cy="${y.toFixed(1)}" r="${(1 + next() * 2.2).toFixed(2)}" fill="#fff" opacity="${(0.3 + next() * 0.6).toFixed(2)}"/>`;
  }
  const hill = (base, amp, phase, colour) => {
    let d = `M0 ${BANNER_HEIGHT} L0 ${base}`;
    for (let x = 0; x <= BANNER_WIDTH; x += 40) {
      const y = base - amp * Math.sin((x / BANNER_WIDTH) * Math.PI * 2.2 + phase) - amp * 0.4 * Math.sin(x / 97 + phase);
      d += ` L${x} ${y.toFixed(1)}`;
    }
    return `<path d="${d} L${BANNER_WIDTH} ${BANNER_HEIGHT} Z" fill="${colour}"/>`;
  };
  return svg(
    `<linearGradient id="sky" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#1b1f5e"/><stop offset="0.55" stop-color="#7a3f9a"/><stop offset="1" stop-color="#f08a6c"/></linearGradient>
     <radialGradient id="moon" cx="0.5" cy="0.5" r="0.5"><stop offset="0" stop-color="#fff6da"/><stop offset="0.7" stop-color="#ffe2a8"/><stop offset="1" stop-color="#ffe2a8" stop-opacity="0"/></radialGradient>
     <linearGradient id="screen" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#ffffff" stop-opacity="0.22"/><stop offset="1" stop-color="#ffffff" stop-opacity="0.04"/></linearGradient>`,
    `<rect width="100%" height="100%" fill="url(#sky)"/>${stars}
     <circle cx="1820" cy="230" r="170" fill="url(#moon)"/><circle cx="1820" cy="230" r="96" fill="#fff4d6"/>
     ${hill(520, 60, 0.5, "#5b2f7d")}${hill(600, 48, 2.1, "#3f2163")}${hill(690, 36, 4.0, "#26154a")}
     <g transform="translate(1420 150) rotate(-4)" opacity="0.9">
       <rect width="640" height="400" rx="26" fill="url(#screen)" stroke="#ffffff" stroke-opacity="0.5" stroke-width="6"/>
       <path d="M60 330 C 180 200, 300 360, 420 230 S 560 180, 600 120" fill="none" stroke="#ffd28a" stroke-width="10" stroke-linecap="round"/>
       <circle cx="520" cy="110" r="34" fill="#ffe9b8"/>
       <rect x="250" y="410" width="140" height="22" rx="8" fill="#ffffff" opacity="0.45"/>
     </g>`,
  );
}

/** Power tools: a blue field of snapped window zones and a colour picker. */
function power() {
  const next = random(11);
  let zones = "";
  const cols = [1100, 1420, 1740, 2060];
  cols.forEach((x, c) => {
    let y = 60;
    while (y < 700) {
      const h = 120 + Math.floor(next() * 3) * 70;
      const w = 290;
      const tone = ["#3d7bff", "#5b93ff", "#2d5fe0", "#7aa7ff"][(c + Math.floor(y / 100)) % 4];
      zones += `<rect x="${x}" y="${y}" width="${w}" height="${Math.min(h, 720 - y)}" rx="22" fill="${tone}" opacity="${(0.55 + next() * 0.35).toFixed(2)}"/>`;
      zones += `<rect x="${x + 24}" y="${y + 22}" width="${80 + next() * 120}" height="14" rx="7" fill="#fff" opacity="0.55"/>`;
      y += h + 26;
    }
  });
  const swatches = ["#ff6b6b", "#ffd93d", "#6bcb77", "#4d96ff", "#c77dff"]
    .map((colour, i) => `<circle cx="${1600 + i * 78}" cy="640" r="28" fill="${colour}" stroke="#fff" stroke-width="6"/>`)
    .join("");
  return svg(
    `<linearGradient id="bg" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#0b1d4d"/><stop offset="1" stop-color="#1546c0"/></linearGradient>
     <radialGradient id="glow" cx="0.75" cy="0.4" r="0.5"><stop offset="0" stop-color="#8fb4ff" stop-opacity="0.55"/><stop offset="1" stop-color="#8fb4ff" stop-opacity="0"/></radialGradient>`,
    `<rect width="100%" height="100%" fill="url(#bg)"/><rect width="100%" height="100%" fill="url(#glow)"/>
     <g transform="rotate(-8 1700 390)">${zones}</g>
     <g><rect x="1540" y="590" width="440" height="100" rx="50" fill="#0b1d4d" opacity="0.55"/>${swatches}</g>
     <g transform="translate(2130 140)"><circle r="70" fill="none" stroke="#fff" stroke-width="10"/><circle r="16" fill="#fff"/>
       <path d="M0 -110 V -80 M0 80 V 110 M-110 0 H -80 M80 0 H 110" stroke="#fff" stroke-width="10" stroke-linecap="round"/></g>`,
  );
}

/** Music: warm gradient, sound waves, a record and drifting notes. */
function music() {
  const next = random(23);
  let waves = "";
  for (let k = 0; k < 7; k++) {
    let d = "";
    for (let x = 700; x <= BANNER_WIDTH; x += 20) {
      const y = 420 + Math.sin(x / (110 + k * 14) + k) * (40 + k * 14) * Math.sin(((x - 700) / 1700) * Math.PI);
      d += `${d ? " L" : "M"}${x} ${y.toFixed(1)}`;
    }
    waves += `<path d="${d}" fill="none" stroke="#fff" stroke-opacity="${(0.12 + k * 0.06).toFixed(2)}" stroke-width="${4 + k}"/>`;
  }
  let bars = "";
  for (let i = 0; i < 36; i++) {
    const h = 40 + next() * 200;
    bars += `<rect x="${1000 + i * 38}" y="${740 - h}" width="22" height="${h.toFixed(1)}" rx="11" fill="#ffe0f0" opacity="0.35"/>`;
  }
  const note = (x, y, s) =>
    `<g transform="translate(${x} ${y}) scale(${s})" fill="#fff" opacity="0.85"><ellipse cx="0" cy="60" rx="26" ry="20" transform="rotate(-20 0 60)"/><rect x="20" y="-60" width="9" height="120"/><path d="M29 -60 C 70 -40, 80 -10, 60 20 C 70 -10, 55 -30, 29 -30 Z"/></g>`;
  return svg(
    `<linearGradient id="bg" x1="0" y1="0" x2="1" y2="0.6"><stop offset="0" stop-color="#2a0f3d"/><stop offset="0.6" stop-color="#a0235f"/><stop offset="1" stop-color="#f2874b"/></linearGradient>
     <radialGradient id="disc" cx="0.5" cy="0.5" r="0.5"><stop offset="0" stop-color="#2b2b33"/><stop offset="1" stop-color="#0d0d12"/></radialGradient>`,
    `<rect width="100%" height="100%" fill="url(#bg)"/>${bars}${waves}
     <g transform="translate(1880 360)"><circle r="260" fill="url(#disc)"/>
       <circle r="210" fill="none" stroke="#ffffff" stroke-opacity="0.08" stroke-width="4"/><circle r="160" fill="none" stroke="#ffffff" stroke-opacity="0.08" stroke-width="4"/>
       <circle r="86" fill="#ff9d6b"/><circle r="14" fill="#2a0f3d"/></g>
     ${note(1380, 170, 1.2)}${note(1560, 300, 0.8)}${note(2270, 560, 0.9)}`,
  );
}

export const banners = { lively, power, music };
