// Runs the Khronos glTF validator on each file named and prints one JSON
// object: each file's name with the validator's own report (its issues,
// counted by severity and each with its code, and the resources it found,
// embedded images with their mime type and size among them).
//
//   node tests/tools/gltf/validate.mjs FILE.glb...
//
// Exit status 0 when every file was read; what the reports say is for the
// caller to judge.
import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { basename } from 'node:path';

const require = createRequire(import.meta.url);
const validator = require('gltf-validator');

const files = process.argv.slice(2);
if (files.length === 0) {
  process.stderr.write('usage: node validate.mjs FILE.glb...\n');
  process.exit(2);
}
const reports = {};
for (const file of files) {
  const bytes = new Uint8Array(await readFile(file));
  reports[file] = await validator.validateBytes(bytes, {
    uri: basename(file),
    maxIssues: 0, // every issue, not the first hundred
    // The files are self-contained; anything they named outside would be
    // reported as not found.
    externalResourceFunction: (uri) => Promise.reject(new Error(`${uri} is outside the file`)),
  });
}
process.stdout.write(JSON.stringify(reports, null, 1) + '\n');
