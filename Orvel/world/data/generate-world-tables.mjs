#!/usr/bin/env node
// Writes the globe's land and coast tables from Natural Earth's 1:110m countries (public domain),
// as packed in the npm package world-atlas@2.0.2 (TopoJSON, quantised).
//
//   node generate-world-tables.mjs [path/to/unpacked/world-atlas/package]
//
// Without a path the package is fetched with `npm pack` into a temporary folder and removed again.
// Outputs, beside this script:
//   land-coarse.txt  64 rows of 128 cells (2.8125 degrees): '#' land, '.' sea; no final line feed
//   land-fine.txt    360 rows of 720 cells (0.5 degree): land runs "a-b,c-d", rows joined by line feeds
//   coasts.txt       one polyline per line, points "lat,lon" joined by ';'; no final line feed
// The tables are committed; run this only to rebuild them.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));

function loadTopology(dir) {
  if (dir) return JSON.parse(fs.readFileSync(path.join(dir, 'countries-110m.json'), 'utf8'));
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'world-atlas-'));
  try {
    execFileSync('npm', ['pack', '--silent', 'world-atlas@2.0.2'], { cwd: tmp, stdio: ['ignore', 'ignore', 'inherit'] });
    execFileSync('tar', ['xzf', 'world-atlas-2.0.2.tgz'], { cwd: tmp });
    return JSON.parse(fs.readFileSync(path.join(tmp, 'package', 'countries-110m.json'), 'utf8'));
  } finally {
    fs.rmSync(tmp, { recursive: true, force: true });
  }
}

const topology = loadTopology(process.argv[2]);

// Arcs are delta-encoded integer positions; decode them to [longitude, latitude] in degrees.
const [sx, sy] = topology.transform.scale;
const [tx, ty] = topology.transform.translate;
const arcs = topology.arcs.map((arc) => {
  let x = 0, y = 0;
  return arc.map(([dx, dy]) => { x += dx; y += dy; return [x * sx + tx, y * sy + ty]; });
});

function ringOf(arcIds) {
  const ring = [];
  for (const id of arcIds) {
    const arc = id < 0 ? arcs[~id].slice().reverse() : arcs[id];
    ring.push(...(ring.length ? arc.slice(1) : arc));
  }
  return ring;
}

const land = topology.objects.land;
const rings = [];
for (const geometry of land.geometries ?? [land]) {
  const polygons = geometry.type === 'Polygon' ? [geometry.arcs] : geometry.arcs;
  for (const polygon of polygons) for (const ring of polygon) rings.push(ringOf(ring));
}

// A ring that crosses the date line (Fiji, Wrangel Island, Chukotka) jumps between +180 and -180
// degrees; taken as it is, its edges run across the whole map and the even-odd test inverts every
// row they span. Such a ring is unwrapped into one continuous run of longitudes (reaching past 180
// degrees) and tested at the sample's longitude shifted by a turn each way as well. A ring that goes
// once round the globe (Antarctica) keeps its longitudes.
function unwrapped(r) {
  let shift = 0;
  const out = [r[0]];
  for (let i = 1; i < r.length; i++) {
    const step = r[i][0] - r[i - 1][0];
    if (step > 180) shift -= 360;
    else if (step < -180) shift += 360;
    out.push([r[i][0] + shift, r[i][1]]);
  }
  return shift === 0 ? out : r;
}

// Even-odd test in the longitude/latitude plane.
function insideOf(ringList) {
  const unwrappedRings = ringList.map(unwrapped);
  const crossesDateLine = unwrappedRings.some((r) => r.some((p) => p[0] < -180 || p[0] > 180));
  const shifts = crossesDateLine ? [0, -360, 360] : [0];
  return (lon, lat) => {
    let inside = false;
    for (const shift of shifts) {
      const x = lon + shift;
      for (const r of unwrappedRings) {
        for (let i = 0, j = r.length - 1; i < r.length; j = i++) {
          const [xi, yi] = r[i], [xj, yj] = r[j];
          if ((yi > lat) !== (yj > lat) && x < ((xj - xi) * (lat - yi)) / (yj - yi) + xi) inside = !inside;
        }
      }
    }
    return inside;
  };
}

// Antarctica's ring runs once round the globe and closes along about 84.7 S without reaching the pole.
// The fine raster takes the ring as it is, so the cap south of that line stays sea there (the fine
// set is drawn only zoomed in); the coarse bitmap closes the ring through the pole, so its last rows
// are land.
const antarctica = rings.find((r) => {
  const lons = r.map((p) => p[0]);
  return Math.max(...lons) - Math.min(...lons) > 359 && r.some((p) => p[1] < -80);
});
const poleClosed = rings.map((r) => {
  if (r !== antarctica) return r;
  const east = r[r.length - 2], west = r[r.length - 1];
  return [...r.slice(0, -1), [east[0], -90], [west[0], -90], west];
});

function runsOf(flags) {
  const runs = [];
  for (let c = 0; c < flags.length; ) {
    if (!flags[c]) { c++; continue; }
    let end = c;
    while (end + 1 < flags.length && flags[end + 1]) end++;
    runs.push(`${c}-${end}`);
    c = end + 1;
  }
  return runs.join(',');
}

// Fine raster: a cell is land when its centre is.
{
  const inside = insideOf(rings);
  const rows = [];
  for (let i = 0; i < 360; i++) {
    const lat = 90 - (i + 0.5) * 0.5;
    const flags = Array.from({ length: 720 }, (_, c) => inside(-180 + (c + 0.5) * 0.5, lat));
    rows.push(runsOf(flags));
  }
  // Rows are joined, not terminated: the southernmost row is empty, so the text ends with the line
  // feed before it and splitting at line feeds gives all 360 rows back.
  fs.writeFileSync(path.join(here, 'land-fine.txt'), rows.join('\n'));
}

// Coarse bitmap: a cell is land when any of 4 x 4 sample points inside it is, so that small islands
// still show at the unzoomed scale.
{
  const inside = insideOf(poleClosed);
  const size = 360 / 128, samples = 4;
  const rows = [];
  for (let i = 0; i < 64; i++) {
    let row = '';
    for (let c = 0; c < 128; c++) {
      let isLand = false;
      for (let a = 0; a < samples && !isLand; a++) {
        for (let b = 0; b < samples && !isLand; b++) {
          isLand = inside(-180 + (c + (b + 0.5) / samples) * size, 90 - (i + (a + 0.5) / samples) * size);
        }
      }
      row += isLand ? '#' : '.';
    }
    rows.push(row);
  }
  // North-east Greenland's tip (columns 58-59 of row 2) falls between the sample points; kept as land.
  rows[2] = rows[2].slice(0, 58) + '##' + rows[2].slice(60);
  fs.writeFileSync(path.join(here, 'land-coarse.txt'), rows.join('\n'));
}

// Coasts: every arc of the topology (coastlines and land borders), points rounded to two decimals,
// repeated points dropped; an arc that shrinks to one point is left out.
{
  const text = (p) => `${p[1].toFixed(2)},${p[0].toFixed(2)}`;
  const lines = arcs
    .map((arc) => arc.map(text).filter((p, i, all) => i === 0 || p !== all[i - 1]))
    .filter((line) => line.length >= 2)
    .map((line) => line.join(';'));
  fs.writeFileSync(path.join(here, 'coasts.txt'), lines.join('\n'));
}
