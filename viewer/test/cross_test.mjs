// The checker and the viewer hold one set of package rules: the viewer runs
// the checker's own WebAssembly module. A table of packages broken in every
// way the checker knows is opened by `qvxcheck --json` and by the viewer in
// headless Chromium (served by scripts/view as a user would), and the two
// reports must be the same document; so must those of valid packages of
// both modes, counts and bounding box included.
//
//   node --test viewer/test/cross_test.mjs
//
// QVX_BIN_DIR names the folder of the built programs (default: build/bin).
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { cpSync, mkdirSync, mkdtempSync, readFileSync, rmSync, unlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { ROOT, launch, openViewer, serve } from './browser.mjs';

const BIN = process.env.QVX_BIN_DIR || join(ROOT, 'build', 'bin');
const work = mkdtempSync(join(tmpdir(), 'qvx-cross-test-'));

function exportScene(scene, output, options = []) {
  execFileSync(join(BIN, 'qvxhost'), ['--no-prompt', ...options, join(ROOT, scene), output], { stdio: 'pipe' });
}

// qvxcheck run in the package's folder on its plain name, as the viewer's
// module checks the file it was given.
function qvxcheckJson(pkg) {
  const run = spawnSync(join(BIN, 'qvxcheck'), ['--json', basename(pkg)], { cwd: dirname(pkg), encoding: 'utf8' });
  return { status: run.status, report: JSON.parse(run.stdout) };
}

let chromium;
before(async () => {
  chromium = await launch();
});
after(async () => {
  await chromium?.close();
  rmSync(work, { recursive: true, force: true });
});

async function viewerReport(pkg) {
  const server = serve(pkg);
  let page;
  try {
    const opened = await openViewer(chromium.browser, await server.address);
    page = opened.page;
    assert.equal(opened.report.state, 'ready', `${opened.report.error}\n${opened.messages.join('\n')}`);
    const shown = await page.evaluate(() => [...document.querySelectorAll('#problems li')].map((li) => li.textContent));
    const status = await page.$eval('#status', (e) => e.textContent);
    return { report: opened.report.report, shown, status };
  } finally {
    await page?.close();
    server.stop();
  }
}

// The separate-objects living room, unpacked: every broken package starts
// from its files.
const unpacked = join(work, 'living-room');
const edit = (dir, file, from, to) => {
  const path = join(dir, file);
  const text = readFileSync(path, 'utf8');
  assert.ok(text.includes(from), `${file} holds ${from}`);
  writeFileSync(path, text.replace(from, to));
};

// Each row: how the package is broken, and a problem it must cause (so that
// the row holds the fault it is named after).
const broken = [
  { name: 'missing-file', fault: /^file Leg_geom\.obj, named by geometry 8, is not in the package$/,
    breakIt: (dir) => unlinkSync(join(dir, 'Leg_geom.obj')) },
  { name: 'bad-reference', fault: /^instance 7: templateid 99 names no template$/,
    breakIt: (dir) => edit(dir, 'content.xml', '<instance id="7" templateid="6"', '<instance id="7" templateid="99"') },
  { name: 'face-index-out-of-range',
    fault: /^Floor_geom\.obj: not readable as OBJ: line 21: face corner "99\/1\/5" names position 99, but the file has 8$/,
    breakIt: (dir) => edit(dir, 'Floor_geom.obj', '\nf 1/1/5 ', '\nf 99/1/5 ') },
  { name: 'short-vertex-line', fault: /^Floor_geom\.obj: not readable as OBJ: line 2: v has 2 numbers, not 3 /,
    breakIt: (dir) => edit(dir, 'Floor_geom.obj', '\nv -3 -2.5 0\n', '\nv -3 -2.5\n') },
  { name: 'bad-number-in-obj', fault: /^Floor_geom\.obj: not readable as OBJ: line 2: "x" is not a number$/,
    breakIt: (dir) => edit(dir, 'Floor_geom.obj', '\nv -3 -2.5 0\n', '\nv -3 x 0\n') },
  { name: 'bad-number-in-position', fault: /^instance 7: position "0 0 0\.7x" is not three numbers$/,
    breakIt: (dir) => edit(dir, 'content.xml', 'position="0 0 0.72"', 'position="0 0 0.7x"') },
  { name: 'duplicate-id', fault: /^id 1 is carried by 2 elements: geometry, geometry$/,
    breakIt: (dir) => edit(dir, 'content.xml', '<geometry id="5" ', '<geometry id="1" ') },
  { name: 'missing-texture', fault: /^file wood\.png, named by texture 4 and \d+ more, is not in the package$/,
    breakIt: (dir) => unlinkSync(join(dir, 'wood.png')) },
  { name: 'bad-zip-entry', fault: /^Table_geom\.obj: damaged in the zip: /, damage: 'Table_geom.obj' },
  { name: 'not-a-zip', fault: /^cannot open not-a-zip\.qvx as a zip: /, raw: 'PK\u0003\u0004 and then nothing' },
];

describe('packages both reject', () => {
  before(() => {
    mkdirSync(join(work, 'made', 'no-archiver'), { recursive: true });
    const folderExport = join(work, 'made', 'living-room.qvx');
    exportScene('examples/living-room.json', folderExport,
      ['--separate-objects', `--app-dir=${join(work, 'made', 'no-archiver')}`]);
    cpSync(join(work, 'made', 'data'), unpacked, { recursive: true });
    writeFileSync(join(unpacked, 'content.xml'), readFileSync(folderExport));
  });

  for (const row of broken) {
    test(row.name, async () => {
      const dir = join(work, row.name);
      const pkg = join(dir, `${row.name}.qvx`);
      mkdirSync(dir, { recursive: true });
      if (row.raw) {
        writeFileSync(pkg, row.raw);
      } else {
        const files = join(dir, 'files');
        cpSync(unpacked, files, { recursive: true });
        row.breakIt?.(files);
        execFileSync('python3', [join(ROOT, 'viewer', 'test', 'zip_package.py'), files, pkg,
          ...(row.damage ? ['--damage', row.damage] : [])]);
      }
      const check = qvxcheckJson(pkg);
      assert.equal(check.status, 1, JSON.stringify(check.report));
      assert.ok(check.report.problems.some((p) => row.fault.test(p)), JSON.stringify(check.report.problems));

      const seen = await viewerReport(pkg);
      assert.deepEqual(seen.report, check.report);
      assert.deepEqual(seen.shown, check.report.problems, 'the page lists every problem');
      assert.match(seen.status, /problem/);
    });
  }

  test('a package without an archiver whose data folder lacks a file', async () => {
    const dir = join(work, 'folder-missing');
    mkdirSync(join(dir, 'data'), { recursive: true });
    cpSync(unpacked, join(dir, 'data'), { recursive: true });
    unlinkSync(join(dir, 'data', 'content.xml'));
    unlinkSync(join(dir, 'data', 'Chair_Back_geom.mtl'));
    const pkg = join(dir, 'living-room.qvx');
    writeFileSync(pkg, readFileSync(join(unpacked, 'content.xml')));
    const check = qvxcheckJson(pkg);
    assert.equal(check.report.kind, 'folder');
    assert.ok(check.report.problems.some((p) => /^file Chair_Back_geom\.mtl, named by mtllib/.test(p)));
    const seen = await viewerReport(pkg);
    assert.deepEqual(seen.report, check.report);
  });
});

describe('packages both accept', () => {
  const valid = [
    ['living room, single object', 'examples/living-room.json', ['--single-object']],
    ['living room, separate objects', 'examples/living-room.json', ['--separate-objects']],
    ['dining table, single object', 'examples/dining-table/dining-table.gltf', []],
  ];
  for (const [label, scene, options] of valid) {
    test(label, async () => {
      const dir = join(work, label.replace(/\W+/g, '-'));
      mkdirSync(dir, { recursive: true });
      const pkg = join(dir, 'design.qvx');
      exportScene(scene, pkg, options);
      const check = qvxcheckJson(pkg);
      assert.equal(check.status, 0, JSON.stringify(check.report.problems));
      assert.ok(check.report.triangles > 0 && check.report.bounds);
      const seen = await viewerReport(pkg);
      // The same document: mode, every count, the box to the last bit.
      assert.deepEqual(seen.report, check.report);
      assert.deepEqual(seen.shown, []);
      assert.match(seen.status, /valid/);
    });
  }
});
