// The viewer page: opens a package (file picker, drop, or ?package=URL), has
// the package checker's own module check it (checker.js), shows the design
// it placed with orbit controls, lights and a ground grid, and fills the side
// panel: the checker's summary and problems, templates and instances (a
// click highlights and frames one; "Frame all" shows the whole design again).
import {
  AmbientLight, Box3, Box3Helper, Color, DirectionalLight, GridHelper, HemisphereLight, MeshPhongMaterial,
  PerspectiveCamera, Raycaster, Scene, Vector2, Vector3, WebGLRenderer,
} from 'three';
import { OrbitControls } from 'three/examples/jsm/controls/OrbitControls.js';
import { openFiles, openUrl } from './package.js';
import { checkPackage } from './checker.js';
import { buildDesign } from './design.js';

const BACKGROUND = 0x1d2127;
const HIGHLIGHT = 0xffc640;

const view = document.getElementById('view');
const statusBox = document.getElementById('status');

const renderer = new WebGLRenderer({ antialias: true });
renderer.setPixelRatio(window.devicePixelRatio);
view.appendChild(renderer.domElement);

const world = new Scene();
world.background = new Color(BACKGROUND);
const camera = new PerspectiveCamera(45, 1, 0.01, 1000);
camera.up.set(0, 0, 1); // the host's frame: z up
camera.position.set(4, -6, 4);
const controls = new OrbitControls(camera, renderer.domElement);
controls.addEventListener('change', render);

// Lights for a z-up world: the sky above (+z), the sun high to one side.
const sky = new HemisphereLight(0xdde8ff, 0x4a4238, 1.6);
sky.position.set(0, 0, 1);
world.add(sky);
const sun = new DirectionalLight(0xffffff, 1.8);
sun.position.set(3, -4, 6);
world.add(sun);
world.add(new AmbientLight(0xffffff, 0.25));

let grid = null;
const showGrid = document.getElementById('show-grid');
showGrid.addEventListener('change', () => {
  if (grid) grid.visible = showGrid.checked;
  render();
});

let current = null; // the open design
let currentBounds = null; // its box, as the checker gives it
let selection = null; // { li, objects, helper }

// For scripts and the browser test: report is the checker's own (the JSON
// of qvxcheck --json), summary its counts and box.
const viewer = { state: 'empty', error: null, report: null, summary: null, problems: [], templates: [], instances: [],
  selection: null, framed: null };
window.qvxViewer = viewer; // for scripts and the browser test

function render() {
  renderer.render(world, camera);
}

function resize() {
  const { clientWidth: w, clientHeight: h } = view;
  renderer.setSize(w, h);
  camera.aspect = w / Math.max(h, 1);
  camera.updateProjectionMatrix();
  render();
}
window.addEventListener('resize', resize);

// Six significant digits in the form of C's "%.6g", as qvxcheck prints them.
function num(v) {
  if (v === 0) return '0';
  const exponent = Math.floor(Math.log10(Math.abs(v)));
  if (exponent >= -4 && exponent < 6) return String(Number(v.toPrecision(6)));
  return v.toExponential(5).replace(/\.?0+e/, 'e').replace(/e([+-])(\d)$/, 'e$10$2');
}
const point = (p) => p.map(num).join(' ');

function setStatus(message, kind = '') {
  statusBox.textContent = message;
  statusBox.className = `status ${kind}`;
}

const KINDS = { zip: 'zip archive', folder: 'content description with its data folder' };

function fillSummary(name, report, design) {
  const s = report;
  const rows = [
    ['package', `${name} (${KINDS[s.kind] ?? 'not opened'})`],
    ['mode', s.mode ?? 'unknown'],
    ['templates', s.templates], ['instances', s.instances], ['components', s.components],
    ['geometries', s.geometries], ['triangles', s.triangles], ['textures', s.textures],
    ['world bounding box (m)', s.bounds ? `min ${point(s.bounds.min)}, max ${point(s.bounds.max)}` : 'none, nothing is placed'],
    ['missing files', design.missing.length ? design.missing.join(', ') : 'none'],
  ];
  const list = document.getElementById('summary');
  list.replaceChildren(...rows.flatMap(([key, value]) => {
    const dt = document.createElement('dt');
    dt.textContent = key;
    const dd = document.createElement('dd');
    dd.textContent = String(value);
    dd.dataset.key = key;
    return [dt, dd];
  }));
  document.getElementById('problems-section').hidden = report.problems.length === 0;
  document.getElementById('problems').replaceChildren(...report.problems.map((p) => {
    const li = document.createElement('li');
    li.textContent = p;
    return li;
  }));
}

