// The viewer in a real headless browser (Debian's Chromium, driven by
// puppeteer-core), on packages the bundled examples make: the side panel
// lists what content.xml holds, the design's bounding box is the one qvxcheck
// computes (the page runs the checker's own module), the view is not empty,
// a click in the panel highlights and frames an object, and "Frame all"
// shows the whole design again.
//
//   node --test viewer/test/browser_test.mjs
//
// QVX_BIN_DIR names the folder of the built programs (default: build/bin).
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, rmSync, unlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { ROOT, decodePng, launch, openViewer, serve, shareNotBackground } from './browser.mjs';

const BIN = process.env.QVX_BIN_DIR || join(ROOT, 'build', 'bin');
const work = mkdtempSync(join(tmpdir(), 'qvx-viewer-test-'));
const screenshots = process.env.QVX_SCREENSHOT_DIR || work;
const PANEL_WIDTH = 320; // style.css: #panel

function exportScene(scene, output, options = []) {
  execFileSync(join(BIN, 'qvxhost'), ['--no-prompt', ...options, join(ROOT, scene), output], { stdio: 'pipe' });
}

function qvxcheckJson(pkg) {
  const run = spawnSync(join(BIN, 'qvxcheck'), ['--json', pkg], { encoding: 'utf8' });
  return { status: run.status, report: JSON.parse(run.stdout) };
}

function assertBoundsEqual(actual, expected, tolerance = 1e-4) {
  assert.ok(actual && expected, 'both have a bounding box');
  for (const end of ['min', 'max']) {
    for (let c = 0; c < 3; c++) {
      assert.ok(Math.abs(actual[end][c] - expected[end][c]) <= tolerance,
        `${end}[${c}]: viewer ${actual[end][c]}, qvxcheck ${expected[end][c]}`);
    }
  }
}

// The labels of the side panel's lists, the instances as a nested outline.
const panelLists = (page) => page.evaluate(() => {
  const outline = (ul) => [...ul.children].map((li) => {
    const sub = li.querySelector(':scope > ul');
    return sub ? { [li.dataset.label]: outline(sub) } : li.dataset.label;
  });
  return {
    templates: [...document.querySelectorAll('#templates > li')].map((li) => li.dataset.label),
    instances: outline(document.getElementById('instances')),
    missing: document.querySelector('dd[data-key="missing files"]').textContent,
    problems: [...document.querySelectorAll('#problems li')].map((li) => li.textContent),
  };
});

let chromium;
before(async () => { chromium = await launch(); });
after(async () => {
  await chromium?.close();
  rmSync(work, { recursive: true, force: true });
});

// Serves a package, opens it, runs the body with the page, and ends both.
async function withViewer(pkg, body) {
  const server = serve(pkg);
  let page;
  try {
    const opened = await openViewer(chromium.browser, await server.address);
    page = opened.page;
    await body(opened);
  } finally {
    await page?.close();
    server.stop();
  }
}

