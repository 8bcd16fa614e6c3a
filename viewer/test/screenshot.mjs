// Takes a screenshot of a package in the viewer, for a look by eye:
//
//   node viewer/test/screenshot.mjs PACKAGE OUT.png [LABEL]
//
// With LABEL, the first template or instance of that name in the side panel
// is clicked first (highlighted and framed). Prints the viewer's summary (as
// JSON) and any problem it found.
import { writeFileSync } from 'node:fs';
import { launch, openViewer, serve } from './browser.mjs';

const [packagePath, out, label] = process.argv.slice(2);
if (!packagePath || !out) {
  console.error('usage: node viewer/test/screenshot.mjs PACKAGE OUT.png [LABEL]');
  process.exit(2);
}
const server = serve(packagePath);
const chromium = await launch();
try {
  const { page, report, messages } = await openViewer(chromium.browser, await server.address);
  if (label) {
    const entry = await page.$(`#panel li[data-label="${label.replace(/["\\]/g, '\\$&')}"] > span`);
    if (!entry) throw new Error(`no ${label} in the side panel`);
    await entry.click();
  }
  writeFileSync(out, await page.screenshot({ type: 'png' }));
  console.log(JSON.stringify({ state: report.state, error: report.error, summary: report.summary,
    problems: report.problems }, null, 2));
  for (const m of messages) console.error(m);
} finally {
  await chromium.close();
  server.stop();
}