function item(label, kind, objects, children = []) {
  const li = document.createElement('li');
  const span = document.createElement('span');
  span.textContent = label || '(no name)';
  const small = document.createElement('span');
  small.className = 'kind';
  small.textContent = ` ${kind}`;
  span.append(small);
  span.addEventListener('click', () => select(li, objects));
  li.append(span);
  li.dataset.label = label;
  li.dataset.kind = kind;
  if (children.length) {
    const ul = document.createElement('ul');
    ul.append(...children);
    li.append(ul);
  }
  return li;
}

// The panel's entry of each placed object, for picking in the view.
const entryOf = new Map();

function treeItem(node) {
  const li = item(node.label, node.kind, node.objects, node.children.map(treeItem));
  entryOf.set(node.object, li);
  return li;
}

function fillLists(design) {
  entryOf.clear();
  document.getElementById('templates').replaceChildren(...design.templates.map((t) =>
    item(t.label, `${t.kind}, placed ${t.placed}×`, t.objects)));
  document.getElementById('instances').replaceChildren(...design.instances.map(treeItem));
}

// Highlights the meshes under the objects with a tinted copy of their own
// material (shared materials stay as they are) and frames them.
function select(li, objects) {
  clearSelection();
  if (!objects.length) return;
  li.classList.add('selected');
  const box = new Box3();
  for (const object of objects) {
    object.traverse((mesh) => {
      if (!mesh.isMesh) return;
      mesh.userData.ownMaterial = mesh.material;
      const tint = (m) => {
        const copy = m.clone();
        if (copy.emissive) copy.emissive.setHex(HIGHLIGHT).multiplyScalar(0.45);
        else if (copy.color) copy.color.setHex(HIGHLIGHT);
        return copy;
      };
      mesh.material = Array.isArray(mesh.material) ? mesh.material.map(tint) : tint(mesh.material);
    });
    box.expandByObject(object, true);
  }
  // The outline shows through whatever stands in front of the selection.
  const helper = new Box3Helper(box, HIGHLIGHT);
  helper.material.depthTest = false;
  helper.renderOrder = 1;
  world.add(helper);
  selection = { li, objects, helper };
  frame(box, 1.8);
  viewer.selection = { label: li.dataset.label, bounds: { min: box.min.toArray(), max: box.max.toArray() },
    target: controls.target.toArray() };
}

function clearSelection() {
  if (!selection) return;
  selection.li.classList.remove('selected');
  for (const object of selection.objects) {
    object.traverse((mesh) => {
      if (!mesh.isMesh || !mesh.userData.ownMaterial) return;
      for (const m of [mesh.material].flat()) m.dispose();
      mesh.material = mesh.userData.ownMaterial;
      delete mesh.userData.ownMaterial;
    });
  }
  world.remove(selection.helper);
  selection.helper.dispose();
  selection = null;
  viewer.selection = null;
}

// Puts the box in the middle of the view, seen from the front right and
// above; margin > 1 leaves room around it.
function frame(box, margin = 1) {
  if (box.isEmpty()) return;
  const center = box.getCenter(new Vector3());
  const radius = Math.max(box.getSize(new Vector3()).length() / 2, 0.05);
  const distance = (radius / Math.sin((camera.fov * Math.PI) / 360)) * margin;
  const direction = new Vector3(0.55, -0.85, 0.6).normalize();
  camera.position.copy(center).addScaledVector(direction, distance);
  camera.near = distance / 100;
  camera.far = distance * 100;
  camera.updateProjectionMatrix();
  controls.target.copy(center);
  controls.update();
  render();
  viewer.framed = { bounds: { min: box.min.toArray(), max: box.max.toArray() }, target: controls.target.toArray() };
}

