// Opening a package and reading its content description, the way qvxcheck
// does (tools/qvxcheck/package_files.h, checker.h): a zip archive, or the
// content description with its data files beside it (data/ next to the URL,
// or the other picked files).
import { unzipSync, strFromU8 } from 'fflate';

export const CONTENT_NAME = 'content.xml';

// Packages hold plain file names only; a name with a folder in it is never
// looked up.
export function isPlainFileName(name) {
  return typeof name === 'string' && name !== '' && name !== '.' && name !== '..' && !/[\/\\\0]/.test(name);
}

const isZip = (bytes) => bytes.length >= 4 && bytes[0] === 0x50 && bytes[1] === 0x4b;

function looksLikeMarkup(bytes) {
  let i = bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf ? 3 : 0;
  while (i < bytes.length && [0x20, 0x09, 0x0d, 0x0a].includes(bytes[i])) i++;
  return bytes[i] === 0x3c; // '<'
}

// A source of the package's files: `kind` ('zip' or 'folder'), the content
// description's text, and get(name) -> Uint8Array, or null when missing.
class MapSource {
  constructor(kind, contentText, files) {
    this.kind = kind;
    this.contentText = contentText;
    this.files = files; // Map name -> Uint8Array
  }
  async get(name) {
    return isPlainFileName(name) && this.files.has(name) ? this.files.get(name) : null;
  }
}

class UrlFolderSource {
  constructor(contentText, packageUrl) {
    this.kind = 'folder';
    this.contentText = contentText;
    this.base = new URL('data/', packageUrl);
    this.cache = new Map();
  }
  get(name) {
    if (!isPlainFileName(name)) return Promise.resolve(null);
    if (!this.cache.has(name)) {
      this.cache.set(name, fetch(new URL(encodeURIComponent(name), this.base))
        .then(async (r) => (r.ok ? new Uint8Array(await r.arrayBuffer()) : null))
        .catch(() => null));
    }
    return this.cache.get(name);
  }
}

function fromZip(bytes) {
  let entries;
  try {
    entries = unzipSync(bytes);
  } catch (error) {
    throw new Error(`not a readable zip: ${error.message}`);
  }
  const files = new Map(Object.entries(entries).filter(([name]) => isPlainFileName(name)));
  if (!files.has(CONTENT_NAME)) throw new Error(`the zip holds no ${CONTENT_NAME}`);
  return new MapSource('zip', strFromU8(files.get(CONTENT_NAME)), files);
}

// Opens a package fetched from a URL.
export async function openUrl(url) {
  const absolute = new URL(url, window.location.href);
  const response = await fetch(absolute);
  if (!response.ok) throw new Error(`cannot fetch ${url}: ${response.status} ${response.statusText}`);
  const bytes = new Uint8Array(await response.arrayBuffer());
  if (!isZip(bytes) && looksLikeMarkup(bytes)) return new UrlFolderSource(strFromU8(bytes), absolute);
  return fromZip(bytes);
}

// Opens picked or dropped files: one zip package, or a content description
// with its data files.
export async function openFiles(fileList) {
  const files = [...fileList];
  if (files.length === 0) throw new Error('no file given');
  const read = await Promise.all(files.map(async (f) => [f.name, new Uint8Array(await f.arrayBuffer())]));
  const zips = read.filter(([, bytes]) => isZip(bytes));
  if (zips.length === 1 && read.length === 1) return fromZip(zips[0][1]);
  const descriptions = read.filter(([, bytes]) => !isZip(bytes) && looksLikeMarkup(bytes) &&
    /<project[\s>]/.test(strFromU8(bytes.subarray(0, 4096))));
  if (descriptions.length !== 1) {
    throw new Error('open one .qvx zip, or one content description together with its data files');
  }
  const [descriptionName, descriptionBytes] = descriptions[0];
  const data = new Map(read.filter(([name]) => name !== descriptionName));
  return new MapSource('folder', strFromU8(descriptionBytes), data);
}

