// Builds a checked package's design as three.js objects in the host's frame
// (z up, metres), from what the checker's module gives (checker.js): every
// geometry file's triangles as the checker read them, one set of meshes per
// file shared by all its placements, and every placed instance and component
// an object carrying the world map the checker's placement rule gave it.
// Alongside: the lists for the side panel.
import {
  BufferGeometry, Color, Float32BufferAttribute, Group, LoadingManager, Matrix4, Mesh, MeshPhongMaterial, Object3D,
  RepeatWrapping, SRGBColorSpace, TextureLoader,
} from 'three';

const MIME = { png: 'image/png', jpg: 'image/jpeg', jpeg: 'image/jpeg', gif: 'image/gif', bmp: 'image/bmp',
  webp: 'image/webp' };

const FALLBACK_COLOUR = 0xbbbbbb;

export function buildDesign(scene, texture) {
  const blobUrls = [];
  let texturesDone;
  const texturesLoaded = new Promise((resolve) => { texturesDone = resolve; });
  let pending = 0;
  const manager = new LoadingManager(() => texturesDone(), undefined, () => {});
  manager.onStart = () => { pending++; };
  const loader = new TextureLoader(manager);
  const maps = new Map();
  function mapOf(file) {
    if (!file) return null;
    if (!maps.has(file)) {
      const bytes = texture(file);
      const type = MIME[file.split('.').pop().toLowerCase()];
      let map = null;
      if (bytes && type) {
        const url = URL.createObjectURL(new Blob([bytes], { type }));
        blobUrls.push(url);
        map = loader.load(url);
        map.colorSpace = SRGBColorSpace;
        // Texture coordinates beyond 0..1 tile the image, as OBJ readers
        // take them.
        map.wrapS = RepeatWrapping;
        map.wrapT = RepeatWrapping;
      }
      maps.set(file, map);
    }
    return maps.get(file);
  }

  const colour = (c) => (c ? new Color().setRGB(c[0], c[1], c[2], SRGBColorSpace) : null);
  function material(m) {
    const options = { color: colour(m.diffuse) ?? new Color(FALLBACK_COLOUR) };
    if (m.specular) options.specular = colour(m.specular);
    if (m.emissive) options.emissive = colour(m.emissive);
    if (m.shininess !== null) options.shininess = m.shininess;
    if (m.opacity !== null && m.opacity < 1) Object.assign(options, { opacity: m.opacity, transparent: true });
    const map = mapOf(m.diffuseMap);
    if (map) options.map = map;
    const made = new MeshPhongMaterial(options);
    made.name = m.name;
    return made;
  }

  // Each readable geometry file once: a group of meshes, one per material
  // group, cloned (sharing geometry and materials) wherever it is placed.
  const meshes = new Map();
  for (const [file, geometry] of Object.entries(scene.geometries)) {
    const materials = geometry.materials.map(material);
    const group = new Group();
    group.name = file;
    for (const part of geometry.groups) {
      const buffer = new BufferGeometry();
      buffer.setAttribute('position', new Float32BufferAttribute(part.positions, 3));
      if (part.normals.length) buffer.setAttribute('normal', new Float32BufferAttribute(part.normals, 3));
      else buffer.computeVertexNormals();
      if (part.uvs.length) buffer.setAttribute('uv', new Float32BufferAttribute(part.uvs, 2));
      group.add(new Mesh(buffer, materials[part.material] ?? new MeshPhongMaterial({ color: FALLBACK_COLOUR })));
    }
    meshes.set(file, group);
  }

  // Every placed element directly under the root: its world map is whole.
  const root = new Group();
  root.name = 'design';
  const objects = scene.elements.map((element) => {
    const object = new Object3D();
    object.name = element.element;
    object.matrixAutoUpdate = false;
    const m = element.world;
    object.matrix.copy(new Matrix4().set(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9], m[10], m[11],
      0, 0, 0, 1));
    if (element.file && meshes.has(element.file)) object.add(meshes.get(element.file).clone());
    root.add(object);
    return object;
  });
  root.updateMatrixWorld(true);

  // The panel's outline: each element with the elements placed within it.
  const nodes = scene.elements.map((element, i) => ({
    label: element.label, kind: element.element, object: objects[i], objects: [objects[i]], children: [],
  }));
  const instances = [];
  scene.elements.forEach((element, i) => {
    if (element.parent >= 0) nodes[element.parent].children.push(nodes[i]);
    else instances.push(nodes[i]);
  });
  // Selecting an element selects what is placed within it too; parents come
  // before their children, so a walk backwards gathers each subtree.
  for (let i = scene.elements.length - 1; i >= 0; i--) {
    const parent = scene.elements[i].parent;
    if (parent >= 0) nodes[parent].objects.push(...nodes[i].objects);
  }
  const templates = scene.templates.map((t, index) => ({
    label: t.label,
    kind: t.element,
    objects: scene.elements.flatMap((e, i) => (e.template === index ? nodes[i].objects : [])),
    placed: scene.elements.filter((e) => e.template === index).length,
  }));

  if (pending === 0) texturesDone();
  return {
    root,
    templates,
    instances,
    missing: scene.missing,
    texturesLoaded,
    dispose() {
      for (const url of blobUrls) URL.revokeObjectURL(url);
    },
  };
}