const boxOf = (bounds) => new Box3().setFromArray([...bounds.min, ...bounds.max]);

// The whole design in view again, the selection let go.
function frameAll() {
  clearSelection();
  if (currentBounds) frame(boxOf(currentBounds));
  else render();
}
document.getElementById('frame-all').addEventListener('click', frameAll);

function placeGrid(bounds) {
  if (grid) {
    world.remove(grid);
    grid.dispose();
  }
  const extent = bounds ? Math.max(...bounds.max.map((v, i) => Math.abs(v)), ...bounds.min.map(Math.abs)) : 1;
  const size = Math.max(2, 2 * Math.ceil(extent * 1.25));
  grid = new GridHelper(size, size, 0x6a7482, 0x3b424d);
  grid.rotation.x = Math.PI / 2; // the grid's plane onto the host's ground, z = 0
  grid.visible = showGrid.checked;
  world.add(grid);
}

async function show(name, sourcePromise) {
  viewer.state = 'loading';
  setStatus(`Opening ${name}…`);
  try {
    const source = await sourcePromise;
    const { report, scene, texture } = await checkPackage(source);
    const design = buildDesign(scene, texture);
    clearSelection();
    if (current) {
      world.remove(current.root);
      current.dispose();
    }
    current = design;
    currentBounds = report.bounds;
    world.add(design.root);
    placeGrid(report.bounds);
    fillSummary(name, report, design);
    fillLists(design);
    if (report.bounds) frame(boxOf(report.bounds));
    await design.texturesLoaded;
    render();
    const { problems, package: _, ...summary } = report;
    Object.assign(viewer, {
      state: 'ready', error: null, report, summary, problems,
      templates: design.templates.map((t) => t.label), instances: design.instances.map((n) => n.label),
    });
    if (report.valid) setStatus(`${name}: valid`, 'valid');
    else setStatus(`${name}: ${problems.length} problem(s)`, 'error');
  } catch (error) {
    Object.assign(viewer, { state: 'error', error: error.message });
    setStatus(`Cannot open ${name}: ${error.message}`, 'error');
  }
}

// A click in the view (not a drag of the orbit controls) picks the innermost
// instance or component under the pointer, as a click on its entry would.
const pressed = new Vector2();
renderer.domElement.addEventListener('pointerdown', (event) => pressed.set(event.clientX, event.clientY));
renderer.domElement.addEventListener('pointerup', (event) => {
  if (!current || pressed.distanceTo(new Vector2(event.clientX, event.clientY)) > 4) return;
  const rect = renderer.domElement.getBoundingClientRect();
  const pointer = new Vector2(((event.clientX - rect.left) / rect.width) * 2 - 1,
    -((event.clientY - rect.top) / rect.height) * 2 + 1);
  const raycaster = new Raycaster();
  raycaster.setFromCamera(pointer, camera);
  const [hit] = raycaster.intersectObject(current.root, true);
  let object = hit?.object;
  while (object && !entryOf.has(object)) object = object.parent;
  if (!object) {
    clearSelection();
    render();
    return;
  }
  const li = entryOf.get(object);
  const span = li.querySelector(':scope > span');
  span.scrollIntoView({ block: 'nearest' });
  span.click();
});

document.getElementById('picker').addEventListener('change', (event) => {
  const files = event.target.files;
  if (files.length) show([...files].map((f) => f.name).join(', '), openFiles(files));
});

const drop = document.getElementById('drop');
window.addEventListener('dragover', (event) => {
  event.preventDefault();
  drop.hidden = false;
});
window.addEventListener('dragleave', (event) => {
  if (!event.relatedTarget) drop.hidden = true;
});
window.addEventListener('drop', (event) => {
  event.preventDefault();
  drop.hidden = true;
  const files = event.dataTransfer?.files;
  if (files?.length) show([...files].map((f) => f.name).join(', '), openFiles(files));
});

resize();
const requested = new URLSearchParams(window.location.search).get('package');
if (requested) show(requested.split('/').pop(), openUrl(requested));
