// Builds a package's design as three.js objects in the host's frame (z up,
// metres): every geometry file read once with OBJLoader and its MTL file with
// MTLLoader, every instance and component an object carrying its placement
// matrix, nested as content.xml nests them. Alongside: the lists for the
// side panel, the checker's kind of summary and every missing file.
import { Box3, Group, LoadingManager, Object3D } from 'three';
import { OBJLoader } from 'three/examples/jsm/loaders/OBJLoader.js';
import { MTLLoader } from 'three/examples/jsm/loaders/MTLLoader.js';
import { describe, isPlainFileName, materialLibraries, textureReferences } from './package.js';
import { parsePlacement, placementMatrix } from './placement.js';

// As in qvxcheck: the exporter nests three deep at most; the limit keeps a
// hostile package from running away.
const MAX_NESTING = 64;
// A design that fans out without end is cut off here; the exporter's designs
// hold one element per node.
const MAX_ELEMENTS = 50000;

const decoder = new TextDecoder();
const text = (bytes) => decoder.decode(bytes);

const MIME = { png: 'image/png', jpg: 'image/jpeg', jpeg: 'image/jpeg', gif: 'image/gif', bmp: 'image/bmp',
  webp: 'image/webp', tga: 'image/x-tga' };

export async function buildDesign(source, content) {
  const problems = [...content.problems];
  const missing = new Map(); // file name -> the things that name it, in order
  const blobUrls = [];

  async function fileNamed(name, namer) {
    if (!isPlainFileName(name)) {
      problems.push(`file "${name}", named by ${namer}, is not a plain file name`);
      return null;
    }
    const bytes = await source.get(name);
    if (!bytes) {
      if (!missing.has(name)) missing.set(name, []);
      missing.get(name).push(namer);
    }
    return bytes;
  }

  for (const texture of content.textures) {
    if (texture.hasAttribute('file')) await fileNamed(texture.getAttribute('file'), describe(texture));
  }

  // Textures become object URLs the MTL loader is pointed at by name.
  const textureUrls = new Map();
  let pendingTextures = 0;
  let texturesDone;
  const texturesLoaded = new Promise((resolve) => { texturesDone = resolve; });
  const manager = new LoadingManager(() => texturesDone(), undefined, () => {});
  manager.onStart = () => { pendingTextures++; };
  manager.setURLModifier((url) => textureUrls.get(url) ?? url);

  async function textureUrl(name, bytes) {
    if (!textureUrls.has(name)) {
      const type = MIME[name.split('.').pop().toLowerCase()] ?? 'application/octet-stream';
      const url = URL.createObjectURL(new Blob([bytes], { type }));
      blobUrls.push(url);
      textureUrls.set(name, url);
    }
  }

  // Each geometry file read once: its group of meshes (shared by every
  // placement) and its triangle count; null when missing or unreadable.
  const geometries = new Map();
  async function geometryFile(name, namer) {
    const bytes = await fileNamed(name, namer);
    if (geometries.has(name)) return geometries.get(name);
    geometries.set(name, null);
    if (!bytes) return null;
    const objText = text(bytes);
    const loader = new OBJLoader();
    for (const library of materialLibraries(objText)) {
      const mtlBytes = await fileNamed(library, `mtllib in ${name}`);
      if (!mtlBytes) continue;
      // Statements naming a missing texture are left out, so that the
      // material shows its colour instead of a failed image.
      const kept = [];
      const mtlLines = text(mtlBytes).split('\n');
      for (const line of mtlLines) {
        const [reference] = textureReferences(line);
        if (reference) {
          const textureBytes = await fileNamed(reference.name, `${reference.statement} in ${library}`);
          if (!textureBytes) continue;
          await textureUrl(reference.name, textureBytes);
        }
        kept.push(line);
      }
      const materials = new MTLLoader(manager).parse(kept.join('\n'), '');
      materials.preload();
      loader.setMaterials(materials);
    }
    let group;
    try {
      group = loader.parse(objText);
    } catch (error) {
      problems.push(`${name}: not readable as OBJ: ${error.message}`);
      return null;
    }
    let triangles = 0;
    group.traverse((o) => {
      if (o.isMesh) triangles += o.geometry.getAttribute('position').count / 3;
    });
    const entry = { group, triangles };
    geometries.set(name, entry);
    return entry;
  }

  for (const geometry of content.geometries) {
    if (geometry.hasAttribute('file')) await geometryFile(geometry.getAttribute('file'), describe(geometry));
    for (const component of geometry.getElementsByTagName('component')) {
      if (component.hasAttribute('file')) await geometryFile(component.getAttribute('file'), describe(component));
    }
  }

  // Placements, each told once when not well-formed.
  const placements = new Map();
  function placementOf(element) {
    if (placements.has(element)) return placements.get(element);
    const position = element.getAttribute('position');
    const axisAngle = element.getAttribute('axisangle');
    let ok = true;
    if (position !== null && (position.trim() === '' || !parsePlacement(position, null))) {
      problems.push(`${describe(element)}: position "${position}" is not three numbers`);
      ok = false;
    }
    if (axisAngle !== null && (axisAngle.trim() === '' || !parsePlacement(null, axisAngle))) {
      problems.push(`${describe(element)}: axisangle "${axisAngle}" is not a non-zero axis and an angle (four numbers)`);
      ok = false;
    }
    const placement = ok ? parsePlacement(position, axisAngle) : null;
    placements.set(element, placement);
    return placement;
  }

  const root = new Group();
  root.name = 'design';
  const byTemplate = new Map(); // template element -> objects built from it
  let triangles = 0;

  function placed(element, placement) {
    const object = new Object3D();
    object.name = describe(element);
    object.matrixAutoUpdate = false;
    object.matrix.copy(placementMatrix(placement));
    return object;
  }

  function addGeometry(parent, name) {
    const entry = geometries.get(name);
    if (!entry) return;
    parent.add(entry.group.clone());
    triangles += entry.triangles;
  }

  const resolve = (element, attribute, kind) => {
    const target = content.byId.get(element.getAttribute(attribute));
    return target && target.tagName === kind ? target : null;
  };

  const toldReferences = new Set();
  function tellReference(element, attribute, kind) {
    const key = `${describe(element)} ${attribute}`;
    if (toldReferences.has(key)) return;
    toldReferences.add(key);
    problems.push(`${describe(element)}: ${attribute} ${element.getAttribute(attribute)} names no ${kind}`);
  }

  let walked = 0;
  function placeInstance(instance, parent, path) {
    if (++walked > MAX_ELEMENTS) {
      if (walked === MAX_ELEMENTS + 1) {
        problems.push(`the design places more than ${MAX_ELEMENTS} elements; the view shows only what was placed before`);
      }
      return null;
    }
    const template = resolve(instance, 'templateid', 'template');
    const placement = placementOf(instance);
    if (!template) tellReference(instance, 'templateid', 'template');
    if (!template || !placement) return null;
    const name = instance.getAttribute('name') ?? template.getAttribute('name') ?? '';
    const node = { label: name, kind: describe(instance), object: null, children: [] };
    if (path.includes(template)) {
      problems.push(`${describe(template)}: places itself through ${describe(instance)}`);
      return null;
    }
    if (path.length >= MAX_NESTING) {
      problems.push(`${describe(instance)}: nested more than ${MAX_NESTING} deep`);
      return null;
    }
    const object = placed(instance, placement);
    node.object = object;
    parent.add(object);
    if (!byTemplate.has(template)) byTemplate.set(template, []);
    byTemplate.get(template).push(object);
    placeTemplate(template, object, node, [...path, template]);
    return node;
  }

  function placeTemplate(template, object, node, path) {
    if (template.hasAttribute('geometryid')) {
      const geometry = resolve(template, 'geometryid', 'geometry');
      if (!geometry) tellReference(template, 'geometryid', 'geometry');
      if (geometry?.hasAttribute('file')) addGeometry(object, geometry.getAttribute('file'));
      for (const component of geometry ? geometry.getElementsByTagName('component') : []) {
        const placement = placementOf(component);
        if (!placement || !component.hasAttribute('file')) continue;
        const part = placed(component, placement);
        object.add(part);
        addGeometry(part, component.getAttribute('file'));
        node.children.push({ label: component.getAttribute('name') ?? '', kind: describe(component), object: part,
          children: [] });
      }
    }
    for (const instance of [...template.children].filter((e) => e.tagName === 'instance')) {
      const child = placeInstance(instance, object, path);
      if (child) node.children.push(child);
    }
  }

  const instances = [];
  for (const instance of content.designInstances) {
    const node = placeInstance(instance, root, []);
    if (node) instances.push(node);
  }

  for (const [name, namers] of missing) {
    const by = namers.length > 1 ? `${namers[0]} and ${namers.length - 1} more` : namers[0];
    problems.push(`file ${name}, named by ${by}, is not in the package`);
  }

  root.updateMatrixWorld(true);
  // Precise: every vertex through its world matrix, as qvxcheck places every
  // corner, not the corners of each mesh's own box.
  const box = new Box3().setFromObject(root, true);
  const bounds = box.isEmpty() ? null : { min: box.min.toArray(), max: box.max.toArray() };

  const templates = content.templates.map((template) => ({
    label: template.getAttribute('name') ?? '',
    kind: describe(template),
    objects: byTemplate.get(template) ?? [],
  }));

  if (pendingTextures === 0) texturesDone();
  return {
    root,
    templates,
    instances,
    problems,
    missing: [...missing.keys()],
    summary: {
      kind: source.kind,
      mode: content.mode,
      ...content.counts,
      geometries: geometries.size,
      triangles,
      bounds,
    },
    texturesLoaded,
    dispose() {
      for (const url of blobUrls) URL.revokeObjectURL(url);
    },
  };
}