const elementsNamed = (root, name) => [...root.getElementsByTagName(name)];

// The content description as a model: elements by id, templates, the design,
// and the problems of its structure (the same lines as qvxcheck's where the
// viewer tells the same fault).
export function readContent(text) {
  const doc = new DOMParser().parseFromString(text, 'application/xml');
  const error = doc.getElementsByTagName('parsererror')[0];
  if (error) throw new Error(`${CONTENT_NAME}: not well-formed XML`);
  const project = doc.documentElement;
  if (project.tagName !== 'project') {
    throw new Error(`${CONTENT_NAME}: the top element is "${project.tagName}", not "project"`);
  }
  const problems = [];
  const byId = new Map();
  const seen = new Map();
  for (const element of project.getElementsByTagName('*')) {
    if (!element.hasAttribute('id')) continue;
    const id = element.getAttribute('id');
    if (seen.has(id)) {
      seen.get(id).push(element.tagName);
      continue;
    }
    seen.set(id, [element.tagName]);
    byId.set(id, element);
  }
  for (const [id, kinds] of seen) {
    if (kinds.length > 1) {
      problems.push(`id ${id} is carried by ${kinds.length} elements: ${kinds.join(', ')}`);
      byId.delete(id);
    }
  }
  const mode = { 1: 'single object', 0: 'separate objects' }[project.getAttribute('singleobject')] ?? null;
  const library = project.getElementsByTagName('library')[0];
  const design = project.getElementsByTagName('design')[0];
  const child = (parent, name) => (parent ? [...parent.children].filter((e) => e.tagName === name) : []);
  const listOf = (name, item) => child(child(library, name)[0], item);
  return {
    project,
    mode,
    byId,
    problems,
    textures: listOf('textures', 'texture'),
    geometries: listOf('geometries', 'geometry'),
    templates: listOf('templates', 'template'),
    designInstances: child(design, 'instance'),
    counts: {
      templates: elementsNamed(project, 'template').length,
      instances: elementsNamed(project, 'instance').length,
      components: elementsNamed(project, 'component').length,
      textures: elementsNamed(project, 'texture').length,
    },
  };
}

// How an element is named in messages and lists: its kind and id.
export const describe = (element) => `${element.tagName} ${element.getAttribute('id')}`;

// The "mtllib" names of an OBJ text, each to the end of its line.
export function materialLibraries(objText) {
  const names = [];
  for (const line of objText.split('\n')) {
    const m = /^\s*mtllib\s+(.*?)\s*$/.exec(line);
    if (m) names.push(m[1]);
  }
  return names;
}

// The texture statements of an MTL text with the file names they give, the
// format's options skipped (as qvxcheck's textureReferences does).
export function textureReferences(mtlText) {
  const fixed = { '-blendu': 1, '-blendv': 1, '-cc': 1, '-clamp': 1, '-mm': 2, '-texres': 1, '-bm': 1,
    '-boost': 1, '-imfchan': 1, '-type': 1 };
  const references = [];
  for (const line of mtlText.split('\n')) {
    const m = /^\s*(\S+)\s*(.*?)\s*$/.exec(line);
    if (!m) continue;
    const [, keyword, rest] = m;
    if (!(keyword.startsWith('map_') || ['refl', 'bump', 'disp', 'decal', 'norm'].includes(keyword))) continue;
    let words = rest.split(/[ \t]+/).filter((w) => w !== '');
    let i = 0;
    while (i < words.length && words[i].startsWith('-')) {
      const option = words[i];
      if (option in fixed) i += 1 + fixed[option];
      else if (['-o', '-s', '-t'].includes(option)) {
        i += 1;
        for (let n = 0; n < 3 && i < words.length && /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/.test(words[i]); n++) i++;
      } else break;
    }
    references.push({ statement: keyword, name: words.slice(i).join(' ') });
  }
  return references;
}