describe('the dining-table package', () => {
  const pkg = join(work, 'dining-table.qvx');
  before(() => exportScene('examples/dining-table/dining-table.gltf', pkg));

  test('is listed, bounded as qvxcheck bounds it, drawn, and clickable', async () => {
    const check = qvxcheckJson(pkg);
    assert.equal(check.status, 0, JSON.stringify(check.report.problems));

    await withViewer(pkg, async ({ page, report, messages }) => {
      assert.equal(report.state, 'ready', `${report.error}\n${messages.join('\n')}`);
      assert.deepEqual(report.problems, []);

      // The counts and the box agree with the checker's.
      for (const key of ['mode', 'templates', 'instances', 'components', 'geometries', 'triangles', 'textures']) {
        assert.equal(report.summary[key], check.report[key], key);
      }
      assertBoundsEqual(report.summary.bounds, check.report.bounds);

      // Single object: the scene template (named after the output file) and
      // the two parts, placed by the one design instance.
      const lists = await panelLists(page);
      assert.deepEqual(lists.templates, ['dining-table', 'Table', 'Chair']);
      assert.deepEqual(lists.instances, [{
        'dining-table': [
          { Table: ['TableTop', 'Leg1', 'Leg2', 'Leg3', 'Leg4'] },
          { Chair: ['Chair1', 'Chair2', 'Chair3', 'Chair4'] },
        ],
      }]);
      assert.equal(lists.missing, 'none');

      // The view as the user first sees it, kept for a look; then without the
      // grid, so that what fills the middle of the view is the design.
      const first = await page.screenshot({ type: 'png' });
      mkdirSync(screenshots, { recursive: true });
      const shot = join(screenshots, 'dining-table.png');
      writeFileSync(shot, first);
      console.log(`screenshot: ${shot}`);
      await page.click('#show-grid');
      const image = await decodePng(chromium.browser, await page.screenshot({ type: 'png' }));
      const viewWidth = image.width - PANEL_WIDTH;
      const middle = { x: PANEL_WIDTH + Math.floor(viewWidth / 2) - 100, y: Math.floor(image.height / 2) - 100,
        width: 200, height: 200 };
      const share = shareNotBackground(image, middle);
      assert.ok(share > 0.25, `only ${(share * 100).toFixed(1)} % of the middle of the view shows the design`);

      // A click in the middle of the view picks what is drawn there: the
      // table top, seen from above.
      await page.mouse.click(middle.x + middle.width / 2, middle.y + middle.height / 2);
      const picked = await page.evaluate(() => document.querySelector('#instances li.selected')?.dataset.label);
      assert.equal(picked, 'TableTop');

      // A click on a component in the panel selects it and frames it: the
      // view's target moves to the middle of that chair.
      const chair3 = await page.$('#instances li[data-label="Chair3"] > span');
      await chair3.click();
      const selected = await page.evaluate(() => ({
        label: document.querySelector('#instances li.selected')?.dataset.label,
        selection: window.qvxViewer.selection,
      }));
      assert.equal(selected.label, 'Chair3');
      const box = selected.selection.bounds;
      const size = [0, 1, 2].map((c) => box.max[c] - box.min[c]);
      const designSize = [0, 1, 2].map((c) => report.summary.bounds.max[c] - report.summary.bounds.min[c]);
      assert.ok(size[0] < designSize[0] && size[1] < designSize[1], 'one chair is smaller than the design');
      for (let c = 0; c < 3; c++) {
        assert.ok(Math.abs(selected.selection.target[c] - (box.min[c] + box.max[c]) / 2) < 1e-9, 'framed');
      }

      // "Frame all" lets the selection go and frames the whole design again:
      // the view's target back at the middle of the checker's box, and the
      // middle of the view showing the design as at first.
      await page.click('#frame-all');
      const whole = await page.evaluate(() => ({
        selected: document.querySelectorAll('#panel li.selected').length,
        selection: window.qvxViewer.selection,
        framed: window.qvxViewer.framed,
      }));
      assert.equal(whole.selected, 0);
      assert.equal(whole.selection, null);
      const bounds = report.summary.bounds;
      assert.deepEqual(whole.framed.bounds, bounds);
      for (let c = 0; c < 3; c++) {
        assert.ok(Math.abs(whole.framed.target[c] - (bounds.min[c] + bounds.max[c]) / 2) < 1e-9, 'whole design framed');
      }
      const again = await decodePng(chromium.browser, await page.screenshot({ type: 'png' }));
      const shareAgain = shareNotBackground(again, middle);
      assert.ok(Math.abs(shareAgain - share) < 0.02,
        `the middle of the view shows ${(shareAgain * 100).toFixed(1)} % design, at first ${(share * 100).toFixed(1)} %`);
    });
  });
});

describe('the file picker', () => {
  const dir = join(work, 'picked');
  const zipped = join(dir, 'living-room.qvx');
  const unpacked = join(dir, 'unpacked', 'living-room.qvx');
  before(() => {
    mkdirSync(join(dir, 'unpacked', 'no-archiver'), { recursive: true });
    exportScene('examples/living-room.json', zipped, ['--single-object']);
    exportScene('examples/living-room.json', unpacked,
      ['--single-object', `--app-dir=${join(dir, 'unpacked', 'no-archiver')}`]);
  });

  test('opens a zip, and a content description picked with its data files', async () => {
    const check = qvxcheckJson(zipped);
    assert.equal(check.status, 0);
    const server = serve(zipped);
    const page = await chromium.browser.newPage();
    try {
      // The page alone, without ?package=: nothing is open until a pick.
      await page.goto(new URL('/', await server.address).href, { waitUntil: 'load' });
      assert.equal(await page.evaluate(() => window.qvxViewer.state), 'empty');
      const picks = [
        [zipped],
        [unpacked, ...readdirSync(join(dir, 'unpacked', 'data')).map((f) => join(dir, 'unpacked', 'data', f))],
      ];
      for (const files of picks) {
        const picker = await page.$('#picker');
        await picker.uploadFile(...files);
        await page.waitForFunction(() => ['ready', 'error'].includes(window.qvxViewer.state) &&
          window.qvxViewer.summary, { timeout: 60000 });
        const report = await page.evaluate(() => JSON.parse(JSON.stringify(window.qvxViewer)));
        assert.equal(report.state, 'ready', report.error);
        assert.deepEqual(report.problems, []);
        assert.equal(report.summary.kind, files.length === 1 ? 'zip' : 'folder');
        assert.equal(report.summary.components, check.report.components);
        assertBoundsEqual(report.summary.bounds, check.report.bounds);
        // Forget this report, so that the next wait sees the next pick's.
        await page.evaluate(() => { window.qvxViewer.state = 'picking'; window.qvxViewer.summary = null; });
      }
    } finally {
      await page.close();
      server.stop();
    }
  });
});

