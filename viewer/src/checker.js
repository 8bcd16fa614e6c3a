// The package checker itself, compiled to WebAssembly (tools/qvxcheck/wasm):
// the viewer decides nothing about a package on its own. A package is
// written into the module's file system as it lies on a disk (the zip, or
// the content description with its data/ folder) and checked by name, so
// the report is the one `qvxcheck --json NAME` prints in that folder, and
// the scene (what is placed where, and the geometry read) is what the
// checker's own placement gives.
import createChecker from './qvxcheck.mjs';

let modulePromise = null;
const checkerModule = () => {
  modulePromise ??= createChecker();
  return modulePromise;
};

let runs = 0;

// A name the module's file system can hold as one file of a folder.
const isPlainName = (name) => name !== '' && name !== '.' && name !== '..' && !/[/\\\0]/.test(name);

// Checks a package: source.name and source.bytes (the package file), and
// source.data (a Map of the files of its data/ folder, for an export
// without an archiver). source.more(name), when given, fetches a file of the
// data folder that the check found named but missing (a package served from
// a folder): the check is then made again with what it found, until nothing
// more turns up.
export async function checkPackage(source) {
  const module = await checkerModule();
  const { FS } = module;
  const folder = `/package-${++runs}`;
  FS.mkdir(folder);
  FS.mkdir(`${folder}/data`);
  FS.chdir(folder);
  const name = isPlainName(source.name) ? source.name : 'package.qvx';
  FS.writeFile(name, source.bytes);
  const tried = new Set();
  const addData = (file, bytes) => {
    if (isPlainName(file)) FS.writeFile(`data/${file}`, bytes);
  };
  for (const [file, bytes] of source.data ?? []) addData(file, bytes);

  let report;
  let scene;
  for (;;) {
    report = JSON.parse(module.ccall('qvx_check', 'string', ['string'], [name]));
    scene = JSON.parse(module.ccall('qvx_scene', 'string', [], []));
    if (!source.more || report.kind !== 'folder') break;
    const wanted = scene.missing.filter((file) => !tried.has(file) && isPlainName(file));
    if (wanted.length === 0) break;
    wanted.forEach((file) => tried.add(file));
    const fetched = await Promise.all(wanted.map(async (file) => [file, await source.more(file)]));
    const found = fetched.filter(([, bytes]) => bytes);
    if (found.length === 0) break;
    found.forEach(([file, bytes]) => addData(file, bytes));
  }

  // The float arrays live in the module's memory until the next check:
  // copied out now.
  const copy = ({ address, length }) => new Float32Array(module.HEAPF32.buffer, address, length).slice();
  for (const geometry of Object.values(scene.geometries)) {
    for (const group of geometry.groups) {
      group.positions = copy(group.positions);
      group.normals = copy(group.normals);
      group.uvs = copy(group.uvs);
    }
  }
  const files = new Map();
  for (const geometry of Object.values(scene.geometries)) {
    for (const material of geometry.materials) {
      const file = material.diffuseMap;
      if (!file || files.has(file)) continue;
      const address = module.ccall('qvx_read', 'number', ['string', 'string'], [name, file]);
      files.set(file, address ? module.HEAPU8.slice(address, address + module._qvx_read_size()) : null);
    }
  }
  FS.chdir('/');
  removeTree(FS, folder);
  return { report, scene, texture: (file) => files.get(file) ?? null };
}

function removeTree(FS, path) {
  for (const entry of FS.readdir(path)) {
    if (entry === '.' || entry === '..') continue;
    const child = `${path}/${entry}`;
    if (FS.isDir(FS.stat(child).mode)) removeTree(FS, child);
    else FS.unlink(child);
  }
  FS.rmdir(path);
}
