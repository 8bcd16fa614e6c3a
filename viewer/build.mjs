// Builds the static page into dist/: the bundle of src/main.js (three.js)
// beside index.html and style.css, and the package checker's WebAssembly
// module (qvxcheck.mjs and qvxcheck.wasm), which the main build makes into
// build/wasm (QVX_WASM_DIR names another folder).
import { build } from 'esbuild';
import { copyFileSync, existsSync, mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const dist = join(here, 'dist');
const wasm = process.env.QVX_WASM_DIR || join(here, '..', 'build', 'wasm');
const moduleFiles = ['qvxcheck.mjs', 'qvxcheck.wasm'];
const absent = moduleFiles.filter((f) => !existsSync(join(wasm, f)));
if (absent.length) {
  console.error(`viewer: no ${absent.join(' and ')} in ${wasm}: the checker's module is built by scripts/setup ` +
    '(or cmake --build build, once scripts/wasm-deps has built its libraries)');
  process.exit(1);
}
mkdirSync(dist, { recursive: true });
await build({
  entryPoints: [join(here, 'src', 'main.js')],
  bundle: true,
  format: 'esm',
  target: 'es2022',
  minify: true,
  sourcemap: true,
  outfile: join(dist, 'viewer.js'),
  external: ['./qvxcheck.mjs'],
  logLevel: 'warning',
});
for (const file of ['index.html', 'style.css']) copyFileSync(join(here, file), join(dist, file));
for (const file of moduleFiles) copyFileSync(join(wasm, file), join(dist, file));
console.log(`viewer built in ${dist}`);