describe('a package dropped on the page', () => {
  const pkg = join(work, 'dropped', 'dining-table.qvx');
  before(() => {
    mkdirSync(join(work, 'dropped'), { recursive: true });
    exportScene('examples/dining-table/dining-table.gltf', pkg);
  });

  test('opens as a picked one does', async () => {
    const check = qvxcheckJson(pkg);
    const server = serve(pkg);
    const page = await chromium.browser.newPage();
    try {
      const address = await server.address;
      await page.goto(new URL('/', address).href, { waitUntil: 'load' });
      // The drop as the browser delivers it: a drop event whose data
      // transfer holds the file (its bytes fetched from the server).
      await page.evaluate(async (url) => {
        const bytes = await (await fetch(url)).arrayBuffer();
        const transfer = new DataTransfer();
        transfer.items.add(new File([bytes], 'dining-table.qvx'));
        window.dispatchEvent(new DragEvent('dragover', { dataTransfer: transfer, cancelable: true }));
        window.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, cancelable: true }));
      }, new URL('/package/dining-table.qvx', address).href);
      await page.waitForFunction(() => ['ready', 'error'].includes(window.qvxViewer.state), { timeout: 60000 });
      const report = await page.evaluate(() => JSON.parse(JSON.stringify(window.qvxViewer)));
      assert.equal(report.state, 'ready', report.error);
      assert.deepEqual(report.templates, ['dining-table', 'Table', 'Chair']);
      assertBoundsEqual(report.summary.bounds, check.report.bounds);
      assert.equal(await page.$eval('#drop', (e) => e.hidden), true, 'the drop hint is gone');
    } finally {
      await page.close();
      server.stop();
    }
  });
});

describe('the living room exported without an archiver', () => {
  const dir = join(work, 'unpacked');
  const pkg = join(dir, 'living-room.qvx');
  before(() => {
    mkdirSync(join(dir, 'no-archiver'), { recursive: true });
    exportScene('examples/living-room.json', pkg, ['--separate-objects', `--app-dir=${join(dir, 'no-archiver')}`]);
  });

  test('opens from its data folder with the box qvxcheck gives', async () => {
    const check = qvxcheckJson(pkg);
    assert.equal(check.status, 0, JSON.stringify(check.report.problems));
    assert.equal(check.report.kind, 'folder');
    await withViewer(pkg, async ({ report, messages, page }) => {
      assert.equal(report.state, 'ready', `${report.error}\n${messages.join('\n')}`);
      assert.deepEqual(report.problems, []);
      assert.equal(report.summary.kind, 'folder');
      assert.equal(report.summary.triangles, check.report.triangles);
      assertBoundsEqual(report.summary.bounds, check.report.bounds);
      const lists = await panelLists(page);
      assert.deepEqual(lists.templates, ['Floor', 'Table', 'Leg', 'Chair_Seat', 'Chair_Back']);
      assert.equal(lists.instances.length, 14);
    });
  });

  test('names a missing texture as qvxcheck does', async () => {
    unlinkSync(join(dir, 'data', 'wood.png'));
    const check = qvxcheckJson(pkg);
    assert.equal(check.status, 1);
    await withViewer(pkg, async ({ report, page }) => {
      assert.equal(report.state, 'ready');
      assert.deepEqual(report.problems, check.report.problems);
      const lists = await panelLists(page);
      assert.equal(lists.missing, 'wood.png');
      assert.deepEqual(lists.problems, check.report.problems);
    });
  });
});
