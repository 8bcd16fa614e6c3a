// Getting a package's files to the checker (checker.js): a package fetched
// from an address, or picked or dropped files. Which kind of package it is,
// and whether it is valid, the checker decides.

// A content description's start: markup (after an optional byte-order mark
// and white space) with a project element. Only to tell which of several
// picked files is the description.
function isDescription(bytes) {
  let i = bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf ? 3 : 0;
  while (i < bytes.length && [0x20, 0x09, 0x0d, 0x0a].includes(bytes[i])) i++;
  return bytes[i] === 0x3c && /<project[\s>]/.test(new TextDecoder().decode(bytes.subarray(0, 4096)));
}

const baseName = (path) => decodeURIComponent(path.split('/').filter(Boolean).pop() ?? '') || 'package.qvx';

// A package fetched from a URL; the files of an export without an archiver
// are fetched from data/ beside it as the check finds them named.
export async function openUrl(url) {
  const absolute = new URL(url, window.location.href);
  const response = await fetch(absolute);
  if (!response.ok) throw new Error(`cannot fetch ${url}: ${response.status} ${response.statusText}`);
  const bytes = new Uint8Array(await response.arrayBuffer());
  const data = new URL('data/', absolute);
  return {
    name: baseName(absolute.pathname),
    bytes,
    async more(name) {
      try {
        const r = await fetch(new URL(encodeURIComponent(name), data));
        return r.ok ? new Uint8Array(await r.arrayBuffer()) : null;
      } catch {
        return null;
      }
    },
  };
}

// Picked or dropped files: one package file, or a content description
// together with the files of its data folder.
export async function openFiles(fileList) {
  const files = [...fileList];
  if (files.length === 0) throw new Error('no file given');
  const read = await Promise.all(files.map(async (f) => [f.name, new Uint8Array(await f.arrayBuffer())]));
  if (read.length === 1) return { name: read[0][0], bytes: read[0][1] };
  const descriptions = read.filter(([, bytes]) => isDescription(bytes));
  if (descriptions.length !== 1) {
    throw new Error('open one .qvx zip, or one content description together with its data files');
  }
  const [name, bytes] = descriptions[0];
  return { name, bytes, data: new Map(read.filter(([file]) => file !== name)) };
}
