// Drives the viewer in Debian's Chromium with puppeteer-core: serves a
// package with scripts/view, opens the page, waits for the design, and reads
// back what the page shows. Nothing is downloaded: the browser is the
// system's /usr/bin/chromium.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';

export const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const CHROMIUM = process.env.QVX_CHROMIUM || '/usr/bin/chromium';
export const BACKGROUND = [0x1d, 0x21, 0x27]; // the page's scene background, main.js

// Starts scripts/view on a free port and resolves with the address it
// prints; the server is a child of this process and is ended by stop().
export function serve(packagePath) {
  const child = spawn(join(ROOT, 'scripts', 'view'), [packagePath], { stdio: ['ignore', 'pipe', 'pipe'] });
  let err = '';
  child.stderr.on('data', (d) => { err += d; });
  const address = new Promise((resolveAddress, reject) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const m = /Viewer: (http:\/\/127\.0\.0\.1:\d+\/\S*)/.exec(out);
      if (m) resolveAddress(m[1]);
    });
    child.on('exit', (code) => reject(new Error(`scripts/view ended (${code}) before serving: ${err}`)));
  });
  return {
    address,
    stop() {
      if (child.exitCode === null) child.kill('SIGTERM');
    },
  };
}

export async function launch() {
  const profile = mkdtempSync(join(tmpdir(), 'qvx-chromium-'));
  const args = [
    '--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`,
    // WebGL without a GPU: Chromium's software renderer.
    '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
    '--window-size=1280,800',
  ];
  // Chromium refuses to run as root inside its sandbox.
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: CHROMIUM, headless: true, args, userDataDir: profile,
    defaultViewport: { width: 1280, height: 800 },
  });
  return {
    browser,
    async close() {
      await browser.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Opens the page and waits until the viewer reports the design ready (or an
// error); returns the page and the viewer's own report.
export async function openViewer(browser, address) {
  const page = await browser.newPage();
  const messages = [];
  page.on('console', (m) => messages.push(`${m.type()}: ${m.text()}`));
  page.on('pageerror', (e) => messages.push(`page error: ${e.message}`));
  await page.goto(address, { waitUntil: 'load' });
  await page.waitForFunction(() => window.qvxViewer && ['ready', 'error'].includes(window.qvxViewer.state),
    { timeout: 60000 });
  const report = await page.evaluate(() => JSON.parse(JSON.stringify(window.qvxViewer)));
  return { page, report, messages };
}

// The pixels of a PNG screenshot, decoded by the browser itself in a blank
// page: { width, height, data (RGBA) }.
export async function decodePng(browser, png) {
  const page = await browser.newPage();
  try {
    const base64 = Buffer.from(png).toString('base64');
    return await page.evaluate(async (b64) => {
      const image = new Image();
      image.src = `data:image/png;base64,${b64}`;
      await image.decode();
      const canvas = document.createElement('canvas');
      canvas.width = image.width;
      canvas.height = image.height;
      const context = canvas.getContext('2d');
      context.drawImage(image, 0, 0);
      const { data } = context.getImageData(0, 0, image.width, image.height);
      return { width: image.width, height: image.height, data: Array.from(data) };
    }, base64);
  } finally {
    await page.close();
  }
}

// The share of pixels in a rectangle that differ from the background.
export function shareNotBackground(image, rect) {
  let differing = 0;
  let total = 0;
  for (let y = rect.y; y < rect.y + rect.height; y++) {
    for (let x = rect.x; x < rect.x + rect.width; x++) {
      const i = (y * image.width + x) * 4;
      const d = Math.abs(image.data[i] - BACKGROUND[0]) + Math.abs(image.data[i + 1] - BACKGROUND[1]) +
        Math.abs(image.data[i + 2] - BACKGROUND[2]);
      total++;
      if (d > 24) differing++;
    }
  }
  return differing / total;
}
