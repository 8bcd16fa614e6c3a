// The viewer in a real headless browser (Debian's Chromium, driven by
// puppeteer-core), on packages the bundled examples make: the side panel
// lists what content.xml holds, the design's bounding box is the one qvxcheck
// computes with the C++ placement functions, the view is not empty, and a
// click in the panel highlights and frames an object.
//
//   node --test viewer/test/browser_test.mjs
//
// QVX_BIN_DIR names the folder of the built programs (default: build/bin).
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, unlinkSync, writeFileSync } from 'node:fs';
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
    });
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
